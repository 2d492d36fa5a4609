// Renders and exports hand the memory they freed back to the system on the worker that ran them.
// What is handed back must only ever be free memory: the installed audio, and audio a reader still
// has pinned after it was replaced, stay as they were.

#include "AppTestSupport.h"
#include "TestSupport.h"

#include "../engine/SignalFixtures.h"

#include <engine/HeapRelease.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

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
/** The bytes of this process that the system holds in memory, as the kernel counts them. */
std::int64_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (std::int64_t) ::sysconf (_SC_PAGESIZE);
}

/** Puts the C heap where a session of large frees leaves it: glibc raises its thresholds to the
    largest block freed so far, after which blocks of a stem's size come from the heap, and what is
    freed stays with the process until it is handed back. Set outright, so that the test does not
    depend on what ran before it in the process. */
void keepFreedBlocksInTheHeap()
{
    constexpr int largestHeapBlock = 32 * 1024 * 1024; // glibc's own ceiling for the threshold
    constexpr int neverTrimOnFree = 1 << 30;
    ASSERT_EQ (mallopt (M_MMAP_THRESHOLD, largestHeapBlock), 1);
    ASSERT_EQ (mallopt (M_TRIM_THRESHOLD, neverTrimOnFree), 1);
}

/** What a trim made now hands back to the system: the memory that was freed and kept. */
std::int64_t keptAfterItWasFreed()
{
    const auto before = residentBytes();
    malloc_trim (0);
    return before - residentBytes();
}
} // namespace

TEST (FreedMemory, WhatARenderOnAWorkerFreedIsHandedBackToTheSystem)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps a heap of its own, which no trim of the C heap reaches";
#endif
    keepFreedBlocksInTheHeap();
    constexpr int renderSeconds = 30;
    constexpr std::int64_t stemBytes = (std::int64_t) rate * renderSeconds * 2 * (std::int64_t) sizeof (float);

    // The measure sees what a worker frees and keeps: stem-sized blocks freed on a worker that
    // does not trim stay with the process until a trim hands them back. A block made after them
    // and kept, as a render keeps its result, holds them apart from the free end of the heap,
    // which only the heap itself ever shrinks.
    std::unique_ptr<char[]> keptResult;
    std::thread ([&keptResult]
    {
        std::vector<juce::AudioBuffer<float>> blocks;
        for (int i = 0; i < 4; ++i)
            blocks.push_back (constantBuffer (2, (int) rate * renderSeconds, 0.1f));
        keptResult = std::make_unique<char[]> (4096);
    }).join();
    const auto keptWithoutATrim = keptAfterItWasFreed();
    keptResult.reset();
    EXPECT_GT (keptWithoutATrim, 3 * stemBytes) << "the heap handed the blocks back on its own";

    // A render with a pitch shift makes and frees several buffers as long as the stem.
    ZarvelAudioProcessor p;
    p.prepareToPlay (rate, 512);
    auto stems = distinctStems();
    stems[2] = constantBuffer (2, (int) rate * renderSeconds, 0.1f);
    installStems (p, stems);
    p.stems[2].pitch = 3;
    keptAfterItWasFreed();

    std::thread ([&] { p.renderStemFx (2); }).join();
    const auto keptAfterTheRender = keptAfterItWasFreed();
    std::cout << "[ heap ] kept after blocks freed without a trim " << keptWithoutATrim / 1024 << " KB, after the render "
              << keptAfterTheRender / 1024 << " KB" << std::endl;
    EXPECT_LT (keptAfterTheRender, stemBytes / 2) << "the render kept what it freed";
    EXPECT_GT (p.renderGeneration[2].load(), 0u) << "the render ran";
}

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
