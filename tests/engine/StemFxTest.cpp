/*
 * Tests the StemFx band design, EQ application, per-stem cleanup and de-mud in two ways. One
 * measures the steady-state gain a sine receives and compares it with the requested dB. The other
 * runs the same noise through reference chains built from JUCE filters and requires near-identical
 * output. Those chains apply a state-variable highpass, then IIR biquads in series on each
 * channel. This fixes every cutoff, gain, Q and their order.
 */
#include "SignalFixtures.h"

#include <engine/StemFx.h>
#include <gtest/gtest.h>

#include <functional>

using namespace vesk::test;
using Band = zvl::StemFx::EqBand;

namespace
{
constexpr double kRate = 48000.0;

/** Gain in dB that the designs give a steady sine of `freq` (measured after the transient). */
double measuredGainDb (const std::vector<zvl::StemFx::Design>& designs, double freq, double sampleRate)
{
    // One second of mono sine. RMS is taken over the second half only (samples 24000 to 47999 at
    // 48 kHz), so the filters' start-up transient is left out.
    auto buffer = sine (freq, sampleRate, (int) sampleRate, 1);
    const double before = rms (buffer, 0, (int) sampleRate / 2, (int) sampleRate / 2);
    zvl::StemFx::applyEq (buffer, designs);
    return juce::Decibels::gainToDecibels (rms (buffer, 0, (int) sampleRate / 2, (int) sampleRate / 2) / before);
}
} // namespace

TEST (StemEq, MeasuredResponseMatchesTheDesign)
{
    // At its centre a peak band gives its full gain; far below a high shelf nothing, far above
    // the full gain; the reverse for a low shelf.
    struct Case
    {
        Band band;
        double probeHz;
        double expectedDb;
    };
    for (const auto& c : { Case { { Band::peak, 1000.0f, 6.0f, 1.0f }, 1000.0, 6.0 },
                           Case { { Band::peak, 1000.0f, -9.0f, 1.0f }, 1000.0, -9.0 },
                           Case { { Band::peak, 1000.0f, 6.0f, 1.0f }, 60.0, 0.0 },
                           Case { { Band::highShelf, 2000.0f, 4.0f, 0.7f }, 15000.0, 4.0 },
                           Case { { Band::highShelf, 2000.0f, 4.0f, 0.7f }, 80.0, 0.0 },
                           Case { { Band::lowShelf, 200.0f, -5.0f, 0.7f }, 30.0, -5.0 },
                           Case { { Band::lowShelf, 200.0f, -5.0f, 0.7f }, 8000.0, 0.0 } })
    {
        const auto designs = zvl::StemFx::designBands ({ c.band }, kRate);
        ASSERT_EQ (designs.size(), 1u);
        // The 0.25 dB tolerance is checked against the ideal response. The 0.05 dB check below
        // compares against the design's own magnitude, which shows applyEq applies the design
        // unchanged.
        EXPECT_NEAR (measuredGainDb (designs, c.probeHz, kRate), c.expectedDb, 0.25)
            << c.band.type << " " << c.band.freq << " Hz at " << c.probeHz;
        EXPECT_NEAR (measuredGainDb (designs, c.probeHz, kRate),
                     juce::Decibels::gainToDecibels (designs[0]->getMagnitudeForFrequency (c.probeHz, kRate)), 0.05);
    }
}

TEST (StemEq, FlatBandsAreLeftOutAndFrequenciesLimited)
{
    // All four gains lie within 0.05 dB of zero, so none of them is designed and the list comes
    // back empty.
    EXPECT_TRUE (zvl::StemFx::designBands ({ { Band::lowShelf, 90, 0.04f, 0.7f }, { Band::peak, 400, -0.04f, 1 },
                                             { Band::peak, 2500, 0.0f, 1 }, { Band::highShelf, 9000, 0.049f, 0.7f } },
                                           kRate)
                     .empty());

    // A band above the limit is designed at 0.45 x the rate: the same design as one asked for there.
    const auto high = zvl::StemFx::designBands ({ { Band::peak, 30000.0f, 6.0f, 1.0f } }, kRate);
    // 0.45 × 48000 = 21600 Hz, the frequency a 30000 Hz request is expected to be moved to.
    const auto atLimit = zvl::StemFx::designBands ({ { Band::peak, 21600.0f, 6.0f, 1.0f } }, kRate);
    ASSERT_EQ (high.size(), 1u);
    EXPECT_EQ (high[0]->coefficients, atLimit[0]->coefficients);

    // A silent band and a tiny Q still give stable, finite designs.
    const auto extreme = zvl::StemFx::designBands ({ { Band::peak, 1000.0f, -200.0f, 0.0f } }, kRate);
    ASSERT_EQ (extreme.size(), 1u);
    auto buffer = noise (4800);
    zvl::StemFx::applyEq (buffer, extreme);
    EXPECT_TRUE (allFinite (buffer));
}

TEST (StemEq, EmptyListLeavesTheBufferAndChannelsStayIndependent)
{
    auto buffer = noise (4800);
    const juce::AudioBuffer<float> before (buffer);
    zvl::StemFx::applyEq (buffer, {});
    EXPECT_TRUE (identical (buffer, before));

    auto twin = sine (300.0, kRate, 4800, 2);
    zvl::StemFx::applyEq (twin, zvl::StemFx::designBands ({ { Band::peak, 300, 6, 1 } }, kRate));
    // Both channels start with the same sine. They stay bit-identical only if each channel is
    // filtered from its own fresh state and does not carry on from the other channel's state.
    EXPECT_EQ (std::memcmp (twin.getReadPointer (0), twin.getReadPointer (1), sizeof (float) * 4800), 0);
}

TEST (StemCleanup, OutOfRangeStemOrEmptyBufferIsUntouched)
{
    auto buffer = noise (4800);
    const juce::AudioBuffer<float> before (buffer);
    for (int stem : { -1, 6 })
    {
        // Stem indices outside 0 to 5, and a rate of 0 below, must each leave the buffer exactly
        // as it was.
        zvl::StemFx::cleanStem (buffer, kRate, stem);
        EXPECT_TRUE (identical (buffer, before));
    }
    zvl::StemFx::cleanStem (buffer, 0.0, 0);
    EXPECT_TRUE (identical (buffer, before));

    juce::AudioBuffer<float> empty (2, 0);
    zvl::StemFx::cleanStem (empty, kRate, 0);
    EXPECT_EQ (empty.getNumSamples(), 0);
}

TEST (StemCleanup, EveryStemIsCleanedAndStaysStableAtLowRates)
{
    for (double rate : { 11025.0, 22050.0, 32000.0, 48000.0 })
        for (int stem = 0; stem < 6; ++stem)
        {
            // At 11025 Hz the Nyquist frequency is 5512.5 Hz, below the 6000 Hz and 8000 Hz
            // shelves of some stems. The peak limit of 4.0, against a noise peak of 0.5, catches
            // designs that turn unstable there.
            auto buffer = noise ((int) rate);
            const juce::AudioBuffer<float> before (buffer);
            zvl::StemFx::cleanStem (buffer, rate, stem);
            EXPECT_FALSE (identical (buffer, before)) << stem;
            EXPECT_TRUE (allFinite (buffer));
            EXPECT_LT (buffer.getMagnitude (0, buffer.getNumSamples()), 4.0f) << "stem " << stem << " at " << rate;
        }
}

TEST (StemCleanup, DrumsLoseRumbleBelowTheirHighpass)
{
    auto rumble = sine (8.0, kRate, (int) kRate, 1);
    zvl::StemFx::cleanStem (rumble, kRate, 0);
    // The input RMS is 0.5 × 0.707 ≈ 0.354. The limit of 0.2 of that (about 0.071) requires
    // roughly 14 dB of attenuation at 8 Hz.
    EXPECT_LT (rms (rumble, 0, 24000, 24000), 0.5 * 0.707 * 0.2);
}

TEST (DeMud, ZeroDoesNothingAndTheAmountIsCapped)
{
    auto buffer = noise (9600);
    const juce::AudioBuffer<float> before (buffer);
    zvl::StemFx::deMud (buffer, kRate, 0.0f);
    EXPECT_TRUE (identical (buffer, before));

    auto capped = noise (9600), atMax = noise (9600);
    zvl::StemFx::deMud (capped, kRate, 2.0f);
    // An amount of 2.0 must be capped to 1.6 and give exactly the same output as 1.6.
    zvl::StemFx::deMud (atMax, kRate, 1.6f);
    EXPECT_TRUE (identical (capped, atMax));

    // -7.2 dB at 300 Hz at the cap, combined with the neighbouring 520 Hz cut and the highpass.
    auto mud = sine (300.0, kRate, (int) kRate, 1);
    zvl::StemFx::deMud (mud, kRate, 1.6f);
    // 0.5 / √2 is the RMS of the amplitude-0.5 input, and -4.5 × 1.6 = -7.2 dB is the 300 Hz
    // band's gain at the cap.
    EXPECT_LT (juce::Decibels::gainToDecibels (rms (mud, 0, 24000, 24000) / (0.5 / std::sqrt (2.0))), -7.0);
}

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

/** A fresh 12 dB per octave highpass of the framework over every channel. */
void modelHighpass (juce::AudioBuffer<float>& buffer, double rate, float cutoff)
{
    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    // The whole buffer is prepared as one block. Because a new filter is built on each call, no
    // state carries over from earlier buffers.
    filter.prepare ({ rate, (juce::uint32) buffer.getNumSamples(), (juce::uint32) buffer.getNumChannels() });
    filter.setCutoffFrequency (cutoff);
    juce::dsp::AudioBlock<float> block (buffer);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void modelChain (juce::AudioBuffer<float>& buffer, const std::vector<Coefficients::Ptr>& designs)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (const auto& design : designs)
        {
            // A new filter is built for each channel and design, so every channel starts from
            // silence. The designs run in series: all of a channel's samples go through the first,
            // then the second.
            juce::dsp::IIR::Filter<float> filter (design);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, filter.processSample (buffer.getSample (ch, i)));
        }
}

// Converts dB to linear gain, e.g. -2 dB ≈ 0.794 and 1.5 dB ≈ 1.189.
float factor (double db) { return (float) std::pow (10.0, db / 20.0); }

void modelDeMud (juce::AudioBuffer<float>& buffer, double rate, double k)
{
    // The cutoff rises from 90 Hz at k = 0 to 150 Hz at k = 1.6 (106.875 Hz at 0.45). The bands
    // scale with k as well, to -7.2, -4 and +4.8 dB at 1.6.
    modelHighpass (buffer, rate, (float) (90.0 + 60.0 * k / 1.6));
    modelChain (buffer, { Coefficients::makePeakFilter (rate, 300.0f, 0.8f, factor (-4.5 * k)),
                          Coefficients::makePeakFilter (rate, 520.0f, 1.1f, factor (-2.5 * k)),
                          Coefficients::makeHighShelf (rate, 4500.0f, 0.7f, factor (3.0 * k)) });
}
} // namespace

TEST (StemCleanup, EachStemGetsItsOwnFiltersInOrder)
{
    // Indexed by stem 0 to 5. Stems 2 and 3 share de-mud at 0.45, and stem 4 uses it at 1.3.
    const std::array<std::function<void (juce::AudioBuffer<float>&)>, 6> expected {
        [] (auto& b) { modelHighpass (b, kRate, 28.0f);
                       modelChain (b, { Coefficients::makePeakFilter (kRate, 380.0f, 1.0f, factor (-2.0)),
                                        Coefficients::makeHighShelf (kRate, 6000.0f, 0.7f, factor (2.0)) }); },
        [] (auto& b) { modelHighpass (b, kRate, 30.0f);
                       modelChain (b, { Coefficients::makePeakFilter (kRate, 220.0f, 0.9f, factor (-2.0)),
                                        Coefficients::makePeakFilter (kRate, 1100.0f, 0.8f, factor (1.5)) }); },
        [] (auto& b) { modelDeMud (b, kRate, 0.45); },
        [] (auto& b) { modelDeMud (b, kRate, 0.45); },
        [] (auto& b) { modelDeMud (b, kRate, 1.3); },
        [] (auto& b) { modelHighpass (b, kRate, 85.0f);
                       modelChain (b, { Coefficients::makePeakFilter (kRate, 260.0f, 0.9f, factor (-2.5)),
                                        Coefficients::makePeakFilter (kRate, 3500.0f, 0.8f, factor (1.5)),
                                        Coefficients::makeHighShelf (kRate, 8000.0f, 0.7f, factor (2.0)) }); },
    };
    for (int stem = 0; stem < 6; ++stem)
    {
        auto actual = noise (9600), model = noise (9600);
        zvl::StemFx::cleanStem (actual, kRate, stem);
        expected[(size_t) stem] (model);
        // The 1e-5 tolerance allows only float rounding differences between the implementations,
        // not a different cutoff, gain or order.
        EXPECT_LT (worstDifference (actual, model), 1e-5) << "stem " << stem;
    }
}

TEST (DeMud, EveryBandRunsAtAnyAmount)
{
    // Even an amount whose band gains are all within 0.05 dB of flat runs all three bands.
    for (float amount : { 0.004f, 0.01f, 0.45f, 1.3f, 1.6f })
    {
        // At 0.004 the band gains are -0.018, -0.01 and +0.012 dB. All are below the 0.05 dB under
        // which designBands drops a band, yet de-mud must still apply every band.
        auto actual = noise (9600), model = noise (9600);
        zvl::StemFx::deMud (actual, kRate, amount);
        modelDeMud (model, kRate, amount);
        EXPECT_LT (worstDifference (actual, model), 1e-6) << amount;
    }
}
