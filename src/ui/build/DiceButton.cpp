/*
 * Draws a small die that shows its current face and a hover highlight. A release inside the die
 * picks a new face from the given generator, repaints it and then runs onClick. Pip positions come
 * from dicePips as fractions of the body, so the face scales with the component's size.
 */
#include "DiceButton.h"

#include <ui/Palette.h>

namespace zvl
{
namespace
{
constexpr float cornerRadius = 6.0f;
// Pip radius as a fraction of the body width: for a body 22 px wide it is about 2.4 px.
constexpr float pipRadiusOfWidth = 0.11f;
constexpr int faces = 6;
constexpr juce::uint32 hoverFill = 0xFF11C184;
} // namespace

std::vector<juce::Point<float>> dicePips (int face)
{
    constexpr float lo = 0.3f, mid = 0.5f, hi = 0.7f;
    // Coordinates are fractions of the body. Face 6 is two rows of three pips, at x 0.3, 0.5 and
    // 0.7 and y 0.3 and 0.7.
    switch (face)
    {
        case 1: return { { mid, mid } };
        case 2: return { { lo, lo }, { hi, hi } };
        case 3: return { { lo, lo }, { mid, mid }, { hi, hi } };
        case 4: return { { lo, lo }, { lo, hi }, { hi, lo }, { hi, hi } };
        case 5: return { { lo, lo }, { lo, hi }, { mid, mid }, { hi, lo }, { hi, hi } };
        case 6: return { { lo, lo }, { lo, hi }, { mid, lo }, { mid, hi }, { hi, lo }, { hi, hi } };
        default: return {};
    }
}

DiceButton::DiceButton (juce::Random& r) : random (r)
{
    // The die takes clicks itself, and no child receives them.
    setInterceptsMouseClicks (true, false);
}

DiceButton::~DiceButton() = default;

void DiceButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void DiceButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void DiceButton::mouseUp (const juce::MouseEvent& e)
{
    const auto at = e.getPosition();
    // A release dragged outside the die is ignored, so no face change and no onClick happen.
    if (at.x < 0 || at.y < 0 || at.x >= getWidth() || at.y >= getHeight())
        return;

    // nextInt(6) gives 0..5, so faces run from 1 to 6.
    face = random.nextInt (faces) + 1;
    repaint();
    if (onClick)
        onClick();
}

void DiceButton::paint (juce::Graphics& g)
{
    // The body is inset by 1 px so the 1 px outline is not clipped at the edges.
    const auto body = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (juce::Colour (hovered ? hoverFill : palette::surface));
    g.fillRoundedRectangle (body, cornerRadius);
    g.setColour (juce::Colour (hovered ? palette::accent : palette::border));
    g.drawRoundedRectangle (body, cornerRadius, 1.0f);

    const auto radius = pipRadiusOfWidth * body.getWidth();
    g.setColour (juce::Colour (hovered ? palette::background : palette::lightAccent));
    for (auto pip : dicePips (face))
    {
        // x is scaled by the body width and y by its height, so on a non-square die the pips
        // spread with the shape while keeping a radius based on the width.
        const juce::Point<float> centre { body.getX() + pip.x * body.getWidth(), body.getY() + pip.y * body.getHeight() };
        g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
    }
}
} // namespace zvl
