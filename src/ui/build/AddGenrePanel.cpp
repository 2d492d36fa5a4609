/*
 * Builds the add-genre panel: a name field above a right-aligned Cancel and Add pair, under a
 * spaced gold title. Bounds come from addGenreLayout, so resized only applies them. Return and Add
 * both go through submit, which closes the enclosing call-out box and then passes the trimmed name
 * to onSubmit; Escape and Cancel only close the box.
 */
#include "AddGenrePanel.h"

#include "CustomGenres.h"

#include <ui/Fonts.h>
#include <ui/Palette.h>

namespace zvl
{
namespace
{
constexpr int marginX = 18, marginY = 14, titleHeight = 22, editorHeight = 34, rowHeight = 32;
constexpr int buttonWidth = 88, buttonGap = 8, titleMaxHeight = 32;
constexpr float titleKerning = 0.16f;
constexpr juce::uint32 highlight = 0x4C12C98A;
} // namespace

// Carves pieces off the top and bottom, each clamped to what is left, so a too-small panel gets
// empty rectangles, never negative sizes. At 300 by 124 the editor is (18, 36, 264, 34), the row
// is the bottom 32 pixels at y 78, Add spans x 194 to 282 and Cancel x 98 to 186 after the 8-pixel
// gap.
AddGenreLayout addGenreLayout (juce::Rectangle<int> bounds)
{
    AddGenreLayout layout;
    auto area = bounds.reduced (marginX, marginY);
    area.removeFromTop (juce::jmin (titleHeight, area.getHeight()));
    layout.editor = area.removeFromTop (juce::jmin (editorHeight, area.getHeight()));
    auto row = area.removeFromBottom (juce::jmin (rowHeight, area.getHeight()));
    layout.add = row.removeFromRight (juce::jmin (buttonWidth, row.getWidth()));
    row.removeFromRight (juce::jmin (buttonGap, row.getWidth()));
    layout.cancel = row.removeFromRight (juce::jmin (buttonWidth, row.getWidth()));
    return layout;
}

void dismissEnclosingCallOut (juce::Component& component)
{
    if (auto* box = component.findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

AddGenrePanel::AddGenrePanel()
{
    setSize (panelWidth, panelHeight);

    nameEditor.setMultiLine (false);
    nameEditor.setFont (uiFont (15.0f, false));
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setIndents (10, 7);
    nameEditor.setTextToShowWhenEmpty ("Genre name", juce::Colour (palette::dimText));
    nameEditor.setInputRestrictions (maxCustomGrooveNameLength);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (palette::surface));
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colour (palette::text));
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (palette::border));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (palette::accent));
    nameEditor.setColour (juce::TextEditor::highlightColourId, juce::Colour (highlight));
    nameEditor.setColour (juce::CaretComponent::caretColourId, juce::Colour (palette::accent));
    nameEditor.onReturnKey = [this] { submit(); };
    nameEditor.onEscapeKey = [this] { dismissEnclosingCallOut (*this); };

    addButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::accent));
    addButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::background));
    addButton.onClick = [this] { submit(); };

    cancelButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::surface));
    cancelButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::muted));
    cancelButton.onClick = [this] { dismissEnclosingCallOut (*this); };

    addAndMakeVisible (nameEditor);
    addAndMakeVisible (addButton);
    addAndMakeVisible (cancelButton);

    // Focus is asked for on a later message-loop turn because the panel is not yet on screen
    // during construction; the safe pointer makes the call do nothing if the box already deleted
    // the panel.
    juce::Component::SafePointer<AddGenrePanel> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr && safe->isShowing())
            safe->nameEditor.grabKeyboardFocus();
    });
}

AddGenrePanel::~AddGenrePanel() = default;

void AddGenrePanel::submit()
{
    // Trimmed before the check below, so a name of only spaces counts as empty and the box just
    // closes.
    const auto name = nameEditor.getText().trim();
    // The box deletes this panel once it closes, so the handler must not be read from it after.
    const auto handler = onSubmit;
    dismissEnclosingCallOut (*this);
    if (name.isNotEmpty() && handler)
        handler (name);
}

void AddGenrePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (palette::cardBody));
    g.setColour (juce::Colour (palette::gold));
    g.setFont (uiFont (11.0f, true).withExtraKerningFactor (titleKerning));
    // The title fills a top strip at most 32 pixels tall; the width is clamped at zero for panels
    // narrower than both margins.
    g.drawText ("ADD GENRE", juce::Rectangle<int> (marginX, 0, juce::jmax (getWidth() - 2 * marginX, 0), juce::jmin (getHeight(), titleMaxHeight)),
                juce::Justification::centredLeft, false);
}

void AddGenrePanel::resized()
{
    const auto layout = addGenreLayout (getLocalBounds());
    nameEditor.setBounds (layout.editor);
    cancelButton.setBounds (layout.cancel);
    addButton.setBounds (layout.add);
}
} // namespace zvl
