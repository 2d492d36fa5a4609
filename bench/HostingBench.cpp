#include "BenchSupport.h"

#include <app/PluginProcessor.h>
#include <engine/PluginScanner.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <limits>


namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr double noteSeconds = 0.02;
constexpr int warmUpBlocks = 64;

/** About 5,000 notes on each stem of a three-minute song. */
struct SongShape
{
    int seconds = 180;
    int notesPerStem = 5000;
};

/** Six stems, each hosting an instance of the instrument that `find` picks from what a scan of
    `folder` found, on the notes of a song of `shape`, playing. In layer mode every instrument plays
    on top of its stem's rendered audio. */
struct HostedSong
{
    HostedSong (const juce::File& folder, const std::function<bool (const juce::PluginDescription&)>& find, bool layered,
                SongShape shape = {})
    {
        processor.prepareToPlay (benchRate, benchBlock);

        const auto found = zvl::scanPlugins (folder, {}, nullptr).found;
        const auto* instrument = std::find_if (found.begin(), found.end(), find);
        if (instrument == found.end())
            return;

        for (int stem = 0; stem < zvl::numStems; ++stem)
        {
            if (processor.loadStemInstrument (stem, *instrument).isNotEmpty())
                return;

            juce::MidiMessageSequence notes;
            const int channel = stem == 0 ? 10 : 1;
            const double spacing = (double) shape.seconds / shape.notesPerStem;
            for (int n = 0; n < shape.notesPerStem; ++n)
            {
                const double t = n * spacing + stem * 0.001;
                notes.addEvent (juce::MidiMessage::noteOn (channel, 36 + n % 48, (juce::uint8) 100), t);
                notes.addEvent (juce::MidiMessage::noteOff (channel, 36 + n % 48), t + noteSeconds);
            }
            notes.updateMatchedPairs();

            zvl::SharedNotes::Prepared prepared (std::move (notes));
            const zvl::SharedAudio::Hold hold (processor.sharedAudio);
            processor.stemNotes.swapLocked (stem, prepared);
        }

        const int length = (int) benchRate * shape.seconds;
        if (layered)
        {
            juce::Random random (42);
            for (int stem = 0; stem < zvl::numStems; ++stem)
            {
                juce::AudioBuffer<float> audio (2, length);
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < length; ++k)
                        audio.setSample (ch, k, (random.nextFloat() - 0.5f) * 0.1f);
                processor.instrumentLayer[(size_t) stem] = true;
                const juce::SpinLock::ScopedLockType lock (processor.audioLock);
                std::swap (processor.stems[(size_t) stem].rendered, audio);
            }
        }

        processor.songLength = length;
        processor.stemsReady = true;
        processor.playing = true;
        ready = true;
    }

    ZarvelAudioProcessor processor;
    bool ready = false;
};

/** `blockSize`: the block size the device delivers; the processor stays prepared for 512. */
void measureSong (benchmark::State& state, HostedSong& song, int blockSize = benchBlock)
{
    if (! song.ready)
    {
        state.SkipWithError ("the instrument could not be loaded");
        return;
    }
    vesk::bench::measureProcessBlock (state, song.processor, blockSize, benchRate, warmUpBlocks);
}

bool isMdaPiano (const juce::PluginDescription& d)
{
    return d.fileOrIdentifier == "http://drobilla.net/plugins/mda/Piano";
}

/** A folder that holds only a link to `bundle`, so that a scan finds that plug-in alone. */
juce::File folderHolding (const juce::File& bundle)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vesk-bench-" + bundle.getFileName());
    folder.createDirectory();
    bundle.createSymbolicLink (folder.getChildFile (bundle.getFileName()), true);
    return folder;
}

juce::File mdaFolder()
{
    return folderHolding (juce::File ("/usr/lib/lv2/mda.lv2"));
}

/** Debian's mda-lv2 Piano on every stem in layer mode: a real instrument, with voices that start
    and decay on every note. */
HostedSong& sixMdaPianos()
{
    static HostedSong song (mdaFolder(), isMdaPiano, true);
    return song;
}

void processBlockSixMdaPianosLayered (benchmark::State& state)
{
    measureSong (state, sixMdaPianos());
}

/** The same blocks of that song played several times from its start. A block's least CPU time
    over the passes ("cpu_worst_repeatable" reports the largest) is what the block itself costs:
    a stall of the machine that the thread's CPU time counts (a preempted virtual CPU) strikes one
    pass, not the same block in every pass. */
void processBlockSixMdaPianosReplayed (benchmark::State& state)
{
    auto& song = sixMdaPianos();
    if (! song.ready)
    {
        state.SkipWithError ("the instrument could not be loaded");
        return;
    }

    constexpr int passes = 5, blocksPerPass = 2000;
    std::vector<double> least ((size_t) blocksPerPass, std::numeric_limits<double>::max()), all;
    all.reserve ((size_t) (passes * blocksPerPass));
    juce::AudioBuffer<float> out (2, benchBlock);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int pass = 0; pass < passes; ++pass)
        {
            song.processor.seekTo (0);
            for (size_t block = 0; block < least.size(); ++block)
            {
                const double start = vesk::bench::threadCpuSeconds();
                song.processor.processBlock (out, midi);
                const double seconds = vesk::bench::threadCpuSeconds() - start;
                benchmark::DoNotOptimize (out.getReadPointer (0));
                least[block] = std::min (least[block], seconds);
                all.push_back (seconds);
            }
        }
    }

    const double budgetSeconds = benchBlock / benchRate;
    state.counters["cpu_worst_repeatable"] = *std::max_element (least.begin(), least.end()) / budgetSeconds;
    vesk::bench::reportShares (state, all, budgetSeconds, "cpu_");
}

/** Fixed arithmetic of about the mean cost of a block of six pianos, timed as the callback is:
    its worst "block" shows how far this machine alone stretches one block's CPU time. */
void fixedWorkOfABlocksCost (benchmark::State& state)
{
    constexpr int length = 4096, rounds = 240;
    std::vector<float> samples ((size_t) length, 0.5f);
    std::vector<double> seconds;
    seconds.reserve (1 << 16);

    for (auto _ : state)
    {
        const double start = vesk::bench::threadCpuSeconds();
        for (int round = 0; round < rounds; ++round)
        {
            juce::FloatVectorOperations::multiply (samples.data(), 0.999f, length);
            juce::FloatVectorOperations::add (samples.data(), 0.0005f, length);
            benchmark::DoNotOptimize (samples.data());
        }
        seconds.push_back (vesk::bench::threadCpuSeconds() - start);
    }
    vesk::bench::reportShares (state, seconds, benchBlock / benchRate, "cpu_");
}

#ifdef VESK_IMPULSE_VST3_SO
juce::File impulseFolder()
{
    return juce::File (VESK_IMPULSE_VST3_SO).getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory();
}

bool anyInstrument (const juce::PluginDescription&)
{
    return true;
}

void processBlockSixHostedInstruments (benchmark::State& state)
{
    static HostedSong song (impulseFolder(), anyInstrument, false);
    measureSong (state, song, (int) state.range (0));
}

/** Notes far denser than a block's MIDI room holds (about 1,000 notes in every block of a
    one-second song), so that every block keeps its note-offs first: no heap calls, and what that
    costs. */
void processBlockSixHostedInstrumentsOnOverflowingNotes (benchmark::State& state)
{
    static HostedSong song (impulseFolder(), anyInstrument, false, { 1, 94000 });
    measureSong (state, song);
}

/** The heaviest callback the Output page can ask for: six stems in layer mode, each playing its
    rendered audio and its hosted instrument. The worst block and the 99.9th percentile show
    whether any block comes near the budget, which the mean would hide. */
void processBlockSixStemsLayeredWithInstruments (benchmark::State& state)
{
    static HostedSong song (impulseFolder(), anyInstrument, true);
    measureSong (state, song);
}
#endif
} // namespace

#ifdef VESK_IMPULSE_VST3_SO
BENCHMARK (processBlockSixHostedInstruments)->Arg (benchBlock)->Arg (700)->Arg (4096)->Unit (benchmark::kMicrosecond);
// Enough blocks (over a minute of song) for a meaningful 99.9th percentile.
BENCHMARK (processBlockSixStemsLayeredWithInstruments)->Unit (benchmark::kMicrosecond)->Iterations (8000);
BENCHMARK (processBlockSixHostedInstrumentsOnOverflowingNotes)->Unit (benchmark::kMicrosecond)->Iterations (2000);
#endif
BENCHMARK (processBlockSixMdaPianosLayered)->Unit (benchmark::kMicrosecond)->Iterations (8000);
BENCHMARK (processBlockSixMdaPianosReplayed)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (fixedWorkOfABlocksCost)->Unit (benchmark::kMicrosecond)->Iterations (8000);
