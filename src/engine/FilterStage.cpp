#include "FilterStage.h"

namespace zvl
{
namespace
{
// Below this every design degenerates; no caller asks for it on purpose.
static constexpr double kMinCutoffHz = 1.0;
static constexpr double kMaxCutoffFraction = 0.45;
} // namespace

double limitCutoff (double cutoffHz, double sampleRate)
{
    return std::min (std::max (cutoffHz, kMinCutoffHz), kMaxCutoffFraction * sampleRate);
}

void svfStage (juce::AudioBuffer<float>& buffer, juce::dsp::StateVariableTPTFilterType type,
               double sampleRate, double cutoffHz, float resonance)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples <= 0 || numChannels <= 0 || sampleRate <= 0.0)
        return;

    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.setType (type);
    filter.setResonance (resonance);
    // The cutoff is checked against the prepared rate, so it is set only after prepare.
    filter.prepare ({ sampleRate, static_cast<juce::uint32> (numSamples), static_cast<juce::uint32> (numChannels) });
    filter.setCutoffFrequency (static_cast<float> (limitCutoff (cutoffHz, sampleRate)));

    juce::dsp::AudioBlock<float> block (buffer);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void iirStage (float* samples, int numSamples, const juce::dsp::IIR::Coefficients<float>::Ptr& design)
{
    if (design == nullptr || numSamples <= 0)
        return;

    juce::dsp::IIR::Filter<float> filter (design);
    filter.reset();
    for (int i = 0; i < numSamples; ++i)
        samples[i] = filter.processSample (samples[i]);
}
} // namespace zvl
