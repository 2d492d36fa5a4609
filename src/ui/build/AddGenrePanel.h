#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zvl
{
/** Where the add-genre panel's parts go for a panel of `size`. */
struct AddGenreLayout
{
    juce::Rectangle<int> editor, cancel, add;
};
AddGenreLayout addGenreLayout (juce::Rectangle<int> bounds);

/** Closes the call-out box that holds `component`, if any (asynchronously, as boxes close). */
void dismissEnclosingCallOut (juce::Component& component);

/** The small panel the "＋ Genre" pill opens: a name field with Add and Cancel. Shown in a
    call-out box, which owns it. */
class AddGenrePanel : public juce::Component
{
public:
    static constexpr int panelWidth = 300;
    static constexpr int panelHeight = 124;

    AddGenrePanel();
    ~AddGenrePanel() override;

    /** Gets the trimmed name when the user adds a non-empty one. */
    std::function<void (const juce::String&)> onSubmit;

    juce::TextEditor nameEditor;
    juce::TextButton addButton { "Add" };
    juce::TextButton cancelButton { "Cancel" };

    /** Closes the panel and hands a non-empty trimmed name to `onSubmit`. */
    void submit();

    void paint (juce::Graphics&) override;
    void resized() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AddGenrePanel)
};
} // namespace zvl
