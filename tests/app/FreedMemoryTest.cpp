// Renders and exports hand the memory they freed back to the system on the worker that ran them.
// What is handed back must only ever be free memory: the installed audio, and audio a reader still
// has pinned after it was replaced, stay as they were.

#include "AppTestSupport.h"
#include "TestSupport.h"

#include "../engine/SignalFixtures.h"

#include <engine/HeapRelease.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace vesk::test
{
namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 4;

std::array<juce::AudioBuffer<float>, zvl::numStems> distinctStems()
{
    std::array<juce::AudioBuffer<float>, zvl::numStems> stems;
    for (size_t s = 0; s < stems.size(); ++s)
        stems[s] = constantBuffer (2, (int) rate * seconds, 0.02f * (float) (s + 1));
    return stems;
}

/** The first frame of a WAV file as sox reads it. */
std::pair<double, double> firstFrame (const juce::File& wav)
{
    juce::String dat;
    if (runCommand ({ "sox", wav.getFullPathName(), "-t", "dat", "-" }, &dat) != 0)
        return {};
    for (const auto& line : juce::StringArray::fromLines (dat))
    {
        if (line.trim().startsWith (";") || line.trim().isEmpty())
            continue;
        auto tokens = juce::StringArray::fromTokens (line, " \t", "");
        tokens.removeEmptyStrings();
        return { tokens[1].getDoubleValue(), tokens[2].getDoubleValue() };
    }
    return {};
}
} // namespace

TEST (FreedMemory, RendersAndExportsOnAWorkerLeaveTheSongIntact)
{
    ZarvelAudioProcessor p;
    p.prepareToPlay (rate, 512);
    const auto originals = distinctStems();
    installStems (p, originals);

    const auto onWorker = [] (const std::function<void()>& work)
    {
        std::thread worker (work);
        worker.join();
    };
    onWorker ([&] { p.renderStemFx (2); });

    // What the song sounds like before the export: the callback's first block.
    juce::AudioBuffer<float> before (2, 512);
    juce::MidiBuffer midi;
    p.playing = true;
    p.processBlock (before, midi);
    p.playing = false;
    p.seekTo (0);

    juce::File exported;
    onWorker ([&] { exported = p.writeMasterWavTemp(); });
    ASSERT_TRUE (exported.existsAsFile());

    {
        const zvl::SharedAudio::Hold hold (p.sharedAudio);
        for (size_t s = 0; s < originals.size(); ++s)
            EXPECT_TRUE (identical (p.stems[s].audio, originals[s])) << "stem " << s;
    }

    juce::AudioBuffer<float> after (2, 512);
    p.playing = true;
    p.processBlock (after, midi);
    EXPECT_TRUE (identical (before, after));

    // The export holds the same mix (in 24 bits).
    const auto [left, right] = firstFrame (exported);
    EXPECT_NEAR (left, before.getSample (0, 0), 1.0e-6);
    EXPECT_NEAR (right, before.getSample (1, 0), 1.0e-6);
}

TEST (FreedMemory, AudioStillPinnedAfterItWasReplacedSurvivesTheTrim)
{
    ZarvelAudioProcessor p;
    p.prepareToPlay (rate, 512);
    const auto originals = distinctStems();
    installStems (p, originals);

    zvl::SharedAudio::Pin pinned;
    {
        const zvl::SharedAudio::Hold hold (p.sharedAudio);
        p.sharedAudio.pin (pinned, p.stems[0].rendered);
    }
    // A new song replaces every stem; the old bass stays pinned, retired but not freed.
    auto next = distinctStems();
    for (auto& stem : next)
        stem.applyGain (0.5f);
    installStems (p, next);

    // Large frees first, so that the trim has free pages around the pinned storage to hand back.
    std::thread worker ([]
    {
        for (int i = 0; i < 8; ++i)
        {
            juce::AudioBuffer<float> scratch (2, (int) rate * seconds);
            scratch.clear();
        }
        zvl::returnFreedMemory();
    });
    worker.join();

    EXPECT_TRUE (identical (pinned.audio(), originals[0]));
}
} // namespace vesk::test
