// Seeks made while the audio callback runs on its own thread must land, whatever the block was
// doing when they were made.
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace
{
constexpr int blockSize = 64;
constexpr int songSamples = 48000 * 60;

/** An instrumental whose sample k is k + 1, so that a block's first output names where it started. */
void installRamp (ZarvelAudioProcessor& p)
{
    auto ramp = vesk::test::rampBuffer (2, songSamples);
    const juce::SpinLock::ScopedLockType lock (p.audioLock);
    p.fullMix = std::move (ramp);
    p.songLength = songSamples;
}
} // namespace

TEST (Seek, IsTakenOverAtTheStartOfTheNextBlock)
{
    ZarvelAudioProcessor p;
    p.prepareToPlay (48000.0, blockSize);
    installRamp (p);
    p.playing = true;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.playPosition.load(), blockSize);

    p.seekTo (30000);
    EXPECT_EQ (p.playPosition.load(), 30000) << "the page shows the new place at once";
    p.playPosition = 777; // what a block running during the seek writes back at its end
    p.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 30001.0f) << "the next block plays from the seek";
    EXPECT_EQ (p.playPosition.load(), 30000 + blockSize);
}

TEST (Seek, WhileStoppedMovesThePlace)
{
    ZarvelAudioProcessor p;
    p.prepareToPlay (48000.0, blockSize);
    installRamp (p);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    p.seekTo (1234);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.playPosition.load(), 1234);
    p.playing = true;
    p.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 1235.0f);
}

TEST (Seek, NoSeekIsLostWithTheCallbackOnAnotherThread)
{
    ZarvelAudioProcessor p;
    p.prepareToPlay (48000.0, blockSize);
    installRamp (p);
    p.playing = true;

    // The audio thread notes where every block started (the ramp names the sample); a seek has
    // landed when some block started exactly at its target.
    constexpr int maxBlocks = 1 << 22;
    std::vector<int> starts ((size_t) maxBlocks, -1);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // The audio thread runs freely a little ahead of the latest seek, so seeks keep landing while
    // blocks are being processed, yet a descheduled seeking thread cannot let it run off the end.
    constexpr int runAhead = 64;
    std::atomic<int> allowed { runAhead };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        while (! stop.load() && blocks.load() < maxBlocks)
        {
            if (blocks.load() >= allowed.load())
            {
                std::this_thread::yield();
                continue;
            }
            p.processBlock (buffer, midi);
            starts[(size_t) blocks.load()] = (int) buffer.getSample (0, 0) - 1;
            ++blocks;
        }
    });

    constexpr int seeks = 300;
    std::vector<int> targets;
    for (int i = 0; i < seeks; ++i)
    {
        const int target = (i % 2 == 0 ? 1000 : songSamples / 2) + i * 7;
        targets.push_back (target);
        p.seekTo (target);
        // Two whole blocks after the seek: the first may have started before it.
        const int seen = blocks.load();
        allowed = seen + 2 + runAhead;
        while (blocks.load() < seen + 2 && blocks.load() < maxBlocks)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();
    ASSERT_LT (blocks.load(), maxBlocks);

    const std::set<int> started (starts.begin(), starts.begin() + blocks.load());
    int lost = 0;
    for (int target : targets)
        lost += started.count (target) == 0 ? 1 : 0;
    EXPECT_EQ (lost, 0) << "of " << seeks << " seeks";
}
