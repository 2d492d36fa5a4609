#pragma once

#include "RenderMemory.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zvl
{
/** Which buffer a stem's source was when a render or a transcription copied it. Installing new
    audio gives the source new storage, so a different identity at the swap means the work was
    done on audio that is no longer the stem's. */
struct SourceIdentity
{
    const float* data = nullptr;
    int length = 0;

    static SourceIdentity of (const juce::AudioBuffer<float>& source)
    {
        return { source.getNumChannels() > 0 ? source.getReadPointer (0) : nullptr, source.getNumSamples() };
    }

    bool operator== (const SourceIdentity& other) const { return data == other.data && length == other.length; }
    bool operator!= (const SourceIdentity& other) const { return ! (*this == other); }
};

/** Sizes `dest` like `source` (read under `lock`) and touches every page of it, so that a later
    `dest.makeCopyOf (source, true)` under the lock only copies: the audio thread, which only tries
    the lock, then loses as little time as possible. */
inline void reserveCopyOf (juce::SpinLock& lock, const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& dest)
{
    int channels = 0, samples = 0;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        channels = source.getNumChannels();
        samples = source.getNumSamples();
    }
    if (dest.getNumChannels() != channels || dest.getNumSamples() != samples)
        dest = renderBuffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::clear (dest.getWritePointer (ch), samples);
}
} // namespace zvl
