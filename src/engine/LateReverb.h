#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zvl
{
/** The late part of the Reverb effect: the framework's eight-comb, four-allpass reverb
    (`juce::dsp::Reverb`) fully wet (wet level 1, dry 0, width 1, no freeze), prepared fresh for
    one whole buffer, and giving the very same samples. It runs the delay lines with running
    indexes instead of a division per line and sample, which makes it several times faster.
    One or two channels are processed; any other count is left as it is. */
void lateReverb (juce::AudioBuffer<float>& buffer, double sampleRate, float roomSize, float damping);

/** The same reverb of `source` (left as it is), each output sample added into `dest` `offset`
    samples later, as far as `dest` reaches: the samples of `lateReverb` on a copy of `source`
    added in afterwards, without the copy. Any channel count but one or two is added dry. */
void addLateReverb (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& dest, int offset,
                    double sampleRate, float roomSize, float damping);
} // namespace zvl
