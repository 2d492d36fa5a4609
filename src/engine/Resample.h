#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zvl
{
/** Reads `input` at `speedRatio` input samples per output sample with a fresh fourth-order Lagrange
    interpolator (five-sample history at zero) and writes `numOutput` samples. Samples past the end
    of the input read as silence, so any output length is safe. An abandoned render (see
    AbandonScope) stops within a piece and leaves the rest of `output` unwritten. */
void lagrangeRead (const float* input, int numInput, double speedRatio, float* output, int numOutput);

/** Whether converting `numSamples` samples between the two rates changes anything: both rates
    above 0, at least 1 Hz apart, and some samples. */
bool needsResampling (double fromRate, double toRate, int numSamples);

/** How many samples `numSamples` samples at `fromRate` become at `toRate`: ceil(n x to / from),
    at least 1; `numSamples` itself when nothing needs converting (see needsResampling). */
int resampledLength (int numSamples, double fromRate, double toRate);

/** The buffer converted from one sample rate to another: ceil(n x to / from) samples (at least 1),
    the same channel count. Rates of 0 or less, rates within 1 Hz of each other and empty buffers
    give back a plain copy. Abandoned (see AbandonScope), it gives back an unfinished buffer, for
    its caller to throw away. */
juce::AudioBuffer<float> resampled (const juce::AudioBuffer<float>& buffer, double fromRate, double toRate);

/** `buffer` becomes what `resampled` gives for it. Each channel's source memory goes back to the
    system as soon as the channel is converted, so the conversion holds the source and the
    converted audio whole together for one channel at most: long audio (twenty minutes of stereo
    is hundreds of megabytes) is not held twice over. `buffer` must own its samples (not refer to
    another's data). */
void resampleInPlace (juce::AudioBuffer<float>& buffer, double fromRate, double toRate);
} // namespace zvl
