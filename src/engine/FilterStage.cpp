#include "FilterStage.h"

#include <array>
#include <cmath>

namespace zvl
{
namespace
{
// Below this every design degenerates; no caller asks for it on purpose.
static constexpr double kMinCutoffHz = 1.0;
static constexpr double kMaxCutoffFraction = 0.45;
// Stages run together in one pass; longer series run in passes of this many.
static constexpr int kMaxStagesPerPass = 4;
static constexpr int kBiquadCoefficients = 5;

using SvfType = juce::dsp::StateVariableTPTFilterType;

// Two channels and up to four stages in one loop: the recursions of different channels and
// stages do not wait for each other, so the processor overlaps them.
template <int numStages, int numChannels>
void runSvf (float* const* channels, int numSamples, const SvfDesign* designs) noexcept
{
    SvfState state[numChannels][numStages] {};
    SvfDesign d[numStages];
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

template <int numChannels>
void runSvfStages (float* const* channels, int numSamples, const SvfDesign* designs, int numStages) noexcept
{
    switch (numStages)
    {
        case 1: runSvf<1, numChannels> (channels, numSamples, designs); break;
        case 2: runSvf<2, numChannels> (channels, numSamples, designs); break;
        case 3: runSvf<3, numChannels> (channels, numSamples, designs); break;
        default: runSvf<4, numChannels> (channels, numSamples, designs); break;
    }
}

/** The framework's second-order `IIR::Filter` step: raw coefficients b0, b1, b2, a1, a2. */
template <int numStages>
void runBiquads (float* samples, int numSamples, const std::array<float, kBiquadCoefficients>* c) noexcept
{
    float s0[numStages] {}, s1[numStages] {};
    std::array<float, kBiquadCoefficients> k[numStages];
    for (int s = 0; s < numStages; ++s)
        k[s] = c[s];

    for (int i = 0; i < numSamples; ++i)
    {
        float x = samples[i];
        for (int s = 0; s < numStages; ++s)
        {
            const float out = (k[s][0] * x) + s0[s];
            s0[s] = (k[s][1] * x) - (k[s][3] * out) + s1[s];
            s1[s] = (k[s][2] * x) - (k[s][4] * out);
            x = out;
        }
        samples[i] = x;
    }
}
} // namespace

double limitCutoff (double cutoffHz, double sampleRate)
{
    return std::min (std::max (cutoffHz, kMinCutoffHz), kMaxCutoffFraction * sampleRate);
}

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
    for (size_t first = 0; first < stages.size(); first += kMaxStagesPerPass)
    {
        const int count = (int) std::min (stages.size() - first, (size_t) kMaxStagesPerPass);
        const SvfDesign* designs = stages.begin() + first;
        int ch = 0;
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
    if (numSamples <= 0)
        return;

    // Consecutive second-order designs run together; any other order goes through the framework
    // filter on its own, in its place in the series.
    std::array<std::array<float, kBiquadCoefficients>, kMaxStagesPerPass> run {};
    int runLength = 0;
    auto flush = [&]
    {
        switch (runLength)
        {
            case 1: runBiquads<1> (samples, numSamples, run.data()); break;
            case 2: runBiquads<2> (samples, numSamples, run.data()); break;
            case 3: runBiquads<3> (samples, numSamples, run.data()); break;
            case 4: runBiquads<4> (samples, numSamples, run.data()); break;
            default: break;
        }
        runLength = 0;
    };

    for (const auto& design : designs)
    {
        if (design == nullptr)
            continue;
        if (design->getFilterOrder() != 2)
        {
            flush();
            juce::dsp::IIR::Filter<float> filter (design);
            for (int i = 0; i < numSamples; ++i)
                samples[i] = filter.processSample (samples[i]);
            continue;
        }
        const auto* c = design->getRawCoefficients();
        run[(size_t) runLength++] = { c[0], c[1], c[2], c[3], c[4] };
        if (runLength == kMaxStagesPerPass)
            flush();
    }
    flush();
}
} // namespace zvl
