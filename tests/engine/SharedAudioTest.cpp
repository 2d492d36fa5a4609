#include <engine/SharedAudio.h>
#include <gtest/gtest.h>

#include <HeapCounter.h>

#include <atomic>
#include <thread>

namespace
{
juce::AudioBuffer<float> filled (int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);
    return buffer;
}

bool allEqual (const juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int k = 0; k < buffer.getNumSamples(); ++k)
            if (buffer.getSample (ch, k) != value)
                return false;
    return true;
}

/** A shared buffer as the processor keeps one: a member behind a spin lock. */
struct SharedSlot
{
    juce::SpinLock lock;
    zvl::SharedAudio shared { lock };
    juce::AudioBuffer<float> member;

    /** Swaps `fresh` in under the lock and retires what it replaced after. */
    void install (juce::AudioBuffer<float> fresh)
    {
        {
            const zvl::SharedAudio::Hold hold (shared);
            std::swap (member, fresh);
        }
        shared.retire (fresh);
    }
};
} // namespace

TEST (SharedAudio, ReplacedStorageIsFreedWhenItsLastPinGoesAndNotBefore)
{
    // pins held when the buffer is replaced; which of the release steps must free the storage
    for (const int pins : { 0, 1, 2 })
    {
        SCOPED_TRACE (pins);
        SharedSlot slot;
        slot.install (filled (4096, 0.5f));

        std::array<zvl::SharedAudio::Pin, 2> held;
        {
            const zvl::SharedAudio::Hold hold (slot.shared);
            for (int i = 0; i < pins; ++i)
                slot.shared.pin (held[(size_t) i], slot.member);
        }

#if VESK_HEAP_COUNTER
        vesk::bench::startCountingAllocations();
#endif
        slot.install (filled (4096, -1.0f));
#if VESK_HEAP_COUNTER
        const auto atInstall = vesk::bench::stopCountingAllocations();
        // Unpinned, the installer frees it; pinned, nothing of it goes yet.
        if (pins == 0)
            EXPECT_GE (atInstall.releases, 1);
        else
            EXPECT_EQ (atInstall.releases, 0);
#endif

        for (int i = 0; i < pins; ++i)
        {
            // Still the old samples, whole, for every pin that remains.
            EXPECT_TRUE (allEqual (held[(size_t) i].audio(), 0.5f));
            EXPECT_EQ (held[(size_t) i].audio().getNumSamples(), 4096);

#if VESK_HEAP_COUNTER
            vesk::bench::startCountingAllocations();
#endif
            held[(size_t) i].release();
#if VESK_HEAP_COUNTER
            const auto atRelease = vesk::bench::stopCountingAllocations();
            if (i + 1 < pins)
                EXPECT_EQ (atRelease.releases, 0) << "freed while still pinned";
            else
                EXPECT_GE (atRelease.releases, 1) << "kept after its last pin";
#endif
            EXPECT_EQ (held[(size_t) i].audio().getNumSamples(), 0);
        }

        EXPECT_TRUE (allEqual (slot.member, -1.0f));
    }
}

TEST (SharedAudio, NothingToPinGivesAnEmptyViewAndEmptyBuffersRetireQuietly)
{
    SharedSlot slot;
    zvl::SharedAudio::Pin pin;
    {
        const zvl::SharedAudio::Hold hold (slot.shared);
        slot.shared.pin (pin, slot.member);
    }
    EXPECT_EQ (pin.audio().getNumSamples(), 0);
    EXPECT_EQ (pin.audio().getNumChannels(), 0);

    juce::AudioBuffer<float> channelsWithoutSamples (2, 0);
    slot.shared.retire (channelsWithoutSamples);
    EXPECT_EQ (channelsWithoutSamples.getNumChannels(), 0);
    pin.release();
    pin.release(); // twice is harmless
}

TEST (SharedAudio, AReaderNeverSeesABufferReplacedWhileItCopies)
{
    // The writer installs buffer after buffer, each filled with its own number; the reader pins
    // and copies as fast as it can. A copy mixing two numbers, or reading freed storage (which a
    // sanitized run reports), would be the fault.
    SharedSlot slot;
    slot.install (filled (65536, 0.0f));
    constexpr int installs = 400;
    std::atomic<bool> writing { true };
    std::atomic<int> copies { 0 }, torn { 0 };

    std::thread reader ([&]
    {
        juce::AudioBuffer<float> copy;
        while (writing || copies == 0)
        {
            zvl::SharedAudio::Pin pin;
            {
                const zvl::SharedAudio::Hold hold (slot.shared);
                slot.shared.pin (pin, slot.member);
            }
            copy.makeCopyOf (pin.audio());
            pin.release();
            if (! allEqual (copy, copy.getSample (0, 0)))
                ++torn;
            ++copies;
        }
    });

    for (int i = 1; i <= installs; ++i)
        slot.install (filled (65536, (float) i));
    writing = false;
    reader.join();

    EXPECT_GT (copies.load(), 0);
    EXPECT_EQ (torn.load(), 0);
    EXPECT_TRUE (allEqual (slot.member, (float) installs));
}
