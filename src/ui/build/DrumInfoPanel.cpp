/*
 * Draws a fixed-size information card. A bold title sits over a muted body text on the card
 * colour, and both are laid out from the top left inside fixed margins. The two strings are static
 * members, so other code can read the same texts the panel shows.
 */
#include "DrumInfoPanel.h"

#include <ui/Fonts.h>
#include <ui/Palette.h>

namespace zvl
{
namespace
{
constexpr int marginX = 16, marginY = 14, titleHeight = 20, gap = 8, maxBodyLines = 6;
} // namespace

const juce::String DrumInfoPanel::title { "About drum selections" };
const juce::String DrumInfoPanel::body {
    "Selecting drums influences the generation. It doesn't guarantee that every sample you pick will "
    "appear in the AI's output. The AI composes an original beat guided by your choices."
};

DrumInfoPanel::DrumInfoPanel()
{
    // The panel sizes itself from the constants declared with it, and paint lays out all its text
    // within that size.
    setSize (panelWidth, panelHeight);
}

void DrumInfoPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (palette::cardBody));
    auto area = getLocalBounds().reduced (marginX, marginY);

    g.setColour (juce::Colour (palette::text));
    g.setFont (uiFont (14.0f, true));
    g.drawText (title, area.removeFromTop (titleHeight), juce::Justification::topLeft, false);
    area.removeFromTop (gap);

    g.setColour (juce::Colour (palette::muted));
    g.setFont (uiFont (12.5f, false));
    // Past maxBodyLines lines, the fitting shrinks or truncates the body rather than drawing below
    // the panel's bottom edge.
    g.drawFittedText (body, area, juce::Justification::topLeft, maxBodyLines, 0.0f);
}
} // namespace zvl
