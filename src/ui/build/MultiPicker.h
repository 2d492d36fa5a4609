#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zvl
{
/** A multi-select field: a rounded box summarising the selected options that opens a checklist
    in a call-out box. Changes made in the checklist apply at once and are reported through
    `onChange`. */
class MultiPicker : public juce::Component
{
public:
    class Checklist;

    MultiPicker();
    ~MultiPicker() override;

    /** Run after the checklist changed the selection (never by setSelection). */
    std::function<void()> onChange;
    juce::StringArray options;
    juce::String title;

    /** Takes a new selection, sorted and without duplicates, and repaints. */
    void setSelection (std::vector<int> newSelection);
    const std::vector<int>& getSelection() const noexcept { return selection; }

    /** An inactive field is dimmed and does not open. */
    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return active; }

    /** Opens the checklist unless inactive or empty; returns it, or nullptr when nothing opened. */
    Checklist* openChecklist();
    /** The call-out box of the checklist this field opened last, while it is open. */
    juce::CallOutBox* getOpenCallOut() const { return openBox.getComponent(); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    friend class Checklist;
    void applySelection (std::vector<int> newSelection);

    std::vector<int> selection;
    bool active = true;
    bool hovered = false;
    juce::Component::SafePointer<juce::CallOutBox> openBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiPicker)
};

/** The checklist of one opening: "All", "Clear" and one toggle per option. It reaches its field
    only through a safe pointer, so once the field is gone every click does nothing. */
class MultiPicker::Checklist : public juce::Component
{
public:
    explicit Checklist (MultiPicker& owner);
    ~Checklist() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static void styleItem (juce::TextButton& button, bool selected);

    void selectAll();
    void clearAll();
    void toggle (int index);

    juce::TextButton& getAllButton() noexcept { return allButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton* getItem (int index) const { return items[index]; }
    int getNumItems() const noexcept { return items.size(); }

private:
    void restyleItems();

    juce::Component::SafePointer<MultiPicker> owner;
    juce::String title;
    juce::Viewport viewport;
    juce::Component list;
    juce::OwnedArray<juce::TextButton> items;
    juce::TextButton allButton { "All" };
    juce::TextButton clearButton { "Clear" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Checklist)
};
} // namespace zvl
