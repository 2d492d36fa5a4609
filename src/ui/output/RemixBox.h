#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zvl
{
/** The remix instruction box: a multi-line text box whose placeholder wraps over its lines
    instead of being cut off on the first one. */
class RemixBox : public juce::TextEditor
{
public:
    RemixBox() = default;

    void setPlaceholder (const juce::String& text, juce::Colour colour);

    void paintOverChildren (juce::Graphics&) override;

private:
    juce::String placeholder;
    juce::Colour placeholderColour;
};
} // namespace zvl
