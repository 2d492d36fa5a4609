#pragma once

#include "StateFile.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zvl
{
/** The standalone window's Options menu, with the framework's entries and texts: the audio set-up,
    saving the processor's state to a file and loading it back, and the reset to the default state.
    The framework's own menu wrote the state with a write whose result it dropped, so a full disk
    left a cut file and no word, and read whatever the chosen path held on the message thread, so a
    FIFO froze the window until something wrote to it. Here a state file is written through the
    one writer, and read through the one reader on a worker, its result coming back to the message
    thread. A reset or a load that would drop a blueprint or a song no file keeps asks first, as a
    new project does. Message thread only; the window that shows the menu owns it. */
class OptionsMenu
{
public:
    /** The menu's items, with the framework's ids. */
    enum Item
    {
        audioSettingsItem = 1,
        saveStateItem = 2,
        loadStateItem = 3,
        resetStateItem = 4
    };

    /** What the menu works on, lent by the window. */
    struct Host
    {
        /** The processor now: a reset replaces it. */
        std::function<juce::AudioProcessor*()> processor;
        std::function<void()> showAudioSettings;
        std::function<void()> resetToDefaultState;
        /** Where the last state file chosen is kept ("lastStateFile"); may be null. */
        juce::PropertySet* settings = nullptr;
        /** The window the boxes belong to; may be null. */
        juce::Component* window = nullptr;
        /** How a failure is told; null puts up the box. */
        std::function<void (const juce::String& title, const juce::String& text)> tell;
        /** How the question before dropping unsaved work is asked; null puts up the box. */
        std::function<void (const juce::String& title, const juce::String& question, std::function<void (bool agreed)> answered)> ask;
    };

    /** What the processor holds that no file keeps. */
    struct UnsavedWork
    {
        bool blueprint = false; ///< a blueprint no project or state file holds
        bool song = false;      ///< generated audio, which no file of VESK's holds
    };

    /** The question asked before `item` goes on, when it would drop what of `work` it replaces (a
        reset drops both, a load replaces the blueprint and leaves the song); empty when it drops
        nothing unsaved, and for the other items. */
    static juce::String dropQuestion (Item item, UnsavedWork work);

    /** What the processor now holds that no file keeps; nothing for a processor not VESK's. */
    UnsavedWork unsavedWork() const;

    explicit OptionsMenu (Host host);
    /** Closes an open file dialog; a read still under way is forgotten, never waited for. */
    ~OptionsMenu();

    /** The menu's entries. */
    static juce::PopupMenu items();

    /** Shows the menu under `button` (the window's Options button; null: at the pointer). */
    void show (juce::Component* button);

    /** Does what the item chosen in the menu does; 0 (dismissed) and unknown ids do nothing. A
        reset or a load that would drop unsaved work asks first (see dropQuestion). */
    void run (int item);

    /** The answer to that question: the reset or the load goes on only when the user `agreed`. */
    void dropAnswered (int item, bool agreed);

    /** The save dialog's handler: writes the processor's state to `chosen`, telling why when it
        could not. Nothing for no file. */
    void saveStateTo (const juce::File& chosen);

    /** The load dialog's handler: reads `chosen` on a worker; the processor takes the state, or the
        user is told why not, once the read is back on the message thread. A reset or a later load
        asked for meanwhile overtakes it. Nothing for no file. */
    void loadStateFrom (const juce::File& chosen);

    /** Where the dialogs start: the last state file chosen, else the documents folder. */
    juce::File lastStateFile() const;

    /** Loads read on a worker whose result has not come back to the message thread yet. */
    int readsUnderWay() const { return readsOut; }

private:
    class Mailbox;

    /** What the item does, once nothing is left to ask. */
    void goOn (int item);
    void launchChooser (const juce::String& title, int flags, void (OptionsMenu::*handler) (const juce::File&));
    /** Tells VESK's processor that its blueprint is now the one in a state file. */
    void blueprintKeptInFile();
    void stateRead (int request, const juce::File& file, StateFileContent& content);
    void tell (const juce::String& title, const juce::String& text);

    Host host;
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<Mailbox> mailbox;
    /** The latest load asked for: an earlier one that comes back later is dropped. */
    int latestLoad = 0;
    int readsOut = 0;

    JUCE_DECLARE_NON_COPYABLE (OptionsMenu)
};
} // namespace zvl
