#include "StemFx.h"

#include "FilterStage.h"

#include <array>

namespace zvl
{
namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

static constexpr float kFlatBandDb = 0.05f;
static constexpr float kMinBandHz = 20.0f;
static constexpr float kMinBandQ = 0.1f;
// A gain at or below this is treated as silence; the designs themselves floor the factor at
// -300 dB, because a factor of exactly 0 is not a valid peak design.
static constexpr float kSilentBandDb = -100.0f;
static constexpr float kMinGainFactor = 1.0e-15f;

static constexpr float kMaxDeMud = 1.6f;
static constexpr float kDeMudLowCutHz = 90.0f;
static constexpr float kDeMudLowCutRangeHz = 60.0f;

struct Cleanup
{
    float highpassHz; // 0: no highpass
    float deMudAmount; // 0: no de-mud
    std::vector<StemFx::EqBand> bands;
};

StemFx::Design designBand (const StemFx::EqBand& band, double sampleRate)
{
    using EqBand = StemFx::EqBand;
    const float factor = band.gainDb > kSilentBandDb ? juce::Decibels::decibelsToGain (band.gainDb, kSilentBandDb) : 0.0f;
    const float gain = std::max (factor, kMinGainFactor);
    const auto freq = static_cast<float> (limitCutoff (std::max (band.freq, kMinBandHz), sampleRate));
    const float q = std::max (band.q, kMinBandQ);

    switch (band.type)
    {
        case EqBand::lowShelf:  return Coefficients::makeLowShelf (sampleRate, freq, q, gain);
        case EqBand::highShelf: return Coefficients::makeHighShelf (sampleRate, freq, q, gain);
        default:                return Coefficients::makePeakFilter (sampleRate, freq, q, gain);
    }
}

const std::array<Cleanup, 6>& cleanupTable()
{
    using B = StemFx::EqBand;
    static const std::array<Cleanup, 6> table {
        Cleanup { 28.0f, 0.0f, { B { B::peak, 380.0f, -2.0f, 1.0f }, B { B::highShelf, 6000.0f, 2.0f, 0.7f } } },
        Cleanup { 30.0f, 0.0f, { B { B::peak, 220.0f, -2.0f, 0.9f }, B { B::peak, 1100.0f, 1.5f, 0.8f } } },
        Cleanup { 0.0f, 0.45f, {} },
        Cleanup { 0.0f, 0.45f, {} },
        Cleanup { 0.0f, 1.3f, {} },
        Cleanup { 85.0f, 0.0f, { B { B::peak, 260.0f, -2.5f, 0.9f }, B { B::peak, 3500.0f, 1.5f, 0.8f },
                                 B { B::highShelf, 8000.0f, 2.0f, 0.7f } } },
    };
    return table;
}
} // namespace

void StemFx::highpass (juce::AudioBuffer<float>& buffer, double sampleRate, float cutoffHz)
{
    svfStage (buffer, juce::dsp::StateVariableTPTFilterType::highpass, sampleRate, cutoffHz);
}

void StemFx::applyEq (juce::AudioBuffer<float>& buffer, std::vector<Design> coefficients)
{
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0 || coefficients.empty())
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (const auto& design : coefficients)
            iirStage (samples, numSamples, design);
    }
}

void StemFx::deMud (juce::AudioBuffer<float>& buffer, double sampleRate, float amount)
{
    if (sampleRate <= 0.0 || buffer.getNumSamples() <= 0)
        return;

    const float k = juce::jlimit (0.0f, kMaxDeMud, amount);
    if (k <= 0.0f)
        return;

    highpass (buffer, sampleRate, kDeMudLowCutHz + kDeMudLowCutRangeHz * k / kMaxDeMud);
    // All three bands always run: the near-flat skip of the user's EQ would drop them for tiny amounts.
    applyEq (buffer, { designBand ({ EqBand::peak, 300.0f, -4.5f * k, 0.8f }, sampleRate),
                       designBand ({ EqBand::peak, 520.0f, -2.5f * k, 1.1f }, sampleRate),
                       designBand ({ EqBand::highShelf, 4500.0f, 3.0f * k, 0.7f }, sampleRate) });
}

std::vector<StemFx::Design> StemFx::designBands (const std::vector<EqBand>& bands, double sampleRate)
{
    std::vector<Design> designs;
    if (sampleRate <= 0.0)
        return designs;

    for (const auto& band : bands)
        if (std::abs (band.gainDb) >= kFlatBandDb)
            designs.push_back (designBand (band, sampleRate));
    return designs;
}

void StemFx::cleanStem (juce::AudioBuffer<float>& buffer, double sampleRate, int stem)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto& table = cleanupTable();
    if (buffer.getNumSamples() <= 0 || sampleRate <= 0.0 || stem < 0 || stem >= static_cast<int> (table.size()))
        return;

    const auto& row = table[static_cast<size_t> (stem)];
    if (row.highpassHz > 0.0f)
        highpass (buffer, sampleRate, row.highpassHz);
    if (row.deMudAmount > 0.0f)
        deMud (buffer, sampleRate, row.deMudAmount);
    applyEq (buffer, designBands (row.bands, sampleRate));
}
} // namespace zvl
