#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <initializer_list>
#include <optional>

namespace zvl
{
/** A filter cutoff moved into the range every design here is valid for: above 0 and at most
    0.45 x the sample rate, so that a cutoff chosen for 44.1 or 48 kHz stays stable (and free of
    framework assertions) at 22.05 or 32 kHz. */
double limitCutoff (double cutoffHz, double sampleRate);

/** The coefficients of one state-variable stage, computed exactly as the framework's
    `juce::dsp::StateVariableTPTFilter<float>` computes them, so both give the same samples. */
struct SvfDesign
{
    juce::dsp::StateVariableTPTFilterType type = juce::dsp::StateVariableTPTFilterType::lowpass;
    float g = 0.0f;
    float h = 0.0f;
    /** g + 1/resonance, the factor the first state is weighed with. */
    float gR2 = 0.0f;

    static SvfDesign of (juce::dsp::StateVariableTPTFilterType type, double sampleRate, double cutoffHz,
                         float resonance = juce::MathConstants<float>::sqrt2 * 0.5f);
};

/** The running state of one state-variable stage on one channel: the framework filter's
    per-sample step, for loops that filter as they go. Starts at zero, as a fresh filter does. */
struct SvfState
{
    float s1 = 0.0f, s2 = 0.0f;

    inline float process (const SvfDesign& d, float x) noexcept
    {
        const float yHP = d.h * (x - s1 * d.gR2 - s2);
        const float yBP = yHP * d.g + s1;
        s1 = yHP * d.g + yBP;
        const float yLP = yBP * d.g + s2;
        s2 = yBP * d.g + yLP;
        return d.type == juce::dsp::StateVariableTPTFilterType::highpass
                   ? yHP
                   : (d.type == juce::dsp::StateVariableTPTFilterType::bandpass ? yBP : yLP);
    }
};

/** One pass of a fresh state-variable filter (12 dB per octave, zero state, one state per channel)
    over every sample of every channel, in place. Does nothing without samples, channels or rate. */
void svfStage (juce::AudioBuffer<float>& buffer, juce::dsp::StateVariableTPTFilterType type,
               double sampleRate, double cutoffHz, float resonance = juce::MathConstants<float>::sqrt2 * 0.5f);

/** Fresh state-variable stages in series over every channel, in place: the same samples as one
    `svfStage` after another, in a single pass over the memory. */
void svfStages (juce::AudioBuffer<float>& buffer, std::initializer_list<SvfDesign> stages);

/** One fresh second-order IIR filter over a single channel, in place. */
void iirStage (float* samples, int numSamples, const juce::dsp::IIR::Coefficients<float>::Ptr& design);

/** One fresh IIR filter over a single channel that is fed a block at a time, in place: the blocks
    come out as one `iirStage` over all of them gives them, so long work can stop between blocks. */
class IirStageRun
{
public:
    explicit IirStageRun (const juce::dsp::IIR::Coefficients<float>::Ptr& design);

    /** Filters the next `numSamples` samples of the channel. */
    void process (float* samples, int numSamples) noexcept;

private:
    static constexpr size_t numCoefficients = 5; // b0, b1, b2, a1, a2
    std::array<float, numCoefficients> coefficients {};
    float s0 = 0.0f, s1 = 0.0f;
    bool secondOrder = false;
    // Designs of another order go through the framework's filter, as in `iirStage`.
    std::optional<juce::dsp::IIR::Filter<float>> other;
};

/** Fresh second-order IIR filters in series over a single channel, in place: the same samples as
    one `iirStage` after another (null designs are skipped), in a single pass over the memory. */
void iirStages (float* samples, int numSamples, const std::vector<juce::dsp::IIR::Coefficients<float>::Ptr>& designs);

/** The same series over each of `numChannels` channels, each from a fresh state. */
void iirStages (float* const* channels, int numChannels, int numSamples,
                const std::vector<juce::dsp::IIR::Coefficients<float>::Ptr>& designs);
} // namespace zvl
