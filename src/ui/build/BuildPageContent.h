#pragma once

#include "BpmReadout.h"
#include "BuildLayout.h"
#include "BuildPage.h"
#include "MultiPicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zvl
{
/** The Build page's form: nine cards whose controls are built from the blueprint once and from
    then on write it themselves, each edit followed by `onChange`. The form never re-reads the
    blueprint: the page builds a new form when the blueprint is replaced from outside. */
class BuildPage::Content : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    explicit Content (ZarvelAudioProcessor&);
    ~Content() override;

    void paint (juce::Graphics&) override;
    /** The drop highlight, drawn over the Drums card's controls while files are dragged in. */
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Sets the lyrics count from the editor's text. */
    void updateLyricsCount();
    /** Sets the order line from the blueprint's arrangement. */
    void syncArrangement();
    /** Rebuilds the genre pills from the genre list and the blueprint; the caller lays out. */
    void buildGrooves();
    /** Rebuilds the drum pickers' option lists from the built-in and custom sounds, records each
        part's built-in count in the blueprint and drops selections that point past the end. Run
        after the custom drum store changed; does not run onChange. */
    void refreshDrumOptions();

    /** Toggles genre `index` in the blueprint, keeping the click order; the last selected genre
        stays selected. */
    void toggleGroove (int index);
    /** Restyles the genre pills (not any trailing extra pill) from the blueprint. */
    void restyleGroovePills();

    /** Shows `panel` in a call-out box pointing at `target` and keeps track of it, so it is
        closed when the form goes (a rebuild after undo, open or new). */
    juce::CallOutBox& launchCallOut (std::unique_ptr<juce::Component> panel, juce::Rectangle<int> targetOnScreen);
    /** Closes every call-out this form or its pickers opened. */
    void dismissCallOuts();

    /** The card randomisers: each rewrites its card's part of the blueprint at random, restyles
        the card's controls and runs onChange. The dice take an undo step before calling them. */
    void randomizeDrums();
    void randomizeInstruments();
    void randomizeGroove();
    void randomizeMood();
    void randomizeMelody();
    void randomizeHarmony();
    /** "Randomize everything": one undo step, then tempo, key and scale and every card die's
        randomiser; arrangement, lyrics and vocalist stay. */
    void randomizeEverything();

    /** Opens the add-genre panel at the "＋ Genre" pill. */
    void promptAddGroove();
    /** Adds a custom genre and selects it; names the rules refuse change nothing. */
    void addGroove (const juce::String& name);
    /** Opens the remove menu of a custom genre's pill. */
    void promptRemoveGroove (const juce::String& name);
    /** Removes a custom genre, re-indexing the selection and the undo steps by name. */
    void removeGroove (const juce::String& name);

    /** The "＋ Samples" menu and what its items do. */
    void showSamplesMenu();
    void samplesMenuChosen (int itemId);
    void chooseSamplesFolder();
    /** The folder dialog's result: adds the folder's samples and says how many. */
    void addSamplesFolder (const juce::File& chosen);
    /** Asks before "Remove my samples" does anything. */
    void confirmRemoveSamples();
    /** Takes an undo step, empties the user's samples and refreshes the pickers. */
    void removeAllSamples();
    /** The Drums card's info panel. */
    void showDrumsInfo();
    /** Plays part `part`'s first selected sound once through the processor's preview. */
    void auditionDrum (int part);

    /** The texts of the pill rows as the buttons carry them, which is what the layout flows. */
    build::FormTexts currentTexts() const;

    //==============================================================================================
    ZarvelAudioProcessor& processor;
    /** Run after every blueprint edit made on the form. */
    std::function<void()> onChange;

    juce::ComboBox keyBox;
    juce::Slider tempoSlider;
    BpmReadout bpmReadout;
    juce::OwnedArray<juce::TextButton> scalePills;
    juce::OwnedArray<MultiPicker> drumPickers;
    /** The audition buttons, the samples button and the Drums card's info button are laid out
        here but shown only by whoever gives them their handlers. */
    juce::OwnedArray<juce::TextButton> auditionButtons;
    juce::TextButton samplesButton;
    juce::TextButton drumsInfoButton;
    std::unique_ptr<juce::FileChooser> folderChooser;
    /** The card dice (Drums to Harmony), placed at their card's top right when they exist. */
    std::unique_ptr<juce::Component> drumsDice, instrumentsDice, grooveDice, moodDice, melodyDice, harmonyDice;
    juce::OwnedArray<juce::TextButton> familyPills;
    juce::OwnedArray<MultiPicker> instPickers;
    /** One pill per genre of `allGrooves()` first; anything appended after `grooveCount` pills
        flows on the same card. */
    juce::OwnedArray<juce::TextButton> groovePills;
    int grooveCount = 0;
    juce::OwnedArray<juce::TextButton> moodPills;
    juce::OwnedArray<juce::TextButton> melodyPills;
    juce::OwnedArray<juce::TextButton> harmonyPills;
    juce::OwnedArray<juce::TextButton> sectionButtons;
    juce::TextButton clearButton { "Clear" };
    juce::TextButton autoButton { "Auto" };
    juce::Label orderLabel;
    juce::TextEditor lyricsEditor;
    juce::Label lyricsCountLabel;
    juce::Label vocalistLabel;
    juce::OwnedArray<juce::TextButton> vocalistPills;

    std::vector<build::TextAt> cardTexts;
    std::vector<juce::Rectangle<int>> cardBounds;
    juce::Rectangle<int> dropArea;
    bool dropHover = false;

    /** The open "Remove my samples" question, closed with the form. */
    juce::Component::SafePointer<juce::Component> confirmBox;

private:
    void changed();
    /** Gives the dice, the audition buttons, "＋ Samples" and "ⓘ" their handlers and shows them. */
    void installExtras();
    /** Closes the pop-ups of installExtras' controls that the call-out list does not cover. */
    void closeExtras();
    juce::TextButton* addGroovePill (const juce::String& name, int index, bool selected);
    void addGenrePill();
    juce::Component* cardDie (int card) const;
    void restyleScalePills();
    void restyleVocalistPills();

    std::vector<juce::Component::SafePointer<juce::CallOutBox>> callOuts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};

/** The option labels of drum part `part`'s picker: its built-in sounds, then the user's samples
    of that part. `builtinCount` receives the number of built-in options. */
juce::StringArray drumPickerOptions (int part, int& builtinCount);
} // namespace zvl
