#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "TranscriptionCases.h"

#include <cloud/AudioDownload.h>
#include <engine/AudioToMidi.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

// How well the drum transcription finds and names the hits of a sampled General MIDI kit, beside
// aubioonset on the same files in the same run. The material comes from
// bench/material/gm_drums.py (fluidsynth with the FluidR3 GM sound font, two seeds per beat),
// rendered into a folder of the temporary directory on first use, or read from the folder that
// VESK_DRUM_MATERIAL names. Each DrumScore benchmark scores one beat over both seeds:
//   <drum>_f, <drum>_p, <drum>_r  F-measure, precision and recall for kick, snare, closed_hat,
//                                 open_hat and crash: a true hit is found by a note of the same
//                                 drum starting within 50 ms, each note claiming one hit
//   <drum>_lag_ms                 the median signed distance of found notes from their hits
//                                 (positive: late)
//   aubio_recall                  the share of struck times (hits within 10 ms of each other are
//                                 one) that an onset of aubioonset, which does not name drums,
//                                 lies within 50 ms of, each onset claiming one
//   aubio_cpu_ratio               aubioonset's CPU time (decoding included) over the drum
//                                 transcription's, on the same files
//   realtime                      seconds of audio transcribed per CPU second
// DrumNoise reports the notes written for white, pink and brown noise alone at -20 to -80 dBFS RMS.
namespace
{
constexpr double kMatchSeconds = 0.05;
constexpr double kSameStrikeSeconds = 0.01;

struct Hit
{
    double time;
    int note;
};

struct DrumName
{
    int note;
    const char* name;
};
constexpr DrumName kDrums[] = { { 36, "kick" }, { 38, "snare" }, { 42, "closed_hat" }, { 46, "open_hat" }, { 49, "crash" } };

juce::File materialFolder()
{
    if (const char* given = std::getenv ("VESK_DRUM_MATERIAL"))
        return juce::File (given);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vesk-gm-drums");
    if (! folder.getChildFile ("together-s2.csv").existsAsFile())
    {
        const auto script = juce::File (VESK_SOURCE_DIR).getChildFile ("bench/material/gm_drums.py");
        const auto command = "/usr/bin/python3 '" + script.getFullPathName() + "' '" + folder.getFullPathName() + "' > /dev/null";
        if (std::system (command.toRawUTF8()) != 0)
            return {};
    }
    return folder;
}

std::vector<Hit> truthOf (const juce::File& csv)
{
    std::vector<Hit> hits;
    juce::StringArray lines;
    csv.readLines (lines);
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, ",", "");
        if (fields.size() >= 2)
            hits.push_back ({ fields[0].getDoubleValue(), fields[1].getIntValue() });
    }
    return hits;
}

/** The file's audio, through the reader every outside audio file goes through. */
bool readAudio (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) && zvl::decodeAudioBytes (bytes.getData(), bytes.getSize(), audio, rate);
}

double childCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
           + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
}

/** aubioonset's onset times for `file`, and the CPU time it took. */
std::vector<double> aubioOnsets (const juce::File& file, double& cpuSeconds)
{
    std::vector<double> onsets;
    const double before = childCpuSeconds();
    const auto command = "aubioonset -i '" + file.getFullPathName() + "'";
    if (FILE* pipe = popen (command.toRawUTF8(), "r"))
    {
        double t = 0.0;
        while (std::fscanf (pipe, "%lf", &t) == 1)
            onsets.push_back (t);
        pclose (pipe);
    }
    cpuSeconds += childCpuSeconds() - before;
    return onsets;
}

/** How many of `truth` a time of `found` lies within the match distance of, each claimed once;
    the signed distances of those go to `lags`. */
int matched (const std::vector<double>& truth, const std::vector<double>& found, std::vector<double>& lags)
{
    std::vector<bool> taken (found.size(), false);
    int count = 0;
    for (double t : truth)
    {
        int best = -1;
        for (size_t i = 0; i < found.size(); ++i)
            if (! taken[i] && std::abs (found[i] - t) <= kMatchSeconds && (best < 0 || std::abs (found[i] - t) < std::abs (found[(size_t) best] - t)))
                best = (int) i;
        if (best >= 0)
        {
            taken[(size_t) best] = true;
            lags.push_back (found[(size_t) best] - t);
            ++count;
        }
    }
    return count;
}

struct Tally
{
    int reference = 0, estimated = 0, found = 0;
    std::vector<double> lags;
};

void DrumScore (benchmark::State& state, const char* beat)
{
    const auto folder = materialFolder();
    std::map<int, Tally> tallies;
    int struck = 0, struckFound = 0;
    double vesksCpu = 0.0, aubiosCpu = 0.0, audioSeconds = 0.0;
    for (auto _ : state)
    {
        for (const char* seed : { "s1", "s2" })
        {
            const auto wav = folder.getChildFile (juce::String (beat) + "-" + seed + ".wav");
            juce::AudioBuffer<float> audio;
            double rate = 0.0;
            if (! readAudio (wav, audio, rate))
            {
                state.SkipWithError ("no drum material: is fluidsynth with fluid-soundfont-gm installed?");
                return;
            }
            const auto truth = truthOf (wav.withFileExtension ("csv"));
            audioSeconds += audio.getNumSamples() / rate;

            juce::MidiMessageSequence notes;
            const double start = vesk::bench::threadCpuSeconds();
            zvl::AudioToMidi::transcribeDrums (audio, rate, notes);
            vesksCpu += vesk::bench::threadCpuSeconds() - start;

            for (const auto& drum : kDrums)
            {
                std::vector<double> reference, estimated;
                for (const auto& h : truth)
                    if (h.note == drum.note)
                        reference.push_back (h.time);
                for (int i = 0; i < notes.getNumEvents(); ++i)
                    if (const auto& m = notes.getEventPointer (i)->message; m.isNoteOn() && m.getNoteNumber() == drum.note)
                        estimated.push_back (m.getTimeStamp());
                auto& t = tallies[drum.note];
                t.reference += (int) reference.size();
                t.estimated += (int) estimated.size();
                t.found += matched (reference, estimated, t.lags);
            }

            std::vector<double> strikes;
            for (const auto& h : truth)
                if (strikes.empty() || h.time - strikes.back() > kSameStrikeSeconds)
                    strikes.push_back (h.time);
            std::vector<double> unused;
            struck += (int) strikes.size();
            struckFound += matched (strikes, aubioOnsets (wav, aubiosCpu), unused);
        }
    }

    for (const auto& drum : kDrums)
    {
        auto& t = tallies[drum.note];
        if (t.reference == 0 && t.estimated == 0)
            continue;
        const double p = t.estimated > 0 ? (double) t.found / t.estimated : 0.0;
        const double r = t.reference > 0 ? (double) t.found / t.reference : 0.0;
        const std::string name = drum.name;
        state.counters[name + "_f"] = p + r > 0.0 ? 2.0 * p * r / (p + r) : 0.0;
        state.counters[name + "_p"] = p;
        state.counters[name + "_r"] = r;
        std::sort (t.lags.begin(), t.lags.end());
        state.counters[name + "_lag_ms"] = t.lags.empty() ? 0.0 : 1000.0 * t.lags[t.lags.size() / 2];
    }
    state.counters["aubio_recall"] = struck > 0 ? (double) struckFound / struck : 0.0;
    state.counters["aubio_cpu_ratio"] = vesksCpu > 0.0 ? aubiosCpu / vesksCpu : 0.0;
    state.counters["realtime"] = vesksCpu > 0.0 ? audioSeconds / vesksCpu : 0.0;
}

void DrumNoise (benchmark::State& state, transcriptioncases::Noise colour)
{
    int notes = 0;
    for (auto _ : state)
        for (double level = -20.0; level >= -80.0; level -= 10.0)
        {
            juce::MidiMessageSequence seq;
            zvl::AudioToMidi::transcribeDrums (transcriptioncases::noiseOf (colour, level, transcriptioncases::kNoiseSeconds, 7),
                                               transcriptioncases::kRate, seq);
            notes += seq.getNumEvents() / 2;
        }
    state.counters["notes"] = notes;
}
} // namespace

BENCHMARK_CAPTURE (DrumScore, rock, "rock")->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (DrumScore, fast, "fast")->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (DrumScore, reverb, "reverb")->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (DrumScore, open_hat_and_crash, "openhat")->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (DrumScore, kick_and_snare_together, "together")->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (DrumNoise, white, transcriptioncases::Noise::white)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (DrumNoise, pink, transcriptioncases::Noise::pink)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (DrumNoise, brown, transcriptioncases::Noise::brown)->Unit (benchmark::kMillisecond)->Iterations (1);
