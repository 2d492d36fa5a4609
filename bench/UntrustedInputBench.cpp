// What the checks on files and replies from outside cost: they run before every parse and
// decode, so they must stay a small fraction of the work they guard.
#include "CraftedStates.h"
#include "CraftedXml.h"
#include "KnownPluginListText.h"

#include <app/PluginProcessor.h>
#include <app/StateStream.h>
#include <engine/AudioFileShape.h>
#include <engine/InstrumentHost.h>
#include <model/BoundedInput.h>
#include <ui/ProjectFile.h>

#include <benchmark/benchmark.h>

#include <string>

namespace
{
/** Runs `work` once per iteration and reports its mean wall time as a share of `goalSeconds`
    ("goal_fraction"): under 1 meets the goal. */
template <typename Work>
void measureAgainstGoal (benchmark::State& state, double goalSeconds, Work&& work)
{
    double total = 0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        work();
        total += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
    state.counters["goal_fraction"] = total / (double) state.iterations() / goalSeconds;
}

/** A saved state checked against the bounds of one (0: the largest VESK writes, 8.4 MB; 1: a
    list of 9,500,000 empty values in 9.5 MB, which the framework built in seconds): the goal is
    under 50 ms, well inside the freeze bound, for the check that runs on the message thread at
    start-up and again before a state file's state is restored. */
void BM_CheckSavedState (benchmark::State& state)
{
    const auto bytes = state.range (0) == 0 ? vesk::crafted::stateAtTheRealMaximum() : vesk::crafted::hugeEmptyList();
    state.SetLabel (state.range (0) == 0 ? "largest real state" : "9,500,000 empty values");
    measureAgainstGoal (state, 0.050, [&] { benchmark::DoNotOptimize (zvl::checkStateStream (bytes.getData(), bytes.getSize())); });
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.getSize());
}
BENCHMARK (BM_CheckSavedState)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

/** The largest state VESK writes restored on the message thread, check and build included (its
    instruments are not installed: the list knows none of them): the goal is under 50 ms. */
void BM_RestoreLargestState (benchmark::State& state)
{
    const auto bytes = vesk::crafted::stateAtTheRealMaximum();
    ZarvelAudioProcessor processor;
    measureAgainstGoal (state, 0.050, [&] { processor.setStateInformation (bytes.getData(), (int) bytes.getSize()); });
}
BENCHMARK (BM_RestoreLargestState)->Unit (benchmark::kMillisecond);

void BM_ReadKnownPluginListXml (benchmark::State& state)
{
    const auto text = vesk::knownPluginListText ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (zvl::readUntrustedXml (text.data(), text.size(), { 16, 64, 50000, 256 }));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
}
BENCHMARK (BM_ReadKnownPluginListXml)->Arg (36)->Arg (3000)->Unit (benchmark::kMillisecond);

/** plugins.xml read into the known-plug-in list at start-up, file and all: the goal is under a
    second for 20,000 entries (cut to zvl::maxKnownPlugins); reading entry by entry took 52 s. */
void BM_LoadKnownPlugins (benchmark::State& state)
{
    const auto file = juce::File::createTempFile (".xml");
    const auto text = vesk::knownPluginListText ((int) state.range (0));
    file.replaceWithData (text.data(), text.size());
    measureAgainstGoal (state, 1.0, [&]
    {
        juce::KnownPluginList list;
        zvl::loadKnownPlugins (list, file);
        benchmark::DoNotOptimize (list.getNumTypes());
    });
    zvl::takeSetAsideNotice();
    file.deleteFile();
}
BENCHMARK (BM_LoadKnownPlugins)->Arg (2000)->Arg (10000)->Arg (20000)->Unit (benchmark::kMillisecond);

/** Each crafted file refused through the project path (read from disk, refused, message made):
    the goal is under 10 ms each. */
void BM_RefuseCraftedProject (benchmark::State& state)
{
    const auto& crafted = vesk::craftedXml()[(size_t) state.range (0)];
    state.SetLabel (crafted.name);
    const auto file = juce::File::createTempFile (".vesk");
    const auto text = crafted.text ("ZarvelSpec");
    file.replaceWithData (text.data(), text.size());
    measureAgainstGoal (state, 0.010, [&]
    {
        juce::String refusal;
        benchmark::DoNotOptimize (zvl::readProjectTree (file, &refusal));
    });
    file.deleteFile();
}
BENCHMARK (BM_RefuseCraftedProject)->DenseRange (0, 9)->Unit (benchmark::kMicrosecond);

/** A megabyte of lyrics alternating text and character references (2.3 s with the framework's
    parser): read, not refused, as it is well-formed. */
void BM_ReadProjectOfCharacterReferences (benchmark::State& state)
{
    std::string lyrics;
    while (lyrics.size() < 1000000)
        lyrics += "la&#10;&#x1F3B5;";
    const auto file = juce::File::createTempFile (".vesk");
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZarvelSpec bpm=\"100\" lyrics=\"" + lyrics + "\"/>";
    file.replaceWithData (text.data(), text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize (zvl::readProjectTree (file));
    file.deleteFile();
}
BENCHMARK (BM_ReadProjectOfCharacterReferences)->Unit (benchmark::kMillisecond);

/** MPEG-1 layer III frames at 128 kbit/s: about 26 ms of audio each. */
void BM_InspectMp3 (benchmark::State& state)
{
    std::string bytes;
    for (int i = 0; i < state.range (0); ++i)
    {
        bytes += std::string ("\xff\xfb\x90\x40", 4);
        bytes += std::string (413, (char) (i & 0x7f));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (zvl::inspectAudioFile (bytes.data(), bytes.size()));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.size());
}
BENCHMARK (BM_InspectMp3)->Arg (10000);
} // namespace
