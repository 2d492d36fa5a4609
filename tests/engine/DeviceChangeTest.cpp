// A device that comes back with another block size or rate: every hosted instrument, the real
// VST3 fixture and a real LV2 synth, is prepared for what the device now does, and plays on.

#include "HostingFixtures.h"
#include "TestSupport.h"

#include <HeapCounter.h>
#include <app/PluginProcessor.h>
#include <engine/PluginScanner.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vesk::test;

namespace
{
constexpr double loadRate = 48000.0;
constexpr int synthStem = 1;
constexpr int silentStem = 0;
constexpr int playedBlocks = 200;
constexpr float noteOnImpulse = 0.5f;
/** Pan 0 puts 1.4142 x cos(pi/4) on each side. */
constexpr float centreGain = 0.99999f;

struct DeviceChange
{
    int firstBlock;
    int secondBlock;
    double rate;
};

const DeviceChange changes[] {
    { 256, 2048, 48000.0 },  // a larger block at the same rate: the fault the framework skipped
    { 256, 2048, 44100.0 },
    { 512, 512, 44100.0 },   // the rate alone
    { 2048, 256, 96000.0 },
    { 64, 4096, 88200.0 },
};

/** Names the file the fixture records its set-ups in, for as long as it lives. */
struct PreparationRecord
{
    PreparationRecord() { setenv ("VESK_IMPULSE_RECORD", file.getFullPathName().toRawUTF8(), 1); }
    ~PreparationRecord() { unsetenv ("VESK_IMPULSE_RECORD"); }

    juce::StringArray lines() const
    {
        juce::StringArray result;
        result.addLines (file.loadFileAsString());
        result.removeEmptyStrings();
        return result;
    }

    juce::File file = freshDir ("impulse-record").getChildFile ("record.txt");
};

juce::PluginDescription onlyPluginIn (const juce::File& bundle, const juce::String& folder, const juce::String& identifier = {})
{
    const auto found = zvl::scanPlugins (folderHolding (bundle, freshDir (folder)), {}, nullptr).found;
    for (const auto& d : found)
        if (identifier.isEmpty() || d.fileOrIdentifier == identifier)
            return d;
    ADD_FAILURE() << "no plug-in found in " << bundle.getFullPathName();
    return {};
}

/** A one-second song whose notes play the synth stem every tenth of a second, clear of the loop's
    start, where the All Notes Off falls. */
void installSong (ZarvelAudioProcessor& p, double rate)
{
    juce::MidiMessageSequence notes;
    for (int i = 0; i < 10; ++i)
    {
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), i * 0.1 + 0.05);
        notes.addEvent (juce::MidiMessage::noteOff (1, 60), i * 0.1 + 0.07);
    }
    notes.updateMatchedPairs();

    juce::AudioBuffer<float> silence (2, (int) rate);
    silence.clear();
    zvl::SharedNotes::Prepared prepared (notes);
    const zvl::SharedAudio::Hold hold (p.sharedAudio);
    p.stemNotes.swapLocked (synthStem, prepared);
    p.hasNotes[(size_t) synthStem] = true;
    ++p.notesGeneration[(size_t) synthStem];
    std::swap (p.stems[(size_t) silentStem].rendered, silence);
    p.fitSongLengthToInstalled();
    p.stemsReady = true;
    p.playing = true;
}

/** Plays `blocks` device blocks of `size`; returns how many samples carried a note's impulse and
    the loudest sample. */
std::pair<int, float> play (ZarvelAudioProcessor& p, int blocks, int size)
{
    juce::AudioBuffer<float> out (2, size);
    juce::MidiBuffer midi;
    int impulses = 0;
    float loudest = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        p.processBlock (out, midi);
        for (int k = 0; k < size; ++k)
            if (std::abs (out.getSample (0, k) - noteOnImpulse * centreGain) < 1.0e-4f)
                ++impulses;
        loudest = std::max (loudest, out.getMagnitude (0, size));
    }
    return { impulses, loudest };
}

/** A processor that loaded `instrument` on the synth stem with the device at the change's first
    block, got a song, and was then prepared for the change's second set-up; null on a failure,
    which is reported. */
std::unique_ptr<ZarvelAudioProcessor> afterChange (const DeviceChange& change, const juce::PluginDescription& instrument)
{
    auto p = std::make_unique<ZarvelAudioProcessor>();
    p->prepareToPlay (loadRate, change.firstBlock);
    const auto error = p->loadStemInstrument (synthStem, instrument);
    if (error.isNotEmpty())
    {
        ADD_FAILURE() << error;
        return {};
    }
    installSong (*p, loadRate);

    p->prepareToPlay (change.rate, change.secondBlock);
    if (! pumpUntil ([&p] { return p->songConversionRate() <= 0.0; }, waitCapMs (60000)))
    {
        ADD_FAILURE() << "the song's conversion did not end";
        return {};
    }
    return p;
}

juce::String nameOf (const DeviceChange& change)
{
    return juce::String (change.firstBlock) + " then " + juce::String (change.secondBlock) + " at " + juce::String (change.rate);
}
} // namespace

TEST (DeviceChange, TheVst3InstrumentItselfIsPreparedForEachNewSetUpAndPlaysOn)
{
    const auto impulse = onlyPluginIn (impulseBundle(), "impulse");
    for (const auto& change : changes)
    {
        SCOPED_TRACE (nameOf (change));
        PreparationRecord record;
        const auto p = afterChange (change, impulse);
        ASSERT_NE (p, nullptr);

        const auto lines = record.lines();
        ASSERT_FALSE (lines.isEmpty());
        EXPECT_EQ (lines[lines.size() - 1], "prepare " + juce::String (change.rate, 1) + " " + juce::String (change.secondBlock));

        const int impulses = play (*p, playedBlocks, change.secondBlock).first;
        const double seconds = (double) playedBlocks * change.secondBlock / change.rate;
        // Ten notes a second, each one impulse on its sample, with a note's worth of slack at the end.
        EXPECT_NEAR (impulses, 10.0 * seconds, 1.0);
        for (const auto& line : record.lines())
            EXPECT_FALSE (line.startsWith ("overlong")) << line;
    }
}

TEST (DeviceChange, AnLv2SynthIsPreparedForEachNewSetUpAndPlaysOn)
{
    const auto mda = mdaBundle();
    ASSERT_TRUE (mda.isDirectory()) << "mda-lv2 is not installed";
    const auto piano = onlyPluginIn (mda, "mda-piano", mdaPiano);

    for (const auto& change : changes)
    {
        SCOPED_TRACE (nameOf (change));
        const auto p = afterChange (change, piano);
        ASSERT_NE (p, nullptr);
        auto* instrument = p->stemInstruments[(size_t) synthStem].get();
        ASSERT_NE (instrument, nullptr);
        EXPECT_EQ (instrument->getSampleRate(), change.rate);
        EXPECT_EQ (instrument->getBlockSize(), change.secondBlock);

        EXPECT_GT (play (*p, playedBlocks, change.secondBlock).second, 0.0f) << "the piano fell silent";
    }
}

#if VESK_HEAP_COUNTER
TEST (DeviceChange, AFreshlyPreparedVst3InstrumentsFirstBlocksAllocateNothing)
{
    constexpr int firstBlocks = 8;
    const auto impulse = onlyPluginIn (impulseBundle(), "impulse");
    for (const auto& change : changes)
    {
        SCOPED_TRACE (nameOf (change));
        const auto p = afterChange (change, impulse);
        ASSERT_NE (p, nullptr);

        juce::AudioBuffer<float> out (2, change.secondBlock);
        juce::MidiBuffer midi;
        vesk::bench::startCountingAllocations();
        for (int b = 0; b < firstBlocks; ++b)
            p->processBlock (out, midi);
        const auto heap = vesk::bench::stopCountingAllocations();
        EXPECT_EQ (heap.allocations, 0);
        EXPECT_EQ (heap.releases, 0);
    }
}
#endif
