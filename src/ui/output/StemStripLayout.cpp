/*
 * Computes, as plain functions, where each control of a stem strip and each row of the effects
 * panel goes, and what the level meter, pitch caption and instrument tooltip show. layoutStemStrip
 * cuts one working rectangle from both ends in a fixed order: controls on the left are placed
 * first, then the chips on the right, so on a narrow strip the right-hand slices get whatever
 * width is left. The meter functions are meant to be called on each refresh, and their results
 * feed one another: nextShownLevel gives a level, litMeterSegments turns it into a count, and
 * meterSegmentWidth gives the width of each segment.
 */
#include "StemStripLayout.h"

#include <engine/StemState.h>

#include <cmath>

namespace zvl
{
namespace
{
    // Strip: horizontal margins, the name column, and the controls' sizes left to right.
    constexpr int stripMargin = 16;
    constexpr int nameColumn = 118, nameGap = 6, meterInset = 12, meterHeight = 12, meterBelowCentre = 11;
    constexpr int buttonHeight = 34;
    constexpr int playSlice = 40, playSide = 38;
    constexpr int toggleGap = 9, toggleSlice = 33, toggleSpacing = 5;
    // With the full room of 84, a knob is 84 - 34 = 50 pixels square, and its caption starts 31
    // pixels above the end of that room.
    constexpr int knobGap = 12, knobSlice = 55, knobSpacing = 5, knobRoomMax = 84, knobCaptionRoom = 34,
                  knobTopBias = 15, captionFromRoomEnd = 31, captionHeight = 16;
    constexpr int actionsGap = 11, regenSlice = 33, regenWidth = 32, actionSpacing = 4;
    constexpr int fxWidth = 37, halfTimeWidth = 31, pianoRollWidth = 31, instWidth = 44;
    constexpr int chipWidth = 54, chipSpacing = 5, exportWidth = 56;

    // Meter decay per refresh (about 30 a second).
    constexpr float meterFall = 0.8f;
    constexpr float meterSegmentGap = 2.0f;

    // Effects panel.
    constexpr int fxPanelInset = 8, fxRowHeight = 34, fxRowGap = 6, fxKnobSide = 34, fxEditWidth = 46, fxControlGap = 6;
    constexpr double fxHeavyKnobReset = 0.5, fxKnobReset = 0.4;

    /** Cuts slices off a working rectangle, each limited to what remains. */
    struct Cutter
    {
        juce::Rectangle<int> r;

        // Clamping n to zero keeps a negative width from reaching removeFromLeft; past the end of
        // the rectangle, JUCE already shrinks the slice to what remains.
        juce::Rectangle<int> left (int n) { return r.removeFromLeft (juce::jmax (0, n)); }
        juce::Rectangle<int> right (int n) { return r.removeFromRight (juce::jmax (0, n)); }
    };

    /** A control `w` by `h` centred horizontally in `slice` (rounding toward zero) at `y`. */
    juce::Rectangle<int> centredIn (juce::Rectangle<int> slice, int w, int h, int y)
    {
        // If w is wider than the slice, the offset is negative and the control overhangs both
        // sides evenly; for example, a slice of 40 with w 38 puts the control at slice x + 1.
        return { slice.getX() + (slice.getWidth() - w) / 2, y, w, h };
    }
} // namespace

StripLayout layoutStemStrip (int width, int height)
{
    StripLayout l;
    const int buttonY = (height - buttonHeight) / 2;
    // The meter is placed at x = stripMargin on its own, not cut from c, so it sits in the name
    // column's space.
    Cutter c { { stripMargin, 0, juce::jmax (width - 2 * stripMargin, 0), height } };

    const int nw = c.left (nameColumn).getWidth();
    c.left (nameGap);
    l.meter = { stripMargin, height / 2 + meterBelowCentre, juce::jmax (nw - meterInset, 0), meterHeight };

    l.play = centredIn (c.left (playSlice), playSide, playSide, (height - playSide) / 2);

    // Each control after a gap, centred in a slice of its own width.
    auto row = [&] (int gap, std::initializer_list<std::pair<juce::Rectangle<int>*, int>> controls)
    {
        for (auto [bounds, w] : controls)
        {
            c.left (gap);
            *bounds = centredIn (c.left (w), w, buttonHeight, buttonY);
            // Only the first control of a call uses the gap passed in; each later one uses
            // toggleSpacing.
            gap = toggleSpacing;
        }
    };
    row (toggleGap, { { &l.solo, toggleSlice }, { &l.mute, toggleSlice }, { &l.lock, toggleSlice } });

    c.left (knobGap);
    const int m = juce::jmin (height, knobRoomMax);
    const int s = juce::jmax (m - knobCaptionRoom, 0);
    // With height 84, m = 84, the knob side is 50 and ky = floor(15 / 2) = 7, so the caption's y
    // is 7 + 84 - 31 = 60.
    const int ky = (int) std::floor ((height - m + knobTopBias) / 2.0);
    auto knob = [&] (juce::Rectangle<int>& bounds, juce::Rectangle<int>& caption)
    {
        const auto slice = c.left (knobSlice);
        bounds = { slice.getX() + (slice.getWidth() - s) / 2, ky, s, s };
        caption = { slice.getX(), ky + m - captionFromRoomEnd, slice.getWidth(), captionHeight };
    };
    knob (l.vol, l.volCaption);
    c.left (knobSpacing);
    knob (l.pan, l.panCaption);
    c.left (knobSpacing);
    knob (l.pitch, l.pitchCaption);

    c.left (actionsGap);
    l.regen = centredIn (c.left (regenSlice), regenWidth, buttonHeight, buttonY);
    for (auto [bounds, w] : { std::pair<juce::Rectangle<int>*, int> { &l.fx, fxWidth }, { &l.halfTime, halfTimeWidth },
                              { &l.pianoRoll, pianoRollWidth }, { &l.inst, instWidth } })
        row (actionSpacing, { { bounds, w } });

    // The chips are cut from the right, rightmost first: the MIDI chip, then the WAV chip, then
    // the export button.
    l.midiChip = centredIn (c.right (chipWidth), chipWidth, buttonHeight, buttonY);
    c.right (chipSpacing);
    l.wavChip = centredIn (c.right (chipWidth), chipWidth, buttonHeight, buttonY);
    c.right (chipSpacing);
    l.exportButton = centredIn (c.right (exportWidth), exportWidth, buttonHeight, buttonY);
    return l;
}

int litMeterSegments (float level)
{
    // Any NaN or infinity, even positive infinity, counts as 0. For example, 0.25 gives sqrt 0.5 ×
    // 12 = 6 segments lit.
    const auto lvl = juce::jlimit (0.0f, 1.0f, std::isfinite (level) ? level : 0.0f);
    return juce::roundToInt (std::sqrt (lvl) * (float) meterSegments);
}

float meterSegmentWidth (int meterWidth)
{
    // There are meterSegments - 1 gaps; for example, a 106-pixel meter gives (106 - 22) / 12 = 7.
    return juce::jmax (0.0f, ((float) meterWidth - meterSegmentGap * (float) (meterSegments - 1)) / (float) meterSegments);
}

float nextShownLevel (float shown, float target)
{
    // A target equal to the shown level still decays, so 1.0 falls to 0.8 and then 0.64.
    return target > shown ? target : shown * meterFall;
}

juce::String pitchCaptionText (double knobValue)
{
    // The cast truncates toward zero, so 2.7 shows "+2 st" and -0.5 shows "PITCH"; negative values
    // get their minus sign from juce::String.
    const int v = (int) knobValue;
    if (v == 0)
        return "PITCH";
    return (v > 0 ? "+" : "") + juce::String (v) + " st";
}

juce::String instrumentTooltip (const juce::String& instrumentName, bool layer)
{
    if (instrumentName.isEmpty())
        return "Host a VST3 / LV2 instrument played by this stem's MIDI.";
    return instrumentName + (layer ? "  (Layer)" : "  (Replace)");
}

std::array<FxPanelRow, 15> layoutFxPanel (int width, int height, bool hasEqButton)
{
    std::array<FxPanelRow, 15> rows;
    auto area = juce::Rectangle<int> (width, height).reduced (fxPanelInset);
    for (int id = 0; id < numEffects; ++id)
    {
        auto row = area.removeFromTop (fxRowHeight);
        area.removeFromTop (fxRowGap);
        auto& out = rows[(size_t) id];
        out.effect = id;
        // An effect with an amount slot gets a knob even if it is the EQ, so the edit button
        // appears only on an EQ row that has no amount slot.
        if (fxAmountSlot (id) >= 0)
        {
            out.knob = row.removeFromRight (fxKnobSide);
            row.removeFromRight (fxControlGap);
        }
        else if (id == fxEq && hasEqButton)
        {
            out.edit = row.removeFromRight (fxEditWidth);
            row.removeFromRight (fxControlGap);
        }
        // The pill takes whatever width is left; at fxPanelWidth, a row with a knob leaves 168 -
        // 16 - 34 - 6 = 112.
        out.pill = row;
    }
    return rows;
}

double fxKnobResetValue (int effect)
{
    return effect == fxCompression || effect == fxFilter ? fxHeavyKnobReset : fxKnobReset;
}
} // namespace zvl
