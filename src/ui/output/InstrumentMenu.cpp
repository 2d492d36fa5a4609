/*
 * Runs one stem's INST menu: build turns a MenuState snapshot and the known plug-in list into a
 * popup, and InstrumentMenu reads that state from the processor, shows the menu asynchronously and
 * dispatches the chosen result to layer mode, removal, scanning, the folder dialog, a plug-in load
 * or the editor window. Editor windows come from the owner's WindowSlot callbacks. The constructor
 * registers with the processor's instrumentGoing notifier and the destructor unregisters, so the
 * slot's window closes whenever this stem's instrument goes. Results that change state end with
 * the refresh callback.
 */
#include "InstrumentMenu.h"

#include "StemStripLayout.h"

#include <app/PluginProcessor.h>
#include <ui/FileDialogs.h>
#include <ui/LoopWatch.h>

namespace zvl
{
namespace instmenu
{
juce::PopupMenu build (const MenuState& state, const juce::Array<juce::PluginDescription>& known)
{
    juce::PopupMenu menu;
    // Editor, mode and remove items appear only while an instrument is hosted.
    if (state.hosted)
    {
        menu.addItem (openEditorId, "Open " + state.name + " editor");
        menu.addItem (toggleModeId, state.layer ? "Mode: Layer (switch to Replace)" : "Mode: Replace (switch to Layer)");
        menu.addItem (removeId, "Remove instrument (back to stem audio)");
        menu.addSeparator();
    }

    // During a scan both scan items are disabled and the first shows a progress label instead.
    menu.addItem (scanId, state.scanning ? juce::String::fromUTF8 ("Scanning…") : juce::String ("Scan for VST3 / LV2 instruments"),
                  ! state.scanning);
    menu.addItem (scanFolderId, juce::String::fromUTF8 ("Scan a folder…"), ! state.scanning);

    juce::PopupMenu load;
    // Plug-in items get result IDs from the framework's own range, which chosenPlugin decodes
    // through the same array; with no known plug-ins the submenu is disabled.
    juce::KnownPluginList::addToMenu (load, known, juce::KnownPluginList::sortByManufacturer);
    menu.addSubMenu ("Load instrument", load, ! known.isEmpty());
    return menu;
}

int chosenPlugin (const juce::Array<juce::PluginDescription>& known, int result)
{
    return juce::KnownPluginList::getIndexChosenByMenu (known, result);
}

juce::String tooltip (const MenuState& state)
{
    return instrumentTooltip (state.hosted ? state.name : juce::String(), state.layer);
}

juce::String windowTitle (int stem, const juce::String& instrumentName)
{
    // The stem is clamped first, so a stem of -1 takes the first stem's name instead of indexing
    // out of range.
    return juce::String (stemNames[(size_t) juce::jlimit (0, numStems - 1, stem)]) + "  -  " + instrumentName;
}

juce::String withoutNotesText (const juce::String& stemName)
{
    return "The " + stemName + " stem has no notes, so the instrument has nothing to play.";
}
} // namespace instmenu

namespace
{
constexpr const char* loadFailedTitle = "Could not load instrument";
constexpr const char* folderDialogTitle = "Choose your VST3 / plug-in folder";

void warnWithoutWaiting (const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text);
}

/** Where the folder dialog opens: the user's VST3 folder, else the home folder. */
juce::File folderDialogStart()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto vst3 = home.getChildFile (".vst3");
    return vst3.isDirectory() ? vst3 : home;
}
} // namespace

InstrumentMenu::InstrumentMenu (ZarvelAudioProcessor& p, int stemIndex, juce::Component& ownerComponent, WindowSlot windowSlot,
                                std::function<void()> refreshOwner)
    : showWarning (warnWithoutWaiting),
      processor (p),
      stem (stemIndex),
      owner (&ownerComponent),
      slot (std::move (windowSlot)),
      refresh (std::move (refreshOwner))
{
    processor.instrumentGoing.add (this);
}

InstrumentMenu::~InstrumentMenu()
{
    processor.instrumentGoing.remove (this);
}

void InstrumentMenu::instrumentGoing (int goingStem)
{
    // Only the event for this object's stem closes the window.
    if (goingStem == stem && slot.close != nullptr)
        slot.close();
}

instmenu::MenuState InstrumentMenu::state() const
{
    instmenu::MenuState s;
    s.scanning = processor.scanRunning.load();
    if (juce::isPositiveAndBelow (stem, numStems))
    {
        if (auto* instrument = processor.stemInstruments[(size_t) stem].get())
        {
            s.hosted = true;
            s.name = instrument->getName();
        }
        // For a stem out of range the state stays not hosted and not layered; only the scanning
        // flag is read.
        s.layer = processor.instrumentLayer[(size_t) stem].load();
    }
    return s;
}

void InstrumentMenu::show (juce::Component& target)
{
    // The list is copied once and captured, so a result is decoded against the list the menu
    // showed even if a scan changes the processor's list meanwhile.
    const auto known = processor.knownPlugins.getTypes();
    auto menu = instmenu::build (state(), known);
    menu.setLookAndFeel (&target.getLookAndFeel());

    // The callback captures a raw this; the safe pointer to the owner, which owns this object, is
    // what shows this is still alive.
    juce::Component::SafePointer<juce::Component> alive (owner);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), [this, alive, known] (int result)
    {
        // The menu can outlive the strip that opened it (and this object, which the strip owns).
        if (alive != nullptr)
            menuChosen (result, known);
    });
}

void InstrumentMenu::menuChosen (int result, const juce::Array<juce::PluginDescription>& known)
{
    const bool validStem = juce::isPositiveAndBelow (stem, numStems);
    switch (result)
    {
        // Zero is a menu dismissed without a choice.
        case 0:
            return;
        case instmenu::openEditorId:
            openEditor();
            return;
        case instmenu::toggleModeId:
            if (validStem)
                processor.instrumentLayer[(size_t) stem] = ! processor.instrumentLayer[(size_t) stem].load();
            break;
        case instmenu::removeId:
            // The processor announces the removal first, which closes the window (instrumentGoing).
            processor.removeStemInstrument (stem);
            break;
        case instmenu::scanId:
            // An empty folder is passed here, whereas folderChosen passes the folder the user
            // picked.
            processor.scanForInstruments ({});
            return;
        case instmenu::scanFolderId:
            chooseFolder();
            return;
        default:
        {
            const int index = instmenu::chosenPlugin (known, result);
            // A result naming no known plug-in does nothing, and refresh is skipped.
            if (index < 0)
                return;
            // A failed load keeps the instrument and its open window; a successful one replaces
            // the instance, and the processor closes the window before the old instance goes.
            // Loading builds the instrument here, on the message thread: the loop watch names it.
            const auto error = [&]
            {
                const loopwatch::Scope watched ("instrument load");
                return processor.loadStemInstrument (stem, known.getReference (index));
            }();
            if (error.isNotEmpty() && showWarning != nullptr)
                showWarning (loadFailedTitle, error);
            else if (error.isEmpty() && onInstrumentLoaded != nullptr)
                onInstrumentLoaded();
            break;
        }
    }

    if (refresh != nullptr)
        refresh();
}

void InstrumentMenu::openEditor()
{
    if (! juce::isPositiveAndBelow (stem, numStems) || slot.open == nullptr)
        return;
    auto* instrument = processor.stemInstruments[(size_t) stem].get();
    if (instrument == nullptr)
        return;

    // Any old window closes before the new editor is made, so an editor that fails to appear still
    // leaves the slot empty.
    if (slot.close != nullptr)
        slot.close();

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // A plug-in without its own editor gets a generic one, and only that window is resizable.
    const bool ownEditor = instrument->hasEditor();
    if (ownEditor)
        editor.reset (instrument->createEditorIfNeeded());
    else
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (*instrument);
    if (editor == nullptr)
        return;

    // An editor smaller than the minimum is enlarged: 200 by 100 opens as 360 by 240.
    const int width = juce::jmax (editor->getWidth(), instmenu::minWindowWidth);
    const int height = juce::jmax (editor->getHeight(), instmenu::minWindowHeight);

    auto& window = slot.open (instmenu::windowTitle (stem, instrument->getName()));
    // The window takes ownership of the editor released from the unique pointer.
    window.setContentOwned (editor.release(), true);
    window.setResizable (! ownEditor, false);
    window.centreWithSize (width, height);
    window.setVisible (true);
    window.toFront (true);
}

void InstrumentMenu::chooseFolder()
{
    // The chooser is kept as a member so it lives while the asynchronous dialog runs.
    chooser = makeFileChooser (folderDialogTitle, folderDialogStart(), juce::String());
    juce::Component::SafePointer<juce::Component> alive (owner);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [this, alive] (const juce::FileChooser& fc)
    {
        if (alive != nullptr)
            folderChosen (fc.getResult());
    });
}

void InstrumentMenu::folderChosen (const juce::File& folder)
{
    // A cancelled dialog gives an empty File, which starts no scan.
    if (folder != juce::File() && folder.isDirectory())
        processor.scanForInstruments (folder);
}
} // namespace zvl
