// The EQ editor's plot mappings, handle picking and response curve; the curve checked against what
// the render chain does to sines.
#include "../engine/SignalFixtures.h"

#include <engine/RenderChain.h>
#include <ui/output/EqEditorModel.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace zvl::eqeditor;

namespace
{
// A plot of a 580 by 380 area; the asserts below fix its margins at 14 px left, right and bottom
// and 54 px at the top, leaving 552 by 312 px.
const Plot plot580 { 580, 380 }; // the window's opening size

// Every band at its default frequency with 0 dB gain, the baseline that tests change one or two
// bands of.
Bands flatBands()
{
    Bands b;
    for (int i = 0; i < zvl::numEqBands; ++i)
        b[(size_t) i] = { zvl::eqDefaultFreq (i), 0.0f };
    return b;
}

/** The amplitude of the `hz` component of channel 0 over a whole number of its cycles at the end. */
double amplitudeAt (const juce::AudioBuffer<float>& buffer, double hz, double rate)
{
    // Measures over floor(hz / 2) cycles, at least one, so each window lasts about half a second:
    // 1000 Hz at 48 kHz gives 500 cycles and 24000 samples, and 40 Hz gives 20 cycles and also
    // 24000. The window ends at the buffer's end, after the render's start has long passed.
    const int cycles = juce::jmax (1, (int) std::floor (hz * 0.5));
    const int length = (int) std::round (cycles * rate / hz);
    const int start = buffer.getNumSamples() - length;
    double s = 0.0, c = 0.0;
    for (int i = 0; i < length; ++i)
    {
        // The phase counts from the buffer's first sample, matching the test sine, although the
        // magnitude taken below does not depend on phase.
        const double phase = juce::MathConstants<double>::twoPi * hz * (start + i) / rate;
        s += buffer.getSample (0, start + i) * std::sin (phase);
        c += buffer.getSample (0, start + i) * std::cos (phase);
    }
    // For a sine of amplitude A over whole cycles, the sine and cosine sums together come to A *
    // length / 2, so 2 / length scales the correlation back to A.
    return 2.0 / length * std::sqrt (s * s + c * c);
}
} // namespace

TEST (EqEditorModel, PlotLayoutAndAxes)
{
    EXPECT_FLOAT_EQ (plot580.width(), 552.0f);
    EXPECT_FLOAT_EQ (plot580.height(), 312.0f);
    EXPECT_FLOAT_EQ (plot580.bottom(), 366.0f);

    // Frequency is logarithmic over 20 Hz to 20 kHz, three decades across 552 px: 1000 Hz sits at
    // 14 + ln 50 / ln 1000 * 552, about 326.6 px. Gain is linear at 10.4 px per dB, from -15 dB at
    // y 366 up to +15 dB at y 54.
    EXPECT_FLOAT_EQ (plot580.xOfFreq (20.0), 14.0f);
    EXPECT_NEAR (plot580.xOfFreq (20000.0), 14.0f + 552.0f, 1e-3);
    EXPECT_NEAR (plot580.xOfFreq (1000.0), 14.0 + std::log (50.0) / std::log (1000.0) * 552.0, 1e-3);
    EXPECT_FLOAT_EQ (plot580.yOfGain (-15.0), 366.0f);
    EXPECT_FLOAT_EQ (plot580.yOfGain (15.0), 54.0f);

    // Mapping to pixels and back must return the input, within 10 ppm for frequency.
    for (double hz : { 20.0, 90.0, 1000.0, 12345.0, 20000.0 })
        EXPECT_NEAR (plot580.freqAtX (plot580.xOfFreq (hz)), hz, hz * 1e-5);
    for (double db : { -15.0, -3.5, 0.0, 6.0, 15.0 })
        EXPECT_NEAR (plot580.gainAtY (plot580.yOfGain (db)), db, 1e-4);

    // Beyond the plot: 20 Hz or 20 kHz, -15 or +15 dB.
    EXPECT_DOUBLE_EQ (plot580.freqAtX (-100.0f), 20.0);
    // Positions beyond the plot clamp to the axis ends instead of extrapolating.
    EXPECT_NEAR (plot580.freqAtX (5000.0f), 20000.0, 1e-6);
    EXPECT_DOUBLE_EQ (plot580.gainAtY (0.0f), 15.0);
    EXPECT_DOUBLE_EQ (plot580.gainAtY (1000.0f), -15.0);
}

// {28, 68} leaves a plot of zero width and height, and {0, 0} and {10, 30} leave negative sizes;
// none of these may give an infinite or NaN result.
TEST (EqEditorModel, MappingsOfAnEmptyPlotDivideByNothing)
{
    for (const Plot p : { Plot { 0, 0 }, Plot { 28, 68 }, Plot { 10, 30 } })
    {
        EXPECT_TRUE (std::isfinite (p.freqAtX (50.0f)));
        EXPECT_TRUE (std::isfinite (p.gainAtY (50.0f)));
        EXPECT_TRUE (std::isfinite (p.xOfFreq (0.0)));
        EXPECT_TRUE (std::isfinite (curvePath (p, {}, 48000.0).getBounds().getY()));
    }
}

// The pick radius is strict: 21.9 px still hits, exactly 22 px misses and returns -1.
TEST (EqEditorModel, PicksTheNearestHandleWithinTwentyTwoPixels)
{
    auto bands = flatBands();
    const auto at = plot580.handle (bands[1]);
    EXPECT_EQ (nearestBand (plot580, bands, at), 1);
    EXPECT_EQ (nearestBand (plot580, bands, at + juce::Point<float> (21.9f, 0.0f)), 1);
    EXPECT_EQ (nearestBand (plot580, bands, at + juce::Point<float> (0.0f, 22.0f)), -1) << "exactly 22 px is too far";

    // Two handles on one spot: the lower band wins.
    bands[2] = bands[1];
    EXPECT_EQ (nearestBand (plot580, bands, at), 1);
    bands[0] = bands[1];
    EXPECT_EQ (nearestBand (plot580, bands, at + juce::Point<float> (3.0f, 0.0f)), 0);
}

// Flat bands give no filter designs at all, and the curve is a level line at 0 dB spanning the
// whole plot width.
TEST (EqEditorModel, FlatBandsDrawTheZeroLineAndTinyGainsStayOut)
{
    const auto bands = flatBands();
    EXPECT_TRUE (renderDesigns (bands, 48000.0).empty());
    const auto path = curvePath (plot580, renderDesigns (bands, 48000.0), 48000.0);
    const auto box = path.getBounds();
    EXPECT_FLOAT_EQ (box.getY(), plot580.yOfGain (0.0));
    EXPECT_FLOAT_EQ (box.getHeight(), 0.0f);
    EXPECT_FLOAT_EQ (box.getX(), 14.0f);
    EXPECT_FLOAT_EQ (box.getRight(), 14.0f + 552.0f);

    // Gains too small to matter give no design: 0.04 dB is left out and 0.05 dB is not.
    auto tiny = bands;
    tiny[1].gainDb = 0.04f;
    EXPECT_TRUE (renderDesigns (tiny, 48000.0).empty());
    tiny[1].gainDb = 0.05f;
    EXPECT_EQ (renderDesigns (tiny, 48000.0).size(), 1u);
}

// Whichever band is moved to 1 kHz, the curve there reads +6 dB.
TEST (EqEditorModel, APeakAtOneKilohertzLiftsTheCurveThereBySixDecibels)
{
    for (int band : { 1, 2 })
    {
        auto bands = flatBands();
        bands[(size_t) band] = { 1000.0f, 6.0f };
        EXPECT_NEAR (responseDb (renderDesigns (bands, 48000.0), 1000.0, 48000.0), 6.0, 1e-3);
    }

    // Two overlapping +15 dB boosts add up past +15 dB; the curve is clipped to the plot's top
    // edge at y 54 and not drawn above it.
    auto boosted = flatBands();
    boosted[3] = { 4000.0f, 15.0f };
    boosted[2] = { 6000.0f, 15.0f };
    const auto box = curvePath (plot580, renderDesigns (boosted, 48000.0), 48000.0).getBounds();
    EXPECT_GE (box.getY(), 54.0f) << "a response above +15 dB is drawn at the top edge";
    EXPECT_FLOAT_EQ (box.getY(), 54.0f);
}

// Checks the drawn response against the level the render chain actually leaves on sines, within
// 0.1 dB. The second case includes a 0.04 dB band, which both sides must leave out.
TEST (EqEditorModel, TheCurveIsWhatTheRenderDoesToSines)
{
    struct Case
    {
        double rate;
        Bands bands;
    };
    const Case cases[] = {
        { 48000.0, { { { 90.0f, 6.0f }, { 400.0f, -9.0f }, { 2500.0f, 12.0f }, { 9000.0f, -6.0f } } } },
        { 44100.0, { { { 20.0f, -15.0f }, { 1000.0f, 15.0f }, { 1200.0f, 0.04f }, { 20000.0f, 10.0f } } } },
        // At this rate the top band's 20 kHz lies above the render's limit of 0.45 x the rate.
        { 22050.0, { { { 300.0f, 3.0f }, { 5000.0f, -12.0f }, { 8000.0f, 7.5f }, { 20000.0f, 9.0f } } } },
    };

    for (const auto& c : cases)
    {
        // A stem with only the EQ switched on, so the measured change comes from the EQ alone.
        zvl::StemState stem;
        stem.fxOn[(size_t) zvl::fxEq] = true;
        for (size_t b = 0; b < c.bands.size(); ++b)
        {
            stem.eqBands[b].freq = c.bands[b].freq;
            stem.eqBands[b].gainDb = c.bands[b].gainDb;
        }
        const auto settings = zvl::StemRenderSettings::of (stem);
        // Designs are taken from the stem through bandsOf, the same values the render settings are
        // built from.
        const auto designs = renderDesigns (bandsOf (stem), c.rate);

        for (double hz : { 40.0, 100.0, 400.0, 1000.0, 2500.0, 6000.0, 9000.0 })
        {
            // Two seconds of a single-channel sine at amplitude 0.25; the measured gain is its
            // amplitude after rendering against that 0.25, in dB.
            auto buffer = vesk::test::sine (hz, c.rate, (int) (2.0 * c.rate), 1, 0.25f);
            zvl::renderStemChain (buffer, settings, c.rate, 120.0, 2);
            const double measured = 20.0 * std::log10 (amplitudeAt (buffer, hz, c.rate) / 0.25);
            EXPECT_NEAR (responseDb (designs, hz, c.rate), measured, 0.1) << hz << " Hz at " << c.rate;
        }
    }
}

// Grid labels switch to a k suffix from 1000 Hz up.
TEST (EqEditorModel, LabelsAndToggleColours)
{
    juce::StringArray labels;
    for (int hz : gridFrequencies)
        labels.add (frequencyLabel (hz));
    EXPECT_EQ (labels.joinIntoString (" "), "50 100 200 500 1k 2k 5k 10k");

    EXPECT_EQ (toggleColours (true).button, 0xFF11BF83u);
    EXPECT_EQ (toggleColours (true).text, 0xFF0C0E11u);
    EXPECT_EQ (toggleColours (false).button, 0xFF1C2027u);
    EXPECT_EQ (toggleColours (false).text, 0xFF97A0ACu);

    EXPECT_FLOAT_EQ (clampFreq (5.0f), 20.0f);
    EXPECT_FLOAT_EQ (clampFreq (1.0e6f), 20000.0f);
    EXPECT_FLOAT_EQ (clampGain (-40.0f), -15.0f);
    // A NaN gain clamps to 0 dB, not to either end.
    EXPECT_FLOAT_EQ (clampGain (std::nanf ("")), 0.0f);
}

// The 210 by 16 px text box must lie inside the plot, stay horizontally centred and overlap no
// handle's square, at three window sizes and three band layouts.
TEST (EqEditorModel, TextOverThePlotStaysClearOfEveryHandle)
{
    struct Case
    {
        const char* name;
        Bands bands;
    };
    auto raised = flatBands();
    raised[1].gainDb = 6.0f;
    raised[2].gainDb = 3.0f;
    auto spread = flatBands();
    spread[0].gainDb = 15.0f;
    spread[1].gainDb = -15.0f;
    spread[2] = { 1000.0f, 1.5f };
    spread[3].gainDb = -2.0f;
    const Case cases[] = { { "flat", flatBands() }, { "two raised", raised }, { "spread", spread } };

    for (const Plot& plot : { plot580, Plot { 480, 320 }, Plot { 1200, 720 } })
        for (const auto& c : cases)
        {
            const auto box = textClearOfHandles (plot, c.bands, 210.0f, 16.0f);
            const juce::Rectangle<float> area (Plot::left, Plot::top, plot.width(), plot.height());
            EXPECT_TRUE (area.contains (box)) << c.name << " at " << plot.w;
            EXPECT_FLOAT_EQ (box.getCentreX(), area.getCentreX()) << c.name;
            for (size_t b = 0; b < c.bands.size(); ++b)
            {
                const auto handle = juce::Rectangle<float> (handleDiameter, handleDiameter).withCentre (plot.handle (c.bands[b]));
                EXPECT_FALSE (handle.intersects (box)) << c.name << " at " << plot.w << ": handle " << b + 1;
            }
        }

    // Handles far from the middle leave the text in the middle.
    auto apart = flatBands();
    for (auto& b : apart)
        b.gainDb = 15.0f;
    const auto box = textClearOfHandles (plot580, apart, 210.0f, 16.0f);
    EXPECT_FLOAT_EQ (box.getCentreY(), Plot::top + plot580.height() / 2.0f);
}
