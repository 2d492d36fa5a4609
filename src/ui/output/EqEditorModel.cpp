/*
 * Pure geometry and maths behind the EQ editor: the mapping between a 20 Hz..20 kHz log axis, a
 * -15..+15 dB axis and pixels, hit-testing of handles, placement of text clear of the handles, and
 * the response curve built from the same band designs the render runs. `bandsOf` takes a snapshot
 * of the stem's atomics, `renderDesigns` turns it into filters, `responseDb` multiplies their
 * magnitudes and `curvePath` samples that across the plot width.
 */
#include "EqEditorModel.h"

#include <engine/EqDesign.h>
#include <ui/Palette.h>

#include <cmath>

namespace zvl::eqeditor
{
namespace
{
constexpr double decades = 1000.0; // 20 Hz to 20 kHz
constexpr double gainSpan = maxGainDb - minGainDb;
constexpr double floorDb = -100.0;
constexpr int curveStep = 2;
constexpr juce::uint32 toggleOnColour = 0xFF11BF83;
// Room kept between a text and a handle, and how far apart the rows tried for the text lie.
constexpr float handleClearance = 4.0f;
constexpr float textRowStep = 2.0f;

double unitOf (double value, double span)
{
    // Returns 0 when the span is 0 or less, so a plot with no width or height never divides by
    // zero; otherwise the result is clamped to 0..1.
    return span > 0.0 ? juce::jlimit (0.0, 1.0, value / span) : 0.0;
}
} // namespace

Bands bandsOf (const StemState& stem)
{
    Bands bands;
    for (size_t b = 0; b < bands.size(); ++b)
        bands[b] = { stem.eqBands[b].freq.load(), stem.eqBands[b].gainDb.load() };
    return bands;
}

float clampFreq (float hz)
{
    // A NaN or infinite frequency becomes 20 Hz, and a NaN or infinite gain becomes 0 dB.
    return std::isfinite (hz) ? juce::jlimit (minFreq, maxFreq, hz) : minFreq;
}

float clampGain (float db)
{
    return std::isfinite (db) ? juce::jlimit (minGainDb, maxGainDb, db) : 0.0f;
}

float Plot::xOfFreq (double hz) const
{
    // The fraction is log(hz/20)/log(1000), so 632 Hz, about 20·√1000, lands mid-plot; the 1e-6
    // floor keeps log away from zero, and the result is not clamped.
    return left + (float) (std::log (juce::jmax (hz, 1.0e-6) / minFreq) / std::log (decades)) * width();
}

double Plot::freqAtX (float x) const
{
    // The inverse of `xOfFreq`, clamped through `unitOf`, so any x gives a value between 20 Hz and
    // 20 kHz.
    return minFreq * std::pow (decades, unitOf (x - left, width()));
}

float Plot::yOfGain (double db) const
{
    return bottom() - (float) ((db - minGainDb) / gainSpan) * height();
}

double Plot::gainAtY (float y) const
{
    // Clamped through `unitOf`, so a y above the plot gives +15 dB and one below it gives -15 dB.
    return gainSpan * unitOf (bottom() - y, height()) + minGainDb;
}

juce::Rectangle<float> textClearOfHandles (const Plot& plot, const Bands& bands, float width, float height)
{
    const juce::Rectangle<float> area (Plot::left, Plot::top, plot.width(), plot.height());
    const auto boxAt = [&] (float centreY) { return juce::Rectangle<float> (width, height).withCentre ({ area.getCentreX(), centreY }); };
    const auto isClear = [&] (const juce::Rectangle<float>& box)
    {
        for (const auto& band : bands)
            if (juce::Rectangle<float> (handleDiameter, handleDiameter).withCentre (plot.handle (band)).expanded (handleClearance).intersects (box))
                return false;
        return true;
    };

    // Outward from the middle, above before below: the flat curve and its handles sit on the middle line.
    for (float d = 0.0f; d <= area.getHeight() / 2.0f; d += textRowStep)
        for (const float y : { area.getCentreY() - d, area.getCentreY() + d })
        {
            const auto box = boxAt (y);
            // A row is accepted only when the box lies fully inside the plot vertically and
            // touches no handle.
            if (box.getY() >= area.getY() && box.getBottom() <= area.getBottom() && isClear (box))
                return box;
        }
    return boxAt (area.getCentreY());
}

int nearestBand (const Plot& plot, const Bands& bands, juce::Point<float> p)
{
    int best = -1;
    float bestDistance = pickRadius;
    for (size_t b = 0; b < bands.size(); ++b)
    {
        const float d = plot.handle (bands[b]).getDistanceFrom (p);
        // A strict comparison that starts at 22 px leaves out a handle at exactly 22 px and gives
        // a tie to the lower band.
        if (d < bestDistance)
        {
            best = (int) b;
            bestDistance = d;
        }
    }
    return best;
}

std::vector<StemFx::Design> renderDesigns (const Bands& bands, double sampleRate)
{
    // The render's own band designs (shapes, flat-band rule and frequency limit), so that the
    // curve is what is heard.
    std::vector<StemFx::Design> designs;
    // A band for which `designStemBand` returns no design is left out.
    for (size_t b = 0; b < bands.size(); ++b)
        if (auto design = eq::designStemBand ((int) b, bands[b].freq, bands[b].gainDb, sampleRate))
            designs.push_back (std::move (design));
    return designs;
}

double responseDb (const std::vector<StemFx::Design>& designs, double hz, double sampleRate)
{
    double magnitude = 1.0;
    for (const auto& design : designs)
        if (design != nullptr)
            magnitude *= design->getMagnitudeForFrequency (hz, sampleRate);
    // A magnitude of 0 would make log10 fail, so it and anything below -100 dB give the -100 dB
    // floor.
    return magnitude > 0.0 ? juce::jmax (floorDb, 20.0 * std::log10 (magnitude)) : floorDb;
}

juce::Path curvePath (const Plot& plot, const std::vector<StemFx::Design>& designs, double sampleRate)
{
    juce::Path path;
    const float plotW = plot.width();
    // The `i == 0` clause gives a plot of width 0 a single point; a 100 px plot gets 51 points,
    // from i = 0 to i = 100.
    for (int i = 0; (float) i <= plotW || i == 0; i += curveStep)
    {
        const double hz = minFreq * std::pow (decades, unitOf (i, plotW));
        const double db = responseDb (designs, hz, sampleRate);
        // `unitOf` pins a response beyond ±15 dB to the plot's top or bottom edge.
        const juce::Point<float> point { Plot::left + (float) i,
                                         plot.bottom() - (float) unitOf (db - minGainDb, gainSpan) * plot.height() };
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    return path;
}

juce::String frequencyLabel (int hz)
{
    // Integer division, so 2000 gives "2k" and 10000 gives "10k".
    return hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz);
}

ToggleColours toggleColours (bool on)
{
    return on ? ToggleColours { toggleOnColour, palette::background } : ToggleColours { palette::surface, palette::muted };
}
} // namespace zvl::eqeditor
