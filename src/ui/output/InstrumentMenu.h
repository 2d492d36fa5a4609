#pragma once

#include <engine/InstrumentGoing.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ZarvelAudioProcessor;

namespace zvl
{
/** The INST button's menu as pure functions: its items follow from `MenuState` and the copy of
    the known plug-ins taken when it opens. */
namespace instmenu
{
static constexpr int openEditorId = 1;
static constexpr int toggleModeId = 2;
static constexpr int removeId = 3;
static constexpr int scanId = 4;
static constexpr int scanFolderId = 5;

struct MenuState
{
    bool hosted = false;
    juce::String name;
    bool layer = false;
    bool scanning = false;
};

juce::PopupMenu build (const MenuState& state, const juce::Array<juce::PluginDescription>& known);

/** The known plug-in a result names (its index in `known`), or -1. */
int chosenPlugin (const juce::Array<juce::PluginDescription>& known, int result);

juce::String tooltip (const MenuState& state);

/** "Drums  -  JX10". */
juce::String windowTitle (int stem, const juce::String& instrumentName);

/** What the notice says when an instrument was loaded on a stem that has no notes for it to play. */
juce::String withoutNotesText (const juce::String& stemName);

/** The smallest size of the instrument window. */
static constexpr int minWindowWidth = 360, minWindowHeight = 240;
} // namespace instmenu

/** One stem's INST menu and its instrument editor window. The strip that owns it lends it its
    window slot (`WindowSlot`) and the component the menu opens over. The window closes whenever
    the processor lets the stem's instrument go, whoever asked for that. Message thread only. */
class InstrumentMenu : private InstrumentGoingNotifier::Listener
{
public:
    struct WindowSlot
    {
        std::function<juce::DocumentWindow*()> current;
        /** A new empty window titled so, replacing the slot's old one; its close button empties the slot. */
        std::function<juce::DocumentWindow&(const juce::String& title)> open;
        std::function<void()> close;
    };

    InstrumentMenu (ZarvelAudioProcessor&, int stem, juce::Component& owner, WindowSlot, std::function<void()> refresh);
    ~InstrumentMenu() override;

    instmenu::MenuState state() const;
    juce::String tooltip() const { return instmenu::tooltip (state()); }

    /** Builds the menu and shows it over `target` without waiting. */
    void show (juce::Component& target);
    /** What a menu result does; `known` is the copy the menu was built from. */
    void menuChosen (int result, const juce::Array<juce::PluginDescription>& known);
    /** Opens the hosted instrument's editor (or a generic one) in the window slot. */
    void openEditor();
    /** The folder dialog, then `folderChosen` with its result. */
    void chooseFolder();
    void folderChosen (const juce::File& folder);

    juce::FileChooser* activeChooser() const { return chooser.get(); }

    /** Runs after an instrument the user chose was loaded. */
    std::function<void()> onInstrumentLoaded;

    /** How a failed load is reported; tests put their own in place. */
    std::function<void (const juce::String& title, const juce::String& text)> showWarning;

private:
    void instrumentGoing (int stem) override;

    ZarvelAudioProcessor& processor;
    const int stem;
    juce::Component::SafePointer<juce::Component> owner;
    WindowSlot slot;
    std::function<void()> refresh;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentMenu)
};
} // namespace zvl
