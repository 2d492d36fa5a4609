#pragma once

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
} // namespace zvl
