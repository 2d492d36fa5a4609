/*
 * Runs series of state-variable and second-order IIR stages in place, with the same per-sample
 * arithmetic as the framework filters but with several stages and a pair of channels in one loop.
 * svfStages and iirStages split a series into passes of up to four stages. They run channels two
 * at a time in register lanes and a last odd channel on its own, through templates fixed on the
 * stage count. Every pass starts from zero state. IirStageRun alone keeps its state between calls.
 * An IIR design of another order goes through the framework filter at its own place in the series.
 */
#include "FilterStage.h"

#include "VectorMath.h"

#include <array>
#include <cmath>

namespace zvl
{
namespace
{
// Below this every design degenerates; no caller asks for it on purpose.
static constexpr double kMinCutoffHz = 1.0;
// Keeps the cutoff below half the rate, where tan(pi x cutoff / rate) grows without bound; at 48
// kHz the cap is 21600 Hz.
static constexpr double kMaxCutoffFraction = 0.45;
// Stages run together in one pass; longer series run in passes of this many.
static constexpr int kMaxStagesPerPass = 4;
// One stage's coefficients, in the order the steps below read them: b0, b1, b2, a1, a2.
static constexpr int kBiquadCoefficients = 5;

using SvfType = juce::dsp::StateVariableTPTFilterType;

// Two channels and up to four stages in one loop: the recursions of different channels and
// stages do not wait for each other, so the processor overlaps them.
template <int numStages, int numChannels>
void runSvf (float* const* channels, int numSamples, const SvfDesign* designs) noexcept
{
    if constexpr (numChannels == 2)
    {
        // Both channels run through the same stages in the lanes of one register.
        Float4 g[(size_t) numStages], h[(size_t) numStages], gR2[(size_t) numStages], s1[(size_t) numStages], s2[(size_t) numStages];
        SvfType type[(size_t) numStages];
        for (int s = 0; s < numStages; ++s)
        {
            g[s] = broadcast (designs[s].g);
            h[s] = broadcast (designs[s].h);
            gR2[s] = broadcast (designs[s].gR2);
            s1[s] = broadcast (0.0f);
            s2[s] = broadcast (0.0f);
            type[s] = designs[s].type;
        }

        float* left = channels[0];
        float* right = channels[1];
        for (int i = 0; i < numSamples; ++i)
        {
            Float4 x { left[i], right[i], 0.0f, 0.0f };
            for (int s = 0; s < numStages; ++s)
            {
                // The same update as SvfState::process. Each stage's output is the next stage's
                // input within the same sample, so the series costs one read and one write per
                // sample.
                const Float4 yHP = h[s] * (x - s1[s] * gR2[s] - s2[s]);
                const Float4 yBP = yHP * g[s] + s1[s];
                s1[s] = yHP * g[s] + yBP;
                const Float4 yLP = yBP * g[s] + s2[s];
                s2[s] = yBP * g[s] + yLP;
                // All three outputs are computed because the states need the band and low outputs
                // anyway; the type only picks which one goes on.
                x = type[s] == SvfType::highpass ? yHP : (type[s] == SvfType::bandpass ? yBP : yLP);
            }
            left[i] = x[0];
            right[i] = x[1];
        }
    }
    else
    {
        // The scalar form. The callers here reach it with one channel. It keeps zero-started state
        // per channel and stage and copies the designs locally.
        SvfState state[(size_t) numChannels][(size_t) numStages] {};
        SvfDesign d[(size_t) numStages];
        for (int s = 0; s < numStages; ++s)
            d[s] = designs[s];

        for (int i = 0; i < numSamples; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float x = channels[ch][i];
                for (int s = 0; s < numStages; ++s)
                    x = state[ch][s].process (d[s], x);
                channels[ch][i] = x;
            }
    }
}

template <int numChannels>
void runSvfStages (float* const* channels, int numSamples, const SvfDesign* designs, int numStages) noexcept
{
    // Callers pass 1 to 4 stages per pass, so the default case is the four-stage pass.
    switch (numStages)
    {
        case 1: runSvf<1, numChannels> (channels, numSamples, designs); break;
        case 2: runSvf<2, numChannels> (channels, numSamples, designs); break;
        case 3: runSvf<3, numChannels> (channels, numSamples, designs); break;
        default: runSvf<4, numChannels> (channels, numSamples, designs); break;
    }
}

/** The framework's second-order `IIR::Filter` step over one channel, from the states `state0`
    and `state1` (one of each per stage), which are left as the last sample left them. */
template <int numStages>
void runMonoBiquads (float* samples, int numSamples, const std::array<float, kBiquadCoefficients>* c,
                     float* state0, float* state1) noexcept
{
    // Coefficients and states are copied into locals for the loop and written back at the end, so
    // the next call on the same states continues the signal.
    float s0[(size_t) numStages], s1[(size_t) numStages];
    std::array<float, kBiquadCoefficients> k[(size_t) numStages];
    for (int s = 0; s < numStages; ++s)
    {
        k[s] = c[s];
        s0[s] = state0[s];
        s1[s] = state1[s];
    }

    for (int i = 0; i < numSamples; ++i)
    {
        float x = samples[i];
        for (int s = 0; s < numStages; ++s)
        {
            // Transposed direct form II. Example with b0 = b1 = 0.5 and the rest 0: input 1 gives
            // out 0.5 and s0 = 0.5; the next input 1 gives out 0.5 + 0.5 = 1.
            const float out = (k[s][0] * x) + s0[s];
            s0[s] = (k[s][1] * x) - (k[s][3] * out) + s1[s];
            s1[s] = (k[s][2] * x) - (k[s][4] * out);
            x = out;
        }
        samples[i] = x;
    }

    for (int s = 0; s < numStages; ++s)
    {
        state0[s] = s0[s];
        state1[s] = s1[s];
    }
}

/** The framework's second-order `IIR::Filter` step: raw coefficients b0, b1, b2, a1, a2. Two
    channels run in the lanes of one register, like the state-variable stages. */
template <int numStages, int numChannels>
void runBiquads (float* const* channels, int numSamples, const std::array<float, kBiquadCoefficients>* c) noexcept
{
    if constexpr (numChannels == 2)
    {
        // Fresh per call: both states start at zero in every lane.
        Float4 k[(size_t) numStages][kBiquadCoefficients], s0[(size_t) numStages], s1[(size_t) numStages];
        for (int s = 0; s < numStages; ++s)
        {
            for (int j = 0; j < kBiquadCoefficients; ++j)
                k[s][j] = broadcast (c[s][(size_t) j]);
            s0[s] = broadcast (0.0f);
            s1[s] = broadcast (0.0f);
        }

        float* left = channels[0];
        float* right = channels[1];
        for (int i = 0; i < numSamples; ++i)
        {
            Float4 x { left[i], right[i], 0.0f, 0.0f };
            for (int s = 0; s < numStages; ++s)
            {
                const Float4 out = (k[s][0] * x) + s0[s];
                s0[s] = (k[s][1] * x) - (k[s][3] * out) + s1[s];
                s1[s] = (k[s][2] * x) - (k[s][4] * out);
                x = out;
            }
            left[i] = x[0];
            right[i] = x[1];
        }
    }
    else
    {
        // A single channel uses the mono step on zero states that are dropped afterwards.
        float s0[(size_t) numStages] {}, s1[(size_t) numStages] {};
        runMonoBiquads<numStages> (channels[0], numSamples, c, s0, s1);
    }
}

template <int numChannels>
void runBiquadStages (float* const* channels, int numSamples, const std::array<float, kBiquadCoefficients>* c, int numStages) noexcept
{
    switch (numStages)
    {
        case 1: runBiquads<1, numChannels> (channels, numSamples, c); break;
        case 2: runBiquads<2, numChannels> (channels, numSamples, c); break;
        case 3: runBiquads<3, numChannels> (channels, numSamples, c); break;
        case 4: runBiquads<4, numChannels> (channels, numSamples, c); break;
        // A count of 0 does nothing. This is what makes flush() with no stages pending a no-op.
        default: break;
    }
}
} // namespace

double limitCutoff (double cutoffHz, double sampleRate)
{
    // Example at 48 kHz: 30000 Hz becomes min(30000, 21600) = 21600, and 0.5 Hz is raised to 1 Hz.
    return std::min (std::max (cutoffHz, kMinCutoffHz), kMaxCutoffFraction * sampleRate);
}

// Example with a cutoff of a quarter of the rate and the default resonance of sqrt2/2: g =
// tan(pi/4) = 1, r2 = 1.414, h = 1/(1 + 1.414 + 1) = 0.293, gR2 = 2.414.
SvfDesign SvfDesign::of (juce::dsp::StateVariableTPTFilterType type, double sampleRate, double cutoffHz, float resonance)
{
    // The framework keeps the cutoff as a float and designs in double from it.
    const auto cutoff = static_cast<float> (limitCutoff (cutoffHz, sampleRate));
    SvfDesign d;
    d.type = type;
    d.g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate));
    const auto r2 = static_cast<float> (1.0 / resonance);
    d.h = static_cast<float> (1.0 / (1.0 + r2 * d.g + d.g * d.g));
    d.gR2 = d.g + r2;
    return d;
}

void svfStage (juce::AudioBuffer<float>& buffer, juce::dsp::StateVariableTPTFilterType type,
               double sampleRate, double cutoffHz, float resonance)
{
    // The rate is checked here because SvfDesign::of divides by it; svfStages gets designs that
    // are already made.
    if (sampleRate <= 0.0)
        return;
    svfStages (buffer, { SvfDesign::of (type, sampleRate, cutoffHz, resonance) });
}

void svfStages (juce::AudioBuffer<float>& buffer, std::initializer_list<SvfDesign> stages)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples <= 0 || numChannels <= 0 || stages.size() == 0)
        return;

    auto* const* channels = buffer.getArrayOfWritePointers();
    // Six stages run as a pass of 4 and then a pass of 2. The second pass reads what the first
    // wrote, so the result equals the stages one after another, each from zero state.
    for (size_t first = 0; first < stages.size(); first += kMaxStagesPerPass)
    {
        const int count = (int) std::min (stages.size() - first, (size_t) kMaxStagesPerPass);
        const SvfDesign* designs = stages.begin() + first;
        int ch = 0;
        // Channels go in pairs; with three channels, 0 and 1 share a loop and channel 2 runs
        // alone.
        for (; ch + 2 <= numChannels; ch += 2)
            runSvfStages<2> (channels + ch, numSamples, designs, count);
        if (ch < numChannels)
            runSvfStages<1> (channels + ch, numSamples, designs, count);
    }
}

void iirStage (float* samples, int numSamples, const juce::dsp::IIR::Coefficients<float>::Ptr& design)
{
    iirStages (samples, numSamples, { design });
}

void iirStages (float* samples, int numSamples, const std::vector<juce::dsp::IIR::Coefficients<float>::Ptr>& designs)
{
    // A one-entry pointer array, so the mono overload shares the multichannel path.
    float* channels[1] { samples };
    iirStages (channels, 1, numSamples, designs);
}

void iirStages (float* const* channels, int numChannels, int numSamples,
                const std::vector<juce::dsp::IIR::Coefficients<float>::Ptr>& designs)
{
    if (numSamples <= 0 || numChannels <= 0)
        return;

    // Consecutive second-order designs run together; any other order goes through the framework
    // filter on its own, in its place in the series.
    std::array<std::array<float, kBiquadCoefficients>, kMaxStagesPerPass> run {};
    // The number of second-order stages collected in run and not yet applied.
    int runLength = 0;
    // Applies the collected stages to every channel, then empties run.
    auto flush = [&]
    {
        int ch = 0;
        for (; ch + 2 <= numChannels; ch += 2)
            runBiquadStages<2> (channels + ch, numSamples, run.data(), runLength);
        if (ch < numChannels)
            runBiquadStages<1> (channels + ch, numSamples, run.data(), runLength);
        runLength = 0;
    };

    for (const auto& design : designs)
    {
        if (design == nullptr)
            continue;
        if (design->getFilterOrder() != 2)
        {
            // Stages collected before this design are applied first, so the series keeps its
            // order.
            flush();
            for (int ch = 0; ch < numChannels; ++ch)
            {
                // A new filter per channel, so no channel inherits another's state.
                juce::dsp::IIR::Filter<float> filter (design);
                float* samples = channels[ch];
                for (int i = 0; i < numSamples; ++i)
                    samples[i] = filter.processSample (samples[i]);
            }
            continue;
        }
        const auto* c = design->getRawCoefficients();
        run[(size_t) runLength++] = { c[0], c[1], c[2], c[3], c[4] };
        // run holds four stages, so a full run is applied before the next is added.
        if (runLength == kMaxStagesPerPass)
            flush();
    }
    // Applies whatever is left at the end, possibly nothing.
    flush();
}

IirStageRun::IirStageRun (const juce::dsp::IIR::Coefficients<float>::Ptr& design)
{
    // A null design leaves secondOrder false and other empty, so process leaves samples unchanged.
    if (design == nullptr)
        return;
    if (design->getFilterOrder() != 2)
    {
        other.emplace (design);
        return;
    }
    const auto* c = design->getRawCoefficients();
    coefficients = { c[0], c[1], c[2], c[3], c[4] };
    secondOrder = true;
}

void IirStageRun::process (float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    if (secondOrder)
        runMonoBiquads<1> (samples, numSamples, &coefficients, &s0, &s1);
    else if (other.has_value())
        for (int i = 0; i < numSamples; ++i)
            samples[i] = other->processSample (samples[i]);
}
} // namespace zvl
