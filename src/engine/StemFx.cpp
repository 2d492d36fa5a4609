/*
 * Applies a fixed clean-up to a delivered stem, and the render chain's EQ, in place on the
 * caller's buffer. cleanStem picks the stem's row and runs its highpass, its de-mud and its EQ
 * bands in that order, each designed fresh from the sample rate.
 */
#include "StemFx.h"

#include "EqDesign.h"
#include "FilterStage.h"

#include <array>

namespace zvl
{
namespace
{
// Caps the de-mud amount and scales the highpass rise: at the cap the cutoff reaches 90 + 60 = 150
// Hz.
static constexpr float kMaxDeMud = 1.6f;
static constexpr float kDeMudLowCutHz = 90.0f;
static constexpr float kDeMudLowCutRangeHz = 60.0f;

struct Cleanup
{
    float highpassHz; // 0: no highpass
    float deMudAmount; // 0: no de-mud
    std::vector<StemFx::EqBand> bands;
};

const std::array<Cleanup, 6>& cleanupTable()
{
    using B = StemFx::EqBand;
    // One row per stem index; a highpass or de-mud of 0 skips that stage. Built once, on the first
    // call.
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
    // Empty buffers and empty design lists, such as designBands returns at a rate of 0 or less, do
    // nothing.
    if (numSamples <= 0 || coefficients.empty())
        return;

    iirStages (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples, coefficients);
}

void StemFx::deMud (juce::AudioBuffer<float>& buffer, double sampleRate, float amount)
{
    if (sampleRate <= 0.0 || buffer.getNumSamples() <= 0)
        return;

    // Negative amounts clamp to 0 and return; above 1.6 they act as 1.6.
    const float k = juce::jlimit (0.0f, kMaxDeMud, amount);
    if (k <= 0.0f)
        return;

    // The cutoff climbs with the amount: 0.45 gives 90 + 60 × 0.45 / 1.6 ≈ 106.9 Hz, 1.3 about
    // 138.8 Hz.
    highpass (buffer, sampleRate, kDeMudLowCutHz + kDeMudLowCutRangeHz * k / kMaxDeMud);
    // All three bands always run: the near-flat skip of the user's EQ would drop them for tiny amounts.
    applyEq (buffer, { eq::design ({ EqBand::peak, 300.0f, -4.5f * k, 0.8f }, sampleRate),
                       eq::design ({ EqBand::peak, 520.0f, -2.5f * k, 1.1f }, sampleRate),
                       eq::design ({ EqBand::highShelf, 4500.0f, 3.0f * k, 0.7f }, sampleRate) });
}

std::vector<StemFx::Design> StemFx::designBands (const EqBand* bands, size_t count, double sampleRate)
{
    std::vector<Design> designs;
    if (sampleRate <= 0.0)
        return designs;

    for (size_t i = 0; i < count; ++i)
        if (! eq::isFlat (bands[i].gainDb))
            designs.push_back (eq::design (bands[i], sampleRate));
    return designs;
}

void StemFx::cleanStem (juce::AudioBuffer<float>& buffer, double sampleRate, int stem)
{
    // Denormals stay flushed through every stage of the clean-up.
    const juce::ScopedNoDenormals noDenormals;
    const auto& table = cleanupTable();
    if (buffer.getNumSamples() <= 0 || sampleRate <= 0.0 || stem < 0 || stem >= static_cast<int> (table.size()))
        return;

    const auto& row = table[static_cast<size_t> (stem)];
    if (row.highpassHz > 0.0f)
        highpass (buffer, sampleRate, row.highpassHz);
    if (row.deMudAmount > 0.0f)
        deMud (buffer, sampleRate, row.deMudAmount);
    // De-mud rows list no bands, so this designs nothing and applyEq returns at once.
    applyEq (buffer, designBands (row.bands, sampleRate));
}
} // namespace zvl
