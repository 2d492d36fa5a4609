// The one band-design table that the render and the EQ editor's curve share.

#include <engine/EqDesign.h>
#include <engine/RenderChain.h>
#include <gtest/gtest.h>

namespace
{
constexpr double kRate = 48000.0;
using Band = zvl::StemFx::EqBand;

// Two null designs count as equal, but a null and a non-null do not. Otherwise the coefficient
// arrays must match exactly.
bool sameCoefficients (const zvl::StemFx::Design& a, const zvl::StemFx::Design& b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return a->coefficients == b->coefficients;
}
} // namespace

TEST (EqDesign, BandShapesAreTheFourBandEq)
{
    struct Case
    {
        int band, type;
        float q;
    };
    // Out-of-range band numbers take the nearest edge shape: -1 takes band 0's low shelf and 9
    // takes band 3's high shelf.
    for (const auto& c : { Case { 0, Band::lowShelf, 0.7f }, Case { 1, Band::peak, 1.0f }, Case { 2, Band::peak, 1.0f },
                           Case { 3, Band::highShelf, 0.7f }, Case { -1, Band::lowShelf, 0.7f }, Case { 9, Band::highShelf, 0.7f } })
    {
        const auto shape = zvl::eq::bandShape (c.band);
        EXPECT_EQ (shape.type, c.type) << c.band;
        EXPECT_FLOAT_EQ (shape.q, c.q) << c.band;
    }
}

TEST (EqDesign, EachBandIsDesignedAsTheRenderDesignsIt)
{
    // What the curve draws for a band is exactly the filter the render runs for it.
    zvl::StemState stem;
    stem.fxOn[zvl::fxEq] = true;
    // Band 1's -0.04 dB is treated as flat. Band 2's 30 kHz is above 0.45 x 48 kHz, and band 3's 5
    // Hz is below 20 Hz, so both paths must apply the same limits.
    const std::array<std::pair<float, float>, zvl::numEqBands> bands { { { 90.0f, 3.0f }, { 400.0f, -0.04f },
                                                                         { 30000.0f, 6.0f }, { 5.0f, -7.5f } } };
    for (size_t b = 0; b < bands.size(); ++b)
    {
        stem.eqBands[b].freq = bands[b].first;
        stem.eqBands[b].gainDb = bands[b].second;
    }
    // Goes through the stem's render settings, which is the path the render takes.
    const auto rendered = zvl::StemFx::designBands (zvl::StemRenderSettings::of (stem).eq, kRate);

    std::vector<zvl::StemFx::Design> drawn;
    for (int b = 0; b < zvl::numEqBands; ++b)
        if (auto design = zvl::eq::designStemBand (b, bands[(size_t) b].first, bands[(size_t) b].second, kRate))
            drawn.push_back (design);

    ASSERT_EQ (drawn.size(), 3u) << "band 1 is within 0.05 dB of flat";
    ASSERT_EQ (rendered.size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i)
        EXPECT_TRUE (sameCoefficients (rendered[i], drawn[i])) << i;
}

TEST (EqDesign, LimitsFrequencyQAndGain)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    // 30 kHz is designed at 0.45 x the rate, 5 Hz at 20 Hz, a Q below 0.1 at 0.1.
    EXPECT_TRUE (sameCoefficients (zvl::eq::designStemBand (2, 30000.0f, 6.0f, kRate),
                                   Coefficients::makePeakFilter (kRate, 21600.0f, 1.0f, juce::Decibels::decibelsToGain (6.0f))));
    EXPECT_TRUE (sameCoefficients (zvl::eq::designStemBand (0, 5.0f, -6.0f, kRate),
                                   Coefficients::makeLowShelf (kRate, 20.0f, 0.7f, juce::Decibels::decibelsToGain (-6.0f))));
    EXPECT_TRUE (sameCoefficients (zvl::eq::design ({ Band::peak, 1000.0f, 3.0f, 0.01f }, kRate),
                                   Coefficients::makePeakFilter (kRate, 1000.0f, 0.1f, juce::Decibels::decibelsToGain (3.0f))));

    // Gains under 0.05 dB in magnitude count as flat.
    EXPECT_TRUE (zvl::eq::isFlat (0.049f));
    EXPECT_TRUE (zvl::eq::isFlat (-0.049f));
    EXPECT_FALSE (zvl::eq::isFlat (0.05f));
    EXPECT_EQ (zvl::eq::designStemBand (1, 1000.0f, 0.0f, kRate), nullptr);
    // A zero sample rate gives no design.
    EXPECT_EQ (zvl::eq::designStemBand (1, 1000.0f, 6.0f, 0.0), nullptr);

    // At -100 dB or below the band is silence, floored where the design stays valid.
    const auto silent = zvl::eq::designStemBand (1, 1000.0f, -120.0f, kRate);
    ASSERT_NE (silent, nullptr);
    // The requested -120 dB must actually reach a magnitude under 1e-6 at the centre frequency.
    EXPECT_LT (silent->getMagnitudeForFrequency (1000.0, kRate), 1.0e-6);
}
