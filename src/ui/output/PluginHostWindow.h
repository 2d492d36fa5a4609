#pragma once

#include <ui/BackingStore.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zvl
{
/** The floating window of a stem's instrument editor, piano roll or EQ editor: on the desktop,
    always on top, black, with a close button only. Its owner (the stem strip) deletes it; the close
    button only runs `onClose`, which is where the owner does that. */
class PluginHostWindow : public juce::DocumentWindow
{
public:
    explicit PluginHostWindow (const juce::String& title);
    ~PluginHostWindow() override;

    void closeButtonPressed() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;

    /** Run by the close button; empty means the button does nothing. */
    std::function<void()> onClose;

private:
    BackingStoreKeeper backingStore { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHostWindow)
};
} // namespace zvl
