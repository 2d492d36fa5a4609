#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zvl
{
/** Waveform-similarity overlap-add time-stretch: changes the length, keeps the pitch. */
struct TimeStretch
{
    /** A new buffer ceil(n x ratio) samples long (at least one channel). A ratio of 0 or less, or a
        source of 3 samples or fewer, gives back a copy. Sources shorter than one window read
        silence past their end. */
    static juce::AudioBuffer<float> stretch (const juce::AudioBuffer<float>& source, double ratio);

    /** The first `length` samples of stretch (source, ratio), computed from only the part of the
        source they depend on; the result is sample for sample the same. */
    static juce::AudioBuffer<float> stretchHead (const juce::AudioBuffer<float>& source, double ratio, int length);
};
} // namespace zvl

namespace zvl
{
/** The render chain's half-time stage: the first half of the material at half speed with the
    pitch kept, in the buffer's own length. */
void applyHalfTime (juce::AudioBuffer<float>& buffer);

/** The render chain's pitch stage: transposed by `semitones`, same length, at least one channel.
    Buffers of 3 samples or fewer are left alone. */
void applyPitchShift (juce::AudioBuffer<float>& buffer, int semitones);
} // namespace zvl
