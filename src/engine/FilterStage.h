#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace zvl
{
/** A filter cutoff moved into the range every design here is valid for: above 0 and at most
    0.45 x the sample rate, so that a cutoff chosen for 44.1 or 48 kHz stays stable (and free of
    framework assertions) at 22.05 or 32 kHz. */
double limitCutoff (double cutoffHz, double sampleRate);

/** One pass of a fresh state-variable filter (12 dB per octave, zero state, one state per channel)
    over every sample of every channel, in place. Does nothing without samples, channels or rate. */
void svfStage (juce::AudioBuffer<float>& buffer, juce::dsp::StateVariableTPTFilterType type,
               double sampleRate, double cutoffHz, float resonance = juce::MathConstants<float>::sqrt2 * 0.5f);

/** One fresh second-order IIR filter over a single channel, in place. */
void iirStage (float* samples, int numSamples, const juce::dsp::IIR::Coefficients<float>::Ptr& design);
} // namespace zvl
