/*
 * Draws a placeholder over an empty, unfocused text box, wrapping it over up to three lines in the
 * box's own font and inset by its border and indents.
 */
#include "RemixBox.h"

namespace zvl
{
namespace
{
static constexpr int kMaxPlaceholderLines = 3;
}

void RemixBox::setPlaceholder (const juce::String& text, juce::Colour colour)
{
    placeholder = text;
    placeholderColour = colour;
    repaint();
}

void RemixBox::paintOverChildren (juce::Graphics& g)
{
    juce::TextEditor::paintOverChildren (g);

    // Shown only while the box holds no text and lacks focus, so it disappears as soon as the user
    // clicks in.
    if (placeholder.isEmpty() || getTotalNumChars() > 0 || hasKeyboardFocus (false))
        return;

    const auto border = getBorder();
    const auto area = getLocalBounds().withTrimmedLeft (getLeftIndent() + border.getLeft())
                          .withTrimmedTop (getTopIndent() + border.getTop())
                          .withTrimmedRight (border.getRight() + getLeftIndent());
    g.setColour (placeholderColour);
    g.setFont (getFont());
    g.drawFittedText (placeholder, area, juce::Justification::topLeft, kMaxPlaceholderLines, 1.0f);
}
} // namespace zvl
