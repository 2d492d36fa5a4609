#include "BenchSupport.h"
#include "TranscriptionCases.h"

#include <engine/AudioToMidi.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// How well the pitched transcription writes the notes of real sampled instruments, beside aubio's
// command-line tools run on the same files in the same run. The material is rendered once by
// bench/material/gm_render.py (fluidsynth and the FluidR3_GM sound font, from MIDI with known
// notes) into the build folder. One table per instrument, a row per file: onset F, precision,
// recall and the median onset lag of VESK, of aubionotes (as it writes them, and with its own
// median lag taken out) and of aubioonset (onsets alone). A note is found when a written note of
// its pitch (within 50 cents, so the same MIDI note) starts within 50 ms of it, each written note
// matching one true note at most, nearest pairs first. The summary gives the figures the
// transcription is held to, the CPU time against aubionotes' and the speed against real time.
namespace
{
using transcriptioncases::Note;
constexpr double kOnsetWindow = transcriptioncases::kOnsetTolerance;
// aubionotes writes its notes late by about the length of its analysis buffer; a window this wide
// finds that lag so that its notes can be scored with it taken out as well.
constexpr double kLagSearchWindow = 0.2;

struct Match
{
    int truth = 0, written = 0, matched = 0;
    std::vector<double> lags; // written onset minus true onset
    double f() const { return truth + written > 0 ? 2.0 * matched / (truth + written) : 1.0; }
    double precision() const { return written > 0 ? (double) matched / written : 1.0; }
    double recall() const { return truth > 0 ? (double) matched / truth : 1.0; }
    double medianLagMs() const
    {
        if (lags.empty())
            return 0.0;
        auto sorted = lags;
        std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) sorted.size() / 2, sorted.end());
        return 1000.0 * sorted[sorted.size() / 2];
    }
};

/** Pairs of a true and a written note of one pitch (any pitch when either is -1, an onset) whose onsets
    lie within `window`, taken nearest first, each note in one pair at most. */
Match matchNotes (const std::vector<Note>& truth, const std::vector<Note>& written, double window, double shift = 0.0)
{
    struct Pair
    {
        double distance;
        size_t t, w;
    };
    std::vector<Pair> pairs;
    for (size_t t = 0; t < truth.size(); ++t)
        for (size_t w = 0; w < written.size(); ++w)
        {
            const double d = std::abs (written[w].start - shift - truth[t].start);
            const bool samePitch = truth[t].pitch < 0 || written[w].pitch < 0 || truth[t].pitch == written[w].pitch;
            if (samePitch && d <= window)
                pairs.push_back ({ d, t, w });
        }
    std::sort (pairs.begin(), pairs.end(), [] (const Pair& a, const Pair& b) { return a.distance < b.distance; });
    std::vector<bool> usedTruth (truth.size()), usedWritten (written.size());
    Match m { (int) truth.size(), (int) written.size(), 0, {} };
    for (const auto& p : pairs)
        if (! usedTruth[p.t] && ! usedWritten[p.w])
        {
            usedTruth[p.t] = usedWritten[p.w] = true;
            ++m.matched;
            m.lags.push_back (written[p.w].start - shift - truth[p.t].start);
        }
    return m;
}

struct Piece
{
    std::string name, instrument, kind;
    std::vector<Note> truth;
    juce::File audio;
    double seconds = 0.0;
};

juce::File materialDir() { return juce::File (VESK_BENCH_MATERIAL_DIR); }

/** Renders the material when the folder does not hold a finished rendering. */
bool ensureMaterial()
{
    const auto finished = materialDir().getChildFile ("rendered");
    if (finished.existsAsFile())
        return true;
    juce::ChildProcess render;
    if (! render.start (juce::StringArray { "/usr/bin/python3", VESK_BENCH_MATERIAL_SCRIPT, materialDir().getFullPathName() }))
        return false;
    const auto output = render.readAllProcessOutput();
    if (render.getExitCode() != 0)
    {
        std::fprintf (stderr, "gm_render.py failed:\n%s\n", output.toRawUTF8());
        return false;
    }
    return finished.replaceWithText ("done\n");
}

std::vector<Piece> pieces()
{
    std::vector<Piece> all;
    for (const auto& json : materialDir().findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        const auto truth = juce::JSON::parse (json);
        Piece p { json.getFileNameWithoutExtension().toStdString(), truth["instrument"].toString().toStdString(),
                  truth["kind"].toString().toStdString(), {}, json.withFileExtension ("wav"), 0.0 };
        if (auto* notes = truth["notes"].getArray())
            for (const auto& n : *notes)
                p.truth.push_back ({ (int) n[2], (double) n[0], (double) n[1] });
        all.push_back (std::move (p));
    }
    std::sort (all.begin(), all.end(), [] (const Piece& a, const Piece& b) { return a.name < b.name; });
    return all;
}

double childrenCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

/** The lines of numbers an aubio tool prints, and the CPU time it took. */
std::vector<std::vector<double>> runAubio (const juce::StringArray& command, double& cpuSeconds)
{
    const double before = childrenCpuSeconds();
    juce::ChildProcess child;
    std::vector<std::vector<double>> rows;
    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return rows;
    const auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish (-1);
    cpuSeconds += childrenCpuSeconds() - before;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        auto fields = juce::StringArray::fromTokens (line.trim(), " \t", "");
        fields.removeEmptyStrings();
        std::vector<double> row;
        for (const auto& f : fields)
            row.push_back (f.getDoubleValue());
        if (! row.empty())
            rows.push_back (row);
    }
    return rows;
}

struct Result
{
    Piece piece;
    Match vesk, aubioNotes, aubioNotesShifted, aubioOnsets;
    double veskCpu = 0.0, aubioNotesCpu = 0.0, aubioOnsetCpu = 0.0;
    std::vector<Note> written;
};

Result measure (const Piece& piece, juce::AudioFormatManager& formats)
{
    Result r { piece, {}, {}, {}, {}, 0.0, 0.0, 0.0, {} };

    // VESK's time counts the file's decoding too, as aubio's does.
    const double start = vesk::bench::threadCpuSeconds();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (piece.audio));
    if (reader == nullptr)
        return r;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    juce::MidiMessageSequence seq;
    zvl::AudioToMidi::transcribePitched (audio, reader->sampleRate, seq);
    r.veskCpu = vesk::bench::threadCpuSeconds() - start;
    r.piece.seconds = (double) reader->lengthInSamples / reader->sampleRate;
    r.written = transcriptioncases::notesIn (seq);
    r.vesk = matchNotes (piece.truth, r.written, kOnsetWindow);

    const auto path = piece.audio.getFullPathName();
    std::vector<Note> aubioNotes, aubioOnsets;
    for (const auto& row : runAubio ({ "aubionotes", "-i", path }, r.aubioNotesCpu))
        if (row.size() == 3)
            aubioNotes.push_back ({ (int) std::lround (row[0]), row[1], row[2] });
    for (const auto& row : runAubio ({ "aubioonset", "-i", path }, r.aubioOnsetCpu))
        aubioOnsets.push_back ({ -1, row[0], row[0] });
    r.aubioNotes = matchNotes (piece.truth, aubioNotes, kOnsetWindow);
    r.aubioNotesShifted = matchNotes (piece.truth, aubioNotes, kOnsetWindow,
                                      matchNotes (piece.truth, aubioNotes, kLagSearchWindow).medianLagMs() / 1000.0);

    // Onsets are scored against the distinct true onsets: a chord's notes start once.
    std::vector<Note> onsets;
    for (const auto& n : piece.truth)
        if (onsets.empty() || std::abs (onsets.back().start - n.start) > 1e-3)
            onsets.push_back ({ -1, n.start, n.end });
    r.aubioOnsets = matchNotes (onsets, aubioOnsets, kOnsetWindow);
    return r;
}

bool isScoredLine (const std::string& kind)
{
    return kind == "melody" || kind == "legato" || kind == "low_strings" || kind == "rests" || kind == "sixteenths";
}

std::vector<Result>& results()
{
    static std::vector<Result> all;
    return all;
}

void printRow (const Result& r)
{
    std::printf ("  %-34s %5.2f %5.2f %5.2f %6.1f | %5.2f %5.2f %6.1f | %5.2f %5.2f %6.1f | %4d/%-4d\n", r.piece.name.c_str(),
                 r.vesk.f(), r.vesk.precision(), r.vesk.recall(), r.vesk.medianLagMs(), r.aubioNotes.f(),
                 r.aubioNotesShifted.f(), r.aubioNotes.medianLagMs(), r.aubioOnsets.f(), r.aubioOnsets.recall(),
                 r.aubioOnsets.medianLagMs(), r.vesk.written, r.vesk.truth);
}

/** For a held chord: how many notes are written while each chord sounds, and how many lie below
    its lowest note. */
void chordFigures (const Result& r, int& chords, int& written, int& below)
{
    std::map<double, std::vector<Note>> byStart;
    for (const auto& n : r.piece.truth)
        byStart[n.start].push_back (n);
    for (const auto& [start, notes] : byStart)
    {
        ++chords;
        int lowest = 128;
        double end = start;
        for (const auto& n : notes)
        {
            lowest = std::min (lowest, n.pitch);
            end = std::max (end, n.end);
        }
        for (const auto& w : r.written)
            if (w.start >= start - kOnsetWindow && w.start < end)
            {
                ++written;
                below += w.pitch < lowest ? 1 : 0;
            }
    }
}

void RealInstruments (benchmark::State& state, std::string instrument)
{
    if (! ensureMaterial())
    {
        state.SkipWithError ("the material could not be rendered");
        return;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<Result> mine;
    for (auto _ : state)
        for (const auto& p : pieces())
            if (p.instrument == instrument)
                mine.push_back (measure (p, formats));

    std::printf ("\n%s\n  %-34s %5s %5s %5s %6s | %5s %5s %6s | %5s %5s %6s | %9s\n", instrument.c_str(), "file", "F", "P", "R",
                 "lag", "notes", "-lag", "lag", "onset", "R", "lag", "written");
    Match all, allAubio;
    double cpu = 0.0, aubioCpu = 0.0, seconds = 0.0;
    for (const auto& r : mine)
    {
        printRow (r);
        if (isScoredLine (r.piece.kind))
        {
            all.truth += r.vesk.truth, all.written += r.vesk.written, all.matched += r.vesk.matched;
            allAubio.truth += r.aubioNotes.truth, allAubio.written += r.aubioNotes.written, allAubio.matched += r.aubioNotes.matched;
        }
        cpu += r.veskCpu, aubioCpu += r.aubioNotesCpu, seconds += r.piece.seconds;
    }
    std::fflush (stdout);
    state.counters["F"] = all.f();
    state.counters["P"] = all.precision();
    state.counters["R"] = all.recall();
    state.counters["aubionotes_F"] = allAubio.f();
    state.counters["cpu_vs_aubionotes"] = aubioCpu > 0.0 ? cpu / aubioCpu : 0.0;
    state.counters["x_real_time"] = cpu > 0.0 ? seconds / cpu : 0.0;
    results().insert (results().end(), mine.begin(), mine.end());
}

void RealInstrumentsSummary (benchmark::State& state)
{
    for (auto _ : state)
    {
    }
    double fSum = 0.0, legatoSum = 0.0, legatoLeast = 1.0, aubioFSum = 0.0, cpu = 0.0, aubioCpu = 0.0, seconds = 0.0;
    int scored = 0, legatoCount = 0, noiseNotes = 0, chords = 0, chordNotes = 0, below = 0;
    Match lowStrings, rests;
    for (const auto& r : results())
    {
        cpu += r.veskCpu, aubioCpu += r.aubioNotesCpu, seconds += r.piece.seconds;
        const auto& kind = r.piece.kind;
        if (isScoredLine (kind))
        {
            fSum += r.vesk.f();
            aubioFSum += r.aubioNotesShifted.f();
            ++scored;
        }
        if (kind == "legato")
        {
            legatoSum += r.vesk.f();
            legatoLeast = std::min (legatoLeast, r.vesk.f());
            ++legatoCount;
        }
        if (kind == "low_strings")
            lowStrings.truth += r.vesk.truth, lowStrings.matched += r.vesk.matched;
        if (kind == "rests")
            rests.written += r.vesk.written, rests.matched += r.vesk.matched;
        if (kind == "noise")
            noiseNotes += r.vesk.written;
        if (kind == "chord")
            chordFigures (r, chords, chordNotes, below);
    }
    std::printf ("\nsummary over %d scored files (load %s)\n", scored,
                 juce::File ("/proc/loadavg").loadFileAsString().trim().toRawUTF8());
    std::printf ("  mean onset F %.3f (aubionotes, its lag taken out: %.3f)\n", scored ? fSum / scored : 0.0, scored ? aubioFSum / scored : 0.0);
    std::printf ("  legato mean F %.3f, least %.3f\n", legatoCount ? legatoSum / legatoCount : 0.0, legatoLeast);
    std::printf ("  clean guitar E2-B2 recall %.3f\n", lowStrings.recall());
    std::printf ("  rests over brown and pink floors precision %.3f\n", rests.precision());
    std::printf ("  notes in noise alone %d\n", noiseNotes);
    std::printf ("  held chords: %d chords, %d notes written, %d below the chord\n", chords, chordNotes, below);
    std::printf ("  CPU time / aubionotes' %.3f, real time / CPU time %.0f\n", aubioCpu > 0.0 ? cpu / aubioCpu : 0.0, cpu > 0.0 ? seconds / cpu : 0.0);
    std::fflush (stdout);
    state.counters["mean_F"] = scored ? fSum / scored : 0.0;
    state.counters["legato_mean_F"] = legatoCount ? legatoSum / legatoCount : 0.0;
    state.counters["legato_least_F"] = legatoLeast;
    state.counters["low_strings_recall"] = lowStrings.recall();
    state.counters["rests_precision"] = rests.precision();
    state.counters["noise_notes"] = noiseNotes;
    state.counters["chord_notes_per_chord"] = chords ? (double) chordNotes / chords : 0.0;
    state.counters["below_chord"] = below;
    state.counters["cpu_vs_aubionotes"] = aubioCpu > 0.0 ? cpu / aubioCpu : 0.0;
    state.counters["x_real_time"] = cpu > 0.0 ? seconds / cpu : 0.0;
}
} // namespace

BENCHMARK_CAPTURE (RealInstruments, piano, std::string ("piano"))->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (RealInstruments, nylon_guitar, std::string ("nylon_guitar"))->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (RealInstruments, clean_guitar, std::string ("clean_guitar"))->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (RealInstruments, violin, std::string ("violin"))->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (RealInstruments, flute, std::string ("flute"))->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (RealInstruments, finger_bass, std::string ("finger_bass"))->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (RealInstruments, trumpet, std::string ("trumpet"))->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (RealInstruments, saw_lead, std::string ("saw_lead"))->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (RealInstruments, noise_alone, std::string ("none"))->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (RealInstrumentsSummary)->Iterations (1);
