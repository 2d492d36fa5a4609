#include "BenchSupport.h"

#include <app/PluginProcessor.h>

#include <benchmark/benchmark.h>

// What the process holds once a three-minute song is on the Output page and has been worked
// with: the instrumental and six stems installed as the worker installs them, the Guitar stem
// rendered with its Remove Bleed, a stem transcribed, the mix and a stem exported.
namespace
{
constexpr double benchRate = 48000.0;
constexpr int songSeconds = 180;
constexpr int guitarStem = 3;
constexpr int bassStem = 1;
constexpr int removeBleed = 10;

/** A line of /proc/self/status in megabytes ("VmRSS", "VmHWM"). */
double statusMegabytes (const char* field)
{
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith (juce::String (field) + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024.0;
    return 0.0;
}

juce::AudioBuffer<float> noiseSong (int seed)
{
    return vesk::bench::repeatedNoise (songSeconds, benchRate, seed, 0.2f);
}

void outputPageMemory (benchmark::State& state)
{
    const double atStart = statusMegabytes ("VmRSS");
    double held = 0.0, workPeak = 0.0;
    for (auto _ : state)
    {
        ZarvelAudioProcessor p;
        p.prepareToPlay (benchRate, 512);

        // As the worker installs them: the instrumental, then each stem played and kept as source.
        auto instrumental = noiseSong (99);
        std::array<juce::AudioBuffer<float>, zvl::numStems> separated, sources;
        for (size_t s = 0; s < separated.size(); ++s)
        {
            separated[s] = noiseSong ((int) s + 1);
            sources[s].makeCopyOf (separated[s]);
        }
        {
            const juce::SpinLock::ScopedLockType lock (p.audioLock);
            std::swap (p.fullMix, instrumental);
            for (size_t s = 0; s < separated.size(); ++s)
            {
                std::swap (p.stems[s].rendered, separated[s]);
                std::swap (p.stems[s].audio, sources[s]);
            }
            p.songLength = p.fullMix.getNumSamples();
            p.stemsReady = true;
        }
        // The peak from here on is what the work on the page costs on top of the song itself.
        juce::File ("/proc/self/clear_refs").replaceWithText ("5");
        const double installed = statusMegabytes ("VmRSS");
        p.stems[guitarStem].fxOn[removeBleed] = true;
        p.renderStemFx (guitarStem);
        p.ensureStemSeq (bassStem);
        p.writeMasterWavTemp().deleteFile();
        p.writeStemWavTemp (guitarStem).deleteFile();

        held = statusMegabytes ("VmRSS") - atStart;
        workPeak = statusMegabytes ("VmHWM") - installed;
    }

    state.counters["rss_mb"] = held;
    state.counters["work_peak_above_song_mb"] = workPeak;
}
} // namespace

BENCHMARK (outputPageMemory)->Name ("OutputPageMemory")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
