/*
 * Turns an EQ band's settings into IIR coefficient designs. A band index picks its shape and Q
 * (low shelf, two peaks, high shelf), stemBand pairs that with a frequency and gain, and design
 * builds the coefficients. designStemBand returns null for a flat gain, and design returns null
 * for a non-positive sample rate.
 */
#include "EqDesign.h"

#include "FilterStage.h"

#include <array>

namespace zvl::eq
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

static constexpr float kShelfQ = 0.7f;
static constexpr float kPeakQ = 1.0f;
constexpr std::array<BandShape, numEqBands> kBandShapes { { { StemFx::EqBand::lowShelf, kShelfQ },
                                                            { StemFx::EqBand::peak, kPeakQ },
                                                            { StemFx::EqBand::peak, kPeakQ },
                                                            { StemFx::EqBand::highShelf, kShelfQ } } };
} // namespace

BandShape bandShape (int band)
{
    // An out-of-range index is clamped rather than rejected: -1 gives the low shelf, 7 the high
    // shelf.
    return kBandShapes[(size_t) juce::jlimit (0, numEqBands - 1, band)];
}

StemFx::EqBand stemBand (int band, float freq, float gainDb)
{
    const auto shape = bandShape (band);
    return { shape.type, freq, gainDb, shape.q };
}

bool isFlat (float gainDb)
{
    // The comparison is strict, so exactly 0.05 dB still counts as a cut or boost.
    return std::abs (gainDb) < kFlatBandDb;
}

StemFx::Design design (const StemFx::EqBand& band, double sampleRate)
{
    if (sampleRate <= 0.0)
        return nullptr;

    using EqBand = StemFx::EqBand;
    // For example, -6 dB gives a factor of about 0.501, while -100 dB or lower gives 0 before the
    // floor below.
    const float factor = band.gainDb > kSilentBandDb ? juce::Decibels::decibelsToGain (band.gainDb, kSilentBandDb) : 0.0f;
    const float gain = std::max (factor, kMinGainFactor);
    const auto freq = static_cast<float> (limitCutoff (std::max (band.freq, kMinBandHz), sampleRate));
    const float q = std::max (band.q, kMinBandQ);

    switch (band.type)
    {
        case EqBand::lowShelf:  return Coefficients::makeLowShelf (sampleRate, freq, q, gain);
        case EqBand::highShelf: return Coefficients::makeHighShelf (sampleRate, freq, q, gain);
        // Peak bands and any other type get a peak design.
        default:                return Coefficients::makePeakFilter (sampleRate, freq, q, gain);
    }
}

StemFx::Design designStemBand (int band, float freq, float gainDb, double sampleRate)
{
    // A flat band yields null before the sample rate is even checked.
    if (isFlat (gainDb))
        return nullptr;
    return design (stemBand (band, freq, gainDb), sampleRate);
}
} // namespace zvl::eq
