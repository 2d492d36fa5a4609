/*
 * Animates and draws the two-bar meter. setTarget stores the new percentage and starts a 33 ms
 * timer, but only when the drawn value is more than 0.15 away. Each tick moves the displayed value
 * a fifth of the remaining distance, and the timer stops itself once the value is within that
 * band. paint rounds the displayed value and splits it between the two bars, whose geometry comes
 * from the build layout helpers.
 */
#include "HumanMeter.h"

#include "BuildLayout.h"

#include <ui/Fonts.h>
#include <ui/Palette.h>

#include <cmath>

namespace zvl
{
namespace
{
constexpr int tickMs = 33;
constexpr float restWithin = 0.15f, easing = 0.2f;
constexpr float corner = 12.0f, trackCorner = 5.0f;
constexpr float fillStartAlpha = 0.85f, fillBrighten = 0.2f;
} // namespace

HumanMeter::HumanMeter() = default;

HumanMeter::~HumanMeter()
{
    // The timer is stopped explicitly so that no tick runs while the component is being destroyed.
    stopTimer();
}

void HumanMeter::setReservedRight (int pixels)
{
    if (reservedRight != pixels)
    {
        reservedRight = pixels;
        repaint();
    }
}

void HumanMeter::setTarget (float percent)
{
    target = percent;
    // A timer that is already running is left alone, because its next tick reads the new target.
    if (std::abs (displayed - target) > restWithin && ! isTimerRunning())
        startTimer (tickMs);
}

bool HumanMeter::step()
{
    if (std::abs (displayed - target) <= restWithin)
        return false;
    // This is exponential easing. Going from 92 to 50, the first step moves 8.4, to 83.6. The
    // steps keep shrinking until the gap is at most 0.15, and the value then stays there without
    // snapping exactly to the target.
    displayed += (target - displayed) * easing;
    repaint();
    return true;
}

void HumanMeter::timerCallback()
{
    if (! step())
        stopTimer();
}

void HumanMeter::paint (juce::Graphics& g)
{
    drawCard (g, getLocalBounds().toFloat(), corner, juce::Colour (palette::cardBody));

    const auto l = build::meterLayout (getWidth(), getHeight(), reservedRight);
    g.setColour (juce::Colour (palette::dimText));
    g.setFont (uiFont (10.5f, true).withExtraKerningFactor (0.16f));
    g.drawText ("HUMAN INPUT METER", l.title, juce::Justification::centredLeft, false);

    const auto v = juce::roundToInt (displayed);
    drawBar (g, l.humanBar, "Human Input", v, juce::Colour (palette::accent));
    // The AI bar shows the complement of the same rounded value, so the two percentages always add
    // up to 100.
    drawBar (g, l.aiBar, "AI Assistance", 100 - v, juce::Colour (palette::gold));
}

void HumanMeter::drawBar (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& label, int percent, juce::Colour colour)
{
    if (area.isEmpty())
        return;
    const auto b = build::barLayout (area, percent);
    g.setColour (juce::Colour (palette::muted));
    g.setFont (uiFont (12.0f, true));
    g.drawText (label, b.label, juce::Justification::centredLeft, false);
    g.setColour (colour);
    g.setFont (uiFont (13.0f, true));
    g.drawText (juce::String (percent) + "%", b.percent, juce::Justification::centredRight, false);

    // When the layout leaves the track no height, only the label and the percentage are drawn.
    if (b.track.getHeight() <= 0.0f)
        return;
    g.setColour (juce::Colour (palette::surface));
    g.fillRoundedRectangle (b.track, trackCorner);
    // A gradient needs two distinct points, also for an empty bar.
    const auto end = b.track.getX() + juce::jmax (b.track.getWidth() * (float) percent / 100.0f, 1.0f);
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (fillStartAlpha), b.track.getX(), b.track.getY(),
                                             colour.brighter (fillBrighten), end, b.track.getY(), false));
    // The colour ramp spans only the filled length, so even a short bar shows the whole ramp.
    g.fillRoundedRectangle (b.fill, trackCorner);
}
} // namespace zvl
