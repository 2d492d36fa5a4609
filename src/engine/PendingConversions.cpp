/*
 * Records, for each slot, which installed buffer still waits for conversion and at what rate,
 * knowing the buffer by the address of its first channel's samples. markPending sets an entry and
 * pins that storage through SharedAudio, settle clears it, and pendingRate and lengthAtDeviceRate
 * compare the address to answer. releaseLetGo then drops the spare pin, and the current pin of any
 * slot that waits for nothing.
 */
#include "PendingConversions.h"

#include "Resample.h"

namespace zvl
{
namespace
{
const float* storageOf (const juce::AudioBuffer<float>& buffer) noexcept
{
    // An empty buffer gives null, which never matches a key, so it is never pending.
    return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0 ? buffer.getReadPointer (0) : nullptr;
}
} // namespace

double PendingConversions::pendingRate (int slot, const juce::AudioBuffer<float>& buffer) const noexcept
{
    const auto& s = slots[(size_t) slot];
    return s.key != nullptr && s.key == storageOf (buffer) ? s.rate : 0.0;
}

int PendingConversions::lengthAtDeviceRate (int slot, const juce::AudioBuffer<float>& buffer, double deviceRate) const noexcept
{
    const double rate = pendingRate (slot, buffer);
    return rate > 0.0 ? resampledLength (buffer.getNumSamples(), rate, deviceRate) : buffer.getNumSamples();
}

void PendingConversions::markPending (SharedAudio& shared, int slot, const juce::AudioBuffer<float>& buffer,
                                      double rate, double deviceRate)
{
    auto& s = slots[(size_t) slot];
    const auto* key = storageOf (buffer);
    if (key != nullptr && key == s.key)
    {
        // Still waiting from an earlier change: it keeps the rate its samples really have.
        if (! needsResampling (s.rate, deviceRate, buffer.getNumSamples()))
            s.key = nullptr;
        return;
    }

    s.key = nullptr;
    s.rate = 0.0;
    if (key == nullptr || ! needsResampling (rate, deviceRate, buffer.getNumSamples()))
        return;

    // The current pin is replaced only when it is empty; otherwise the other of the two pins takes
    // the new buffer, so the old storage stays pinned until releaseLetGo.
    if (s.pins[(size_t) s.current].audio().getNumSamples() > 0)
        s.current ^= 1;
    shared.pin (s.pins[(size_t) s.current], buffer);
    s.key = key;
    s.rate = rate;
}

void PendingConversions::settle (int slot) noexcept
{
    slots[(size_t) slot].key = nullptr;
}

bool PendingConversions::anyPending() const noexcept
{
    for (const auto& s : slots)
        if (s.key != nullptr)
            return true;
    return false;
}

void PendingConversions::releaseLetGo()
{
    for (auto& s : slots)
    {
        s.pins[(size_t) (s.current ^ 1)].release();
        if (s.key == nullptr)
            s.pins[(size_t) s.current].release();
    }
}
} // namespace zvl
