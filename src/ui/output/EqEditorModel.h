#pragma once

#include <engine/StemFx.h>
#include <engine/StemState.h>

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

/** The EQ editor's plot, handles and response curve as pure functions. */
namespace zvl::eqeditor
{
static constexpr float minFreq = 20.0f, maxFreq = 20000.0f;
static constexpr float minGainDb = -15.0f, maxGainDb = 15.0f;
/** A handle is picked from closer than this. */
static constexpr float pickRadius = 22.0f;

/** One band as the editor reads it from the stem state. */
struct Band
{
    float freq = 1000.0f;
    float gainDb = 0.0f;

    bool operator== (const Band& o) const { return freq == o.freq && gainDb == o.gainDb; }
    bool operator!= (const Band& o) const { return ! (*this == o); }
};
using Bands = std::array<Band, numEqBands>;

Bands bandsOf (const StemState& stem);
float clampFreq (float hz);
float clampGain (float db);

/** The plot of an editor `w` x `h` pixels: 20 Hz to 20 kHz on a log axis, -15 to +15 dB. Every
    mapping is defined for every size (a plot of no width or height divides by nothing). */
struct Plot
{
    int w = 0, h = 0;

    static constexpr float left = 14.0f, top = 54.0f;

    float width() const { return (float) juce::jmax (w - 28, 0); }
    float height() const { return (float) (juce::jmax (h - 28, 40) - 40); }
    float bottom() const { return (float) (juce::jmax (h - 28, 40) + 14); }

    float xOfFreq (double hz) const;
    /** 20 Hz to 20 kHz. */
    double freqAtX (float x) const;
    float yOfGain (double db) const;
    /** -15 to +15 dB. */
    double gainAtY (float y) const;

    juce::Point<float> handle (const Band& b) const { return { xOfFreq (b.freq), yOfGain (b.gainDb) }; }
};

/** The band whose handle is nearest `p` and closer than 22 px (a tie goes to the lower band), or -1. */
int nearestBand (const Plot& plot, const Bands& bands, juce::Point<float> p);

/** The widest circle a handle is drawn with. */
static constexpr float handleDiameter = 18.0f;

/** Where a line of text `width` x `height` goes over the plot without touching a handle: centred
    across the plot, on the free row nearest the plot's middle; the middle when no row is free. */
juce::Rectangle<float> textClearOfHandles (const Plot& plot, const Bands& bands, float width, float height);

/** The designs the render runs for these bands at `sampleRate` (flat bands left out). */
std::vector<StemFx::Design> renderDesigns (const Bands& bands, double sampleRate);

/** The response of `designs` at `hz` in dB, at least -100; 0 dB without designs. */
double responseDb (const std::vector<StemFx::Design>& designs, double hz, double sampleRate);

/** The curve over the plot: a point every second pixel, clamped to the plot's height. */
juce::Path curvePath (const Plot& plot, const std::vector<StemFx::Design>& designs, double sampleRate);

/** The frequencies with a grid line and a label. */
inline constexpr std::array<int, 8> gridFrequencies { 50, 100, 200, 500, 1000, 2000, 5000, 10000 };
/** "50" .. "500", then "1k" .. "10k". */
juce::String frequencyLabel (int hz);

/** Colours of the EQ ON toggle: the accent look while on, the plain one while off. */
struct ToggleColours
{
    juce::uint32 button, text;
};
ToggleColours toggleColours (bool on);
} // namespace zvl::eqeditor
