#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The stem strip's and the effects panel's pure maths: where every control goes, how much of the
    meter lights, what the pitch caption and the instrument tooltip say. The components only draw
    what these return; tests call them directly. */
namespace zvl
{
/** Every rectangle of one stem strip, in the strip's own coordinates. */
struct StripLayout
{
    juce::Rectangle<int> play, solo, mute, lock;
    juce::Rectangle<int> vol, pan, pitch;
    juce::Rectangle<int> volCaption, panCaption, pitchCaption;
    juce::Rectangle<int> regen, fx, halfTime, pianoRoll, inst;
    juce::Rectangle<int> exportButton, wavChip, midiChip;
    juce::Rectangle<int> meter;
};

/** The strip's layout for a strip `width` by `height` pixels. */
StripLayout layoutStemStrip (int width, int height);

/** The meter's segments. */
inline constexpr int meterSegments = 12;
inline constexpr int meterGreenSegments = 7;
inline constexpr int meterGoldSegments = 10;

/** How many of the twelve meter segments a level lights: the square root of the level (clamped to
    0..1) times twelve, rounded. */
int litMeterSegments (float level);

/** The width of one meter segment for a meter `meterWidth` wide; never below 0, so a narrow strip
    draws nothing instead of inverted rectangles. */
float meterSegmentWidth (int meterWidth);

/** The meter's displayed level after one refresh: jumps up to a higher target, falls by a fifth
    per refresh otherwise. */
float nextShownLevel (float shown, float target);

/** The caption under the pitch knob for a knob value: "PITCH" at 0, else "+3 st" or "-5 st". */
juce::String pitchCaptionText (double knobValue);

/** The INST button's tooltip: the hosted instrument's name and its mode, or the invitation to host
    one when `instrumentName` is empty. */
juce::String instrumentTooltip (const juce::String& instrumentName, bool layer);

/** One row of the effects panel. `knob` is empty for the effects without an amount; `edit` is set
    on the EQ row only. */
struct FxPanelRow
{
    int effect = 0;
    juce::Rectangle<int> pill, knob, edit;
};

inline constexpr int fxPanelWidth = 168;
inline constexpr int fxPanelHeight = 614;

/** The fifteen rows of an effects panel `width` by `height`, in effect-id order. */
std::array<FxPanelRow, 15> layoutFxPanel (int width, int height, bool hasEqButton);

/** The value a double-click returns an effect's amount knob to. */
double fxKnobResetValue (int effect);
} // namespace zvl
