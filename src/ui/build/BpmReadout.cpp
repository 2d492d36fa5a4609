/*
 * Shows a tempo as a large number with a small BPM unit; a double-click swaps in a three-digit
 * editor. Return, focus loss or a press outside the editor commit the parsed text and report it
 * through onChange, while Escape drops it. Either way retireEditor hides the editor and parks it
 * in retired, which the next openEditor or the destructor frees.
 */
#include "BpmReadout.h"

#include "BuildLayout.h"

#include <ui/Fonts.h>
#include <ui/Palette.h>

namespace zvl
{
namespace
{
constexpr float corner = 8.0f;
constexpr int unitWidth = 36, unitRightGap = 8, numberLeft = 12;
constexpr int editorInsetX = 5, editorInsetY = 4, maxDigits = 3;
} // namespace

BpmReadout::BpmReadout() = default;

BpmReadout::~BpmReadout()
{
    // A focused editor that goes with the form (a rebuild after undo) must not commit its text
    // over the blueprint that replaced the old one.
    retireEditor();
}

void BpmReadout::mouseDoubleClick (const juce::MouseEvent&)
{
    openEditor();
}

void BpmReadout::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (palette::surface));
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (juce::Colour (palette::border));
    g.drawRoundedRectangle (bounds.reduced (0.5f), corner, 1.0f);
    // While editing only the box is drawn, so the old number does not show around the editor.
    if (editor != nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    // The unit takes the rightmost 36 pixels: at width 100 the number fills x 12 to 64 and BPM x
    // 64 to 92.
    const auto unit = juce::jmin (w, unitWidth);
    g.setColour (juce::Colour (palette::text));
    g.setFont (uiFont (20.0f, true));
    g.drawText (juce::String (value), juce::Rectangle<int> (numberLeft, 0, juce::jmax (w - unit - numberLeft, 0), h),
                juce::Justification::centredRight, false);
    g.setColour (juce::Colour (palette::lightAccent));
    g.setFont (uiFont (10.5f, true));
    g.drawText ("BPM", juce::Rectangle<int> (w - unit, 0, juce::jmax (unit - unitRightGap, 0), h),
                juce::Justification::centredLeft, false);
}

void BpmReadout::openEditor()
{
    // Retiring first, then resetting, frees any editor parked by an earlier commit or cancel,
    // whose callbacks can no longer be running.
    retireEditor();
    retired.reset();

    editor = std::make_unique<juce::TextEditor>();
    editor->setBounds (getLocalBounds().reduced (editorInsetX, editorInsetY));
    editor->setInputRestrictions (maxDigits, "0123456789");
    editor->setJustification (juce::Justification::centred);
    editor->setFont (uiFont (18.0f, true));
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (palette::background));
    editor->setColour (juce::TextEditor::textColourId, juce::Colour (palette::text));
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colour (palette::accent));
    editor->setColour (juce::CaretComponent::caretColourId, juce::Colour (palette::accent));
    editor->setText (juce::String (value), false);

    juce::Component::SafePointer<BpmReadout> safe (this);
    editor->onReturnKey = [safe] { if (safe != nullptr) safe->commit(); };
    editor->onFocusLost = [safe] { if (safe != nullptr) safe->commit(); };
    editor->onEscapeKey = [safe] { if (safe != nullptr) safe->cancel(); };

    addAndMakeVisible (*editor);
    // Catches presses on components that never take keyboard focus, where focus loss alone would
    // leave the editor open.
    juce::Desktop::getInstance().addGlobalMouseListener (&outsidePress);
    if (isShowing())
        editor->grabKeyboardFocus();
    editor->selectAll();
    repaint();
}

void BpmReadout::commit()
{
    if (editor == nullptr)
        return;
    // Parsed while the editor still holds the text; the null check above makes a second trigger,
    // such as focus loss after Return, do nothing.
    const auto tempo = build::parseTempoEntry (editor->getText());
    retireEditor();
    value = tempo;
    repaint();
    if (onChange)
        onChange (tempo);
}

void BpmReadout::cancel()
{
    if (editor == nullptr)
        return;
    retireEditor();
    repaint();
}

void BpmReadout::OutsidePress::mouseDown (const juce::MouseEvent& e)
{
    auto* pressed = e.originalComponent;
    auto* open = readout.editor.get();
    // Presses on the editor or anything inside it keep editing.
    if (open != nullptr && pressed != open && ! open->isParentOf (pressed))
        readout.commit();
}

void BpmReadout::retireEditor()
{
    if (editor == nullptr)
        return;
    juce::Desktop::getInstance().removeGlobalMouseListener (&outsidePress);
    // Cleared before hiding so nothing the parked editor does afterwards can reach commit or
    // cancel.
    editor->onReturnKey = nullptr;
    editor->onFocusLost = nullptr;
    editor->onEscapeKey = nullptr;
    editor->setVisible (false);
    // Parked rather than deleted, because retiring usually runs from inside one of the editor's
    // own callbacks.
    retired = std::move (editor);
}
} // namespace zvl
