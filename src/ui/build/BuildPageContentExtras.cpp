// The Build form's dice, custom genres, drum samples and drum audition: the handlers that tie
// the rules of Randomisers, CustomGenres, DrumSamples and DrumAudition to the form's controls.
#include "BuildPageContent.h"

#include "AddGenrePanel.h"
#include "CustomGenres.h"
#include "DiceButton.h"
#include "DrumAudition.h"
#include "DrumInfoPanel.h"
#include "DrumSamples.h"
#include "GroovePill.h"
#include "PillStyle.h"
#include "Randomisers.h"

#include <app/PluginProcessor.h>
#include <ui/FileDialogs.h>
#include <ui/Palette.h>

namespace zvl
{
namespace
{
// Tooltip for the pills of custom genres, the only pills that also get a right-click action.
const juce::String customGenreTooltip { juce::CharPointer_UTF8 ("Custom genre \xe2\x80\x94 right-click to remove.") };
// Label of the pill that opens the add-genre panel, kept with the genre pills.
const juce::String addGenreText { juce::CharPointer_UTF8 ("\xef\xbc\x8b Genre") };
const juce::String addGenreTooltip { "Add a custom genre to the Groove list (saved for every project)." };
const juce::String folderDialogTitle { "Choose your drum-samples folder" };
// Id of the single item in the remove-genre menu. The async callback removes only when the chosen
// id equals it, so a dismissed menu, which reports 0, removes nothing.
constexpr int removeGenreItem = 1;

/** One flag card's die: new flags drawn, then the card's pills restyled to match. */
template <size_t n>
void rollFlags (std::array<bool, n>& flags, const juce::OwnedArray<juce::TextButton>& pills, float probability, bool atLeastOne)
{
    // The shown callers pass atLeastOne as true for mood and harmony and false for melody, so only
    // the melody card can end with every flag off. The loop stops at the shorter of the pill list
    // and the flag array, so a card with fewer pills than flags is never indexed past its end.
    randomisers::randomizeFlags (flags, probability, atLeastOne, juce::Random::getSystemRandom());
    for (int i = 0; i < pills.size() && i < (int) n; ++i)
        stylePill (*pills[i], flags[(size_t) i]);
}

// Returned as a plain Component so each die member can hold it without knowing its type; the
// action is moved into onClick and runs after the die draws its new face.
std::unique_ptr<juce::Component> makeDie (const juce::String& tooltip, std::function<void()> action)
{
    auto die = std::make_unique<DiceButton>();
    die->setTooltip (tooltip);
    die->onClick = std::move (action);
    return die;
}
} // namespace

// Creates the six card dice as children and wires the audition, samples and info buttons to their
// handlers; every die runs its randomiser through the undo wrapper built below.
void BuildPage::Content::installExtras()
{
    // Each die keeps the user's choices as an undo step before it overwrites them.
    const auto roll = [this] (void (Content::*randomise)())
    {
        // The wrapper captures the member pointer. commitUndo runs before the randomiser, so the
        // step that undo restores is the state before the roll, not after it.
        return [this, randomise]
        {
            processor.commitUndo();
            (this->*randomise)();
        };
    };
    drumsDice = makeDie ("Randomize drum sounds", roll (&Content::randomizeDrums));
    instrumentsDice = makeDie ("Randomize the instrument palette", roll (&Content::randomizeInstruments));
    grooveDice = makeDie ("Randomize groove", roll (&Content::randomizeGroove));
    moodDice = makeDie ("Randomize mood", roll (&Content::randomizeMood));
    melodyDice = makeDie ("Randomize melody techniques", roll (&Content::randomizeMelody));
    harmonyDice = makeDie ("Randomize harmony", roll (&Content::randomizeHarmony));
    for (auto* die : { drumsDice.get(), instrumentsDice.get(), grooveDice.get(), moodDice.get(), melodyDice.get(), harmonyDice.get() })
        addAndMakeVisible (die);

    // part is captured by value, so each audition button plays its own drum part even though they
    // share one handler.
    for (int part = 0; part < auditionButtons.size(); ++part)
    {
        auditionButtons[part]->onClick = [this, part] { auditionDrum (part); };
        auditionButtons[part]->setVisible (true);
    }
    samplesButton.onClick = [this] { showSamplesMenu(); };
    samplesButton.setVisible (true);
    drumsInfoButton.onClick = [this] { showDrumsInfo(); };
    drumsInfoButton.setVisible (true);
}

// confirmBox is a SafePointer and is null once the box has gone. Ending the modal state with 0 is
// the Cancel result, so the box's callback removes no samples.
void BuildPage::Content::closeExtras()
{
    if (auto* box = confirmBox.getComponent())
        box->exitModalState (0);
}

//==============================================================================
void BuildPage::Content::randomizeDrums()
{
    // Each picker's option count bounds the draw for its part. Parts beyond the number of pickers
    // keep a count of 0.
    std::array<int, numDrumParts> counts {};
    for (int p = 0; p < numDrumParts && p < drumPickers.size(); ++p)
        counts[(size_t) p] = drumPickers[p]->options.size();

    auto& spec = processor.spec;
    randomisers::randomizeDrums (spec, counts, juce::Random::getSystemRandom());
    // The randomiser writes only the spec, so each picker is set from it again to show the new
    // choice.
    for (int p = 0; p < numDrumParts && p < drumPickers.size(); ++p)
        drumPickers[p]->setSelection (spec.drum[(size_t) p]);
    changed();
}

void BuildPage::Content::randomizeInstruments()
{
    std::array<int, numInstrumentFamilies> counts {};
    for (int f = 0; f < numInstrumentFamilies && f < instPickers.size(); ++f)
        counts[(size_t) f] = instPickers[f]->options.size();

    auto& spec = processor.spec;
    randomisers::randomizeInstruments (spec, counts, juce::Random::getSystemRandom());
    // The bound covers all three arrays, because a family pill, its picker and its spec flag are
    // indexed together. A family that is off gets an inactive picker, which still shows its new
    // selection.
    for (int f = 0; f < numInstrumentFamilies && f < instPickers.size() && f < familyPills.size(); ++f)
    {
        const auto on = spec.instOn[(size_t) f];
        stylePill (*familyPills[f], on);
        instPickers[f]->setSelection (spec.instSel[(size_t) f]);
        instPickers[f]->setActive (on);
    }
    changed();
}

void BuildPage::Content::randomizeGroove()
{
    // The randomiser writes spec.groove, and the pills are then restyled from the spec.
    randomisers::randomizeGroove (processor.spec, grooveCount, juce::Random::getSystemRandom());
    restyleGroovePills();
    changed();
}

void BuildPage::Content::randomizeMood()
{
    // atLeastOne is true here, so at least one mood stays selected.
    rollFlags (processor.spec.mood, moodPills, randomisers::moodProbability, true);
    changed();
}

void BuildPage::Content::randomizeMelody()
{
    // atLeastOne is false, so a roll may leave no melody technique selected.
    rollFlags (processor.spec.melody, melodyPills, randomisers::melodyProbability, false);
    changed();
}

void BuildPage::Content::randomizeHarmony()
{
    rollFlags (processor.spec.harmony, harmonyPills, randomisers::harmonyProbability, true);
    changed();
}

// The card randomisers are called directly rather than through their dice, so none of them commits
// its own undo step. Undo returns to the state before the whole roll.
void BuildPage::Content::randomizeEverything()
{
    // One undo step for the whole roll: the card randomisers below take none of their own.
    processor.commitUndo();
    auto& spec = processor.spec;
    randomisers::randomizeFoundation (spec, juce::Random::getSystemRandom());
    // Combo ids start at 1 because JUCE uses id 0 for no selection, so root 0 selects id 1.
    // dontSendNotification keeps the controls' change handlers from writing back into the spec.
    keyBox.setSelectedId (spec.root + 1, juce::dontSendNotification);
    tempoSlider.setValue (spec.bpm, juce::dontSendNotification);
    // The readout is clamped to the tempo range, so a spec tempo outside it still shows a bound,
    // e.g. the maximum for anything above it.
    bpmReadout.value = juce::jlimit (build::minTempo, build::maxTempo, spec.bpm);
    bpmReadout.repaint();
    restyleScalePills();
    changed();

    // Foundation first, then each card in on-screen order. Each call updates its own controls from
    // the spec.
    randomizeDrums();
    randomizeInstruments();
    randomizeGroove();
    randomizeMood();
    randomizeMelody();
    randomizeHarmony();
}

//==============================================================================
juce::TextButton* BuildPage::Content::addGroovePill (const juce::String& name, int index, bool selected)
{
    // The pill is owned by groovePills. Indexes past the built-in list belong to custom genres,
    // and only those get the right-click remove.
    auto* pill = new GroovePill (name);
    groovePills.add (pill);
    stylePill (*pill, selected);
    pill->onClick = [this, index] { toggleGroove (index); };
    if (index >= builtinGrooves.size())
    {
        pill->setTooltip (customGenreTooltip);
        // The name, not the index, is captured, because indexes shift when a genre is removed and
        // removal looks the genre up by name.
        pill->onRightClick = [this, name] { promptRemoveGroove (name); };
    }
    addAndMakeVisible (pill);
    return pill;
}

void BuildPage::Content::addGenrePill()
{
    // The add button is held in groovePills too, so it is owned, laid out and destroyed with the
    // genre pills.
    auto* add = groovePills.add (new juce::TextButton (addGenreText));
    add->setColour (juce::TextButton::buttonColourId, juce::Colour (palette::cardBody));
    add->setColour (juce::TextButton::textColourOffId, juce::Colour (palette::lightAccent));
    add->setTooltip (addGenreTooltip);
    add->onClick = [this] { promptAddGroove(); };
    addAndMakeVisible (add);
}

void BuildPage::Content::promptAddGroove()
{
    auto panel = std::make_unique<AddGenrePanel>();
    panel->setLookAndFeel (&getLookAndFeel());
    juce::Component::SafePointer<Content> safe (this);
    // Submission can arrive after the page has been destroyed; the SafePointer turns it into a
    // no-op then.
    panel->onSubmit = [safe] (const juce::String& name)
    {
        if (safe != nullptr)
            safe->addGroove (name);
    };
    // The panel is anchored to the last pill, or to the whole content when there are no pills yet.
    const auto target = groovePills.isEmpty() ? getScreenBounds() : groovePills.getLast()->getScreenBounds();
    launchCallOut (std::move (panel), target);
}

void BuildPage::Content::addGroove (const juce::String& name)
{
    // refusalMessage is non-empty only for a full list, so a box appears only in that case. Any
    // verdict other than accepted then returns before the pills are rebuilt.
    const auto verdict = genres::addCustomGenre (name, processor.spec);
    if (const auto message = genres::refusalMessage (verdict); message.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Custom genres", message, {}, this);
    if (verdict != genres::NameCheck::accepted)
        return;
    // Rebuilding the pills picks up the new genre and its selection in the spec; resized lays the
    // longer list out again.
    buildGrooves();
    resized();
    changed();
}

void BuildPage::Content::promptRemoveGroove (const juce::String& name)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (name);
    menu.addItem (removeGenreItem, "Remove genre");
    menu.setLookAndFeel (&getLookAndFeel());
    juce::Component::SafePointer<Content> safe (this);
    // withDeletionCheck dismisses the menu if the page is deleted, and the SafePointer guards the
    // callback as well.
    menu.showMenuAsync (juce::PopupMenu::Options().withDeletionCheck (*this), [safe, name] (int id)
    {
        if (safe != nullptr && id == removeGenreItem)
            safe->removeGroove (name);
    });
}

void BuildPage::Content::removeGroove (const juce::String& name)
{
    // False means the name is not a custom genre and nothing changed, so nothing is rebuilt. On
    // success the live selection and the undo snapshots have already been re-indexed.
    if (! genres::removeCustomGenre (name, processor.spec, processor.undoStack))
        return;
    buildGrooves();
    resized();
    changed();
}

//==============================================================================
void BuildPage::Content::showSamplesMenu()
{
    juce::PopupMenu menu;
    // The entries depend on how many custom samples are stored, for example whether a remove-all
    // item is offered.
    for (auto& entry : drumsamples::samplesMenuEntries (drumsamples::customSampleCount (customDrumStore())))
        menu.addItem (entry.id, entry.text);
    menu.setLookAndFeel (&getLookAndFeel());
    juce::Component::SafePointer<Content> safe (this);
    // The menu opens at the samples button; the SafePointer guards the callback.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&samplesButton).withDeletionCheck (*this),
                        [safe] (int id)
                        {
                            if (safe != nullptr)
                                safe->samplesMenuChosen (id);
                        });
}

void BuildPage::Content::samplesMenuChosen (int id)
{
    // Any other id, including 0 from a dismissed menu, does nothing.
    if (id == drumsamples::removeAllItem)
        confirmRemoveSamples();
    else if (id == drumsamples::addFolderItem)
        chooseSamplesFolder();
}

void BuildPage::Content::chooseSamplesFolder()
{
    // The chooser is kept in a member because an async JUCE FileChooser must stay alive until its
    // callback has run.
    folderChooser = makeFileChooser (folderDialogTitle, drumsamples::samplesStartFolder(), juce::String());
    juce::Component::SafePointer<Content> safe (this);
    // Directories can be selected, so the result may be the folder itself.
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safe] (const juce::FileChooser& chooser)
                                {
                                    if (safe != nullptr)
                                        safe->addSamplesFolder (chooser.getResult());
                                });
}

void BuildPage::Content::addSamplesFolder (const juce::File& chosen)
{
    const auto outcome = drumsamples::addChosenFolder (chosen);
    // The drum pickers are rebuilt only when at least one sample was added; a message can still be
    // shown when nothing was added.
    if (outcome.added >= 1)
    {
        refreshDrumOptions();
        resized();
    }
    if (outcome.showMessage)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, drumsamples::messageTitle, outcome.message);
}

void BuildPage::Content::confirmRemoveSamples()
{
    const auto count = drumsamples::customSampleCount (customDrumStore());
    // With no custom samples there is nothing to confirm, so no box opens.
    if (count < 1)
        return;

    // Closes an earlier confirm box first, so at most one is open and confirmBox tracks the
    // current one.
    closeExtras();
    auto* box = new juce::AlertWindow (drumsamples::messageTitle,
                                       drumsamples::removeConfirmation (count),
                                       juce::MessageBoxIconType::QuestionIcon);
    // Return picks Remove (1) and Escape picks Cancel (0). Only 1 removes in the callback below.
    box->addButton ("Remove", 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    confirmBox = box;
    juce::Component::SafePointer<Content> safe (this);
    // The final true has the box delete itself when dismissed, which is why it is created with a
    // plain new.
    box->enterModalState (true, juce::ModalCallbackFunction::create ([safe] (int result)
    {
        if (safe != nullptr && result == 1)
            safe->removeAllSamples();
    }), true);
}

void BuildPage::Content::removeAllSamples()
{
    // The choices before the removal stay one undo step away; no step, old or new, may point at
    // a sample that is gone.
    processor.commitUndo();
    // Order matters: the undo step is taken first, the files are removed, the pickers are rebuilt
    // from the smaller store, and only then are the snapshots matched against the store that now
    // exists.
    drumsamples::removeAllSamples();
    refreshDrumOptions();
    drumsamples::keepExistingOptionsInSnapshots (processor.undoStack, customDrumStore());
    resized();
}

void BuildPage::Content::showDrumsInfo()
{
    // The info panel is anchored to the info button.
    launchCallOut (std::make_unique<DrumInfoPanel>(), drumsInfoButton.getScreenBounds());
}

void BuildPage::Content::auditionDrum (int part)
{
    // Everything from choosing the source to starting playback happens in audition::auditionDrum.
    audition::auditionDrum (processor, part);
}
} // namespace zvl
