#pragma once

#include "SharedAudio.h"
#include "StemState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace zvl
{
/** Which installed buffers still hold audio at a rate the device no longer runs at, and at which.

    When the device's rate changes, the installed audio is converted in the background, buffer by
    buffer; until a buffer's turn comes it stays installed as it is, and this table says so. A
    buffer is known by its storage (where its first channel's samples live), which the table
    keeps pinned: so whatever is installed in its place later (a render, a replacement, a new
    song) is storage of its own, holds audio at the device's rate, and is not mistaken for it.

    Its entries are read and changed under the audio lock, the audio thread's try of it included
    (a look costs one pointer comparison). The pins are taken under a `Hold` and let go after it,
    by one owner at a time: the processor while it prepares, then the one conversion it starts. */
class PendingConversions
{
public:
    /** The full mix, each stem's played render and each stem's source. */
    static constexpr int numSlots = 1 + 2 * numStems;
    static constexpr int fullMixSlot() noexcept { return 0; }
    static constexpr int renderedSlot (int stem) noexcept { return 1 + stem; }
    static constexpr int sourceSlot (int stem) noexcept { return 1 + numStems + stem; }

    /** The rate of the audio `buffer` holds when it is the one installed in `slot` still waiting
        for its conversion; 0 when it is at the device's rate. Under the audio lock. */
    double pendingRate (int slot, const juce::AudioBuffer<float>& buffer) const noexcept;
    bool isPending (int slot, const juce::AudioBuffer<float>& buffer) const noexcept
    {
        return pendingRate (slot, buffer) > 0.0;
    }

    /** What `buffer`, installed in `slot`, holds at `deviceRate`: its length once converted, its
        own length when it waits for nothing. Under the audio lock. */
    int lengthAtDeviceRate (int slot, const juce::AudioBuffer<float>& buffer, double deviceRate) const noexcept;

    /** Under a `Hold`: `buffer`, installed in `slot`, holds audio at `rate`, unless that is the
        device's rate (`deviceRate`) already, when it waits for nothing. A slot that waited on
        something else lets go of it (see `releaseLetGo`). Allocates nothing. */
    void markPending (SharedAudio& shared, int slot, const juce::AudioBuffer<float>& buffer, double rate,
                      double deviceRate);

    /** Under a `Hold`: the slot waits for nothing more. */
    void settle (int slot) noexcept;

    /** Under a `Hold`: whether any slot still waits. */
    bool anyPending() const noexcept;

    /** The samples a waiting slot had when it was marked, for its conversion to read after the
        hold: they stay pinned until the slot is let go. Empty for a slot that waits for nothing. */
    const juce::AudioBuffer<float>& pinnedAudio (int slot) const noexcept
    {
        const auto& s = slots[(size_t) slot];
        return s.pins[(size_t) s.current].audio();
    }
    double rateOf (int slot) const noexcept { return slots[(size_t) slot].rate; }

    /** After the hold: lets go of the pins of slots that wait for nothing now, which may free
        storage that was replaced meanwhile. By the pins' one owner (see the class comment). */
    void releaseLetGo();

private:
    struct Slot
    {
        const float* key = nullptr; // audio lock
        double rate = 0.0;          // audio lock
        // The owner's. Two, so that a slot whose buffer was replaced while it waited can pin the
        // new one in the same hold that finds it; the one not current is always free by then.
        std::array<SharedAudio::Pin, 2> pins;
        int current = 0;
    };
    std::array<Slot, numSlots> slots;
};
} // namespace zvl
