// The INST menu and the instrument window, driven through their handlers with the project's test
// instrument and Debian's mda-lv2, against a real processor.
#include "../engine/HostingFixtures.h"
#include "../engine/SignalFixtures.h"
#include "../engine/StemFixtures.h"
#include "EditorTestAccess.h"
#include "StemStripTestAccess.h"
#include "TestSupport.h"

#include <app/PluginProcessor.h>
#include <ui/output/InstrumentMenu.h>
#include <ui/output/StemStrip.h>

#include <gtest/gtest.h>

using namespace vesk::test;

namespace
{
// Every window title in this fixture therefore starts with "Piano  -  ".
constexpr int stem = 2; // Piano
// Load items are numbered from here in the order of the list given to the menu: known[i] is
// firstLoadId + i.
constexpr int firstLoadId = 0x324503f4;

/** The strip's window slot, as the menu borrows it. */
struct Slot
{
    // The slot owns the window; opened counts every call to the open callback.
    std::unique_ptr<juce::DocumentWindow> window;
    int opened = 0;

    // Three callbacks that capture this: the current window (null when none), open, and close. The
    // menu must not outlive the Slot, which InstMenu keeps by resetting the menu first in
    // TearDown.
    zvl::InstrumentMenu::WindowSlot lend()
    {
        return { [this] { return window.get(); },
                 [this] (const juce::String& title) -> juce::DocumentWindow&
                 {
                     // The old window is deleted before the new one is made, so a second open
                     // replaces it; the test at 671 relies on that.
                     window.reset();
                     window = std::make_unique<juce::DocumentWindow> (title, juce::Colours::black,
                                                                      juce::DocumentWindow::closeButton, true);
                     ++opened;
                     return *window;
                 },
                 [this] { window.reset(); } };
    }
};

/** Closes a window when the processor announces that its stem's instrument goes, as a strip does. */
struct ClosesOnGoing : zvl::InstrumentGoingNotifier::Listener
{
    Slot* slot = nullptr;
    int announced = 0;
    bool instanceAliveWhenAnnounced = false;
    ZarvelAudioProcessor* processor = nullptr;

    // It records whether the processor still holds the instance when the notice comes, then closes
    // the window, as a strip's window must go before its instance.
    void instrumentGoing (int s) override
    {
        ++announced;
        // Tests expect true: the notice must come while the instrument still exists, not after it
        // is freed.
        instanceAliveWhenAnnounced = processor->stemInstruments[(size_t) s] != nullptr;
        slot->window.reset();
    }
};

// A real processor with a menu on stem 2; refreshes, messages and warnings count what the menu and
// processor report.
struct InstMenu : ::testing::Test
{
    ZarvelAudioProcessor processor;
    juce::Component owner;
    Slot slot;
    std::unique_ptr<zvl::InstrumentMenu> menu;
    int refreshes = 0;
    int messages = 0;
    juce::StringArray warnings;

    void SetUp() override
    {
        tolerateXErrors();
        processor.prepareToPlay (48000.0, 512);
        // scan() waits on this count, so each scan must end by showing a message.
        processor.hosting.showMessage = [this] (const juce::String&, const juce::String&) { ++messages; };
        menu = std::make_unique<zvl::InstrumentMenu> (processor, stem, owner, slot.lend(), [this] { ++refreshes; });
        // Warnings are kept as "title: text", so a test can check the title by prefix.
        menu->showWarning = [this] (const juce::String& title, const juce::String& text) { warnings.add (title + ": " + text); };
    }

    // Modal windows close first, then the menu, then the window the slot still owns.
    void TearDown() override
    {
        closeModalWindows();
        menu.reset();
        slot.window.reset();
    }

    void scan (const juce::File& folder)
    {
        const int before = messages;
        processor.scanForInstruments (folder);
        // The scan counts as done once a new message arrives, with a wait of up to 60000 ms.
        ASSERT_TRUE (pumpUntil ([&] { return messages > before; }, 60000));
    }

    /** The load item of the known plug-in named so (by name or identifier), as the menu numbers it. */
    int loadItem (const juce::String& nameOrId) const
    {
        const auto known = processor.knownPlugins.getTypes();
        for (int i = 0; i < known.size(); ++i)
            if (known[i].name == nameOrId || known[i].fileOrIdentifier == nameOrId)
                return firstLoadId + i;
        // 0 means not found; it is not a load id, so callers assert it is nonzero.
        return 0;
    }

    // Ids are resolved against the processor's current known list, in the same order loadItem
    // counted them.
    void choose (int result) { menu->menuChosen (result, processor.knownPlugins.getTypes()); }

    juce::AudioPluginInstance* hosted() const { return processor.stemInstruments[stem].get(); }
};

/** The top-level items of a menu as "id:text" (sub-menus as ">text"), disabled ones marked "-". */
juce::StringArray itemsOf (const juce::PopupMenu& menu)
{
    // A disabled item gets a leading "-", so "-4:Scanning…" is a disabled item 4 and "->Load
    // instrument" a disabled sub-menu.
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            items.add ("---");
        else
            items.add ((item.isEnabled ? "" : "-") + (item.subMenu != nullptr ? ">" : juce::String (item.itemID) + ":")
                       + item.text);
    }
    return items;
}

// An LV2 description with a unique "urn:test:" identifier; only the fields the menu reads are
// filled.
juce::PluginDescription describe (const juce::String& name, const juce::String& maker)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.pluginFormatName = "LV2";
    d.fileOrIdentifier = "urn:test:" + name;
    return d;
}
} // namespace

TEST (InstrumentMenuItems, FollowTheStemAndTheKnownList)
{
    // With nothing hosted and no known plug-ins, the Load sub-menu is disabled.
    zvl::instmenu::MenuState none;
    EXPECT_EQ (itemsOf (zvl::instmenu::build (none, {})).joinIntoString ("|"),
               juce::String::fromUTF8 ("4:Scan for VST3 / LV2 instruments|5:Scan a folder…|->Load instrument"));

    // While scanning, items 4 and 5 are disabled and item 4 is relabelled; one known plug-in is
    // enough to enable Load.
    none.scanning = true;
    EXPECT_EQ (itemsOf (zvl::instmenu::build (none, { describe ("A", "X") })).joinIntoString ("|"),
               juce::String::fromUTF8 ("-4:Scanning…|-5:Scan a folder…|>Load instrument"));

    // A hosted instrument adds items 1 to 3 and a separator above the scan items.
    zvl::instmenu::MenuState hosted { true, "JX10", true, false };
    EXPECT_EQ (itemsOf (zvl::instmenu::build (hosted, {})).joinIntoString ("|"),
               juce::String::fromUTF8 ("1:Open JX10 editor|2:Mode: Layer (switch to Replace)|"
                                       "3:Remove instrument (back to stem audio)|---|4:Scan for VST3 / LV2 instruments|"
                                       "5:Scan a folder…|->Load instrument"));
    hosted.layer = false;
    EXPECT_EQ (itemsOf (zvl::instmenu::build (hosted, {}))[1], "2:Mode: Replace (switch to Layer)");

    // The tooltip puts two spaces between the instrument's name and its mode.
    EXPECT_EQ (zvl::instmenu::tooltip (hosted), "JX10  (Replace)");
    hosted.layer = true;
    EXPECT_EQ (zvl::instmenu::tooltip (hosted), "JX10  (Layer)");
    EXPECT_EQ (zvl::instmenu::tooltip (none), "Host a VST3 / LV2 instrument played by this stem's MIDI.");
    // Stem 0 is titled "Drums".
    EXPECT_EQ (zvl::instmenu::windowTitle (0, "JX10"), "Drums  -  JX10");
}

TEST (InstrumentMenuItems, LoadSubMenuNestsByManufacturerWithOtherForNone)
{
    const juce::Array<juce::PluginDescription> known { describe ("Zeta", "Yonder"), describe ("Alpha", ""),
                                                       describe ("Beta", "Acme"), describe ("Gamma", "Yonder") };
    const auto menu = zvl::instmenu::build ({}, known);
    const juce::PopupMenu* load = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Load instrument")
            load = it.getItem().subMenu.get();
    ASSERT_NE (load, nullptr);

    juce::StringArray makers;
    for (juce::PopupMenu::MenuItemIterator it (*load); it.next();)
    {
        const auto& maker = it.getItem();
        ASSERT_NE (maker.subMenu, nullptr);
        juce::StringArray names;
        for (juce::PopupMenu::MenuItemIterator inner (*maker.subMenu); inner.next();)
        {
            const auto& item = inner.getItem();
            names.add (item.text);
            EXPECT_FALSE (item.isTicked);
            const int index = zvl::instmenu::chosenPlugin (known, item.itemID);
            ASSERT_GE (index, 0);
            EXPECT_EQ (known[index].name, item.text) << "ids count in the copy's order";
        }
        makers.add (maker.text + "=" + names.joinIntoString (","));
    }
    // The framework sorts by manufacturer then name; a blank manufacturer sorts first.
    EXPECT_EQ (makers.joinIntoString ("|"), "Other=Alpha|Acme=Beta|Yonder=Gamma,Zeta");
    // With four known plug-ins, firstLoadId + 4 is one past the end, and 3 is below the first load
    // id; both give -1.
    EXPECT_EQ (zvl::instmenu::chosenPlugin (known, firstLoadId + 4), -1);
    EXPECT_EQ (zvl::instmenu::chosenPlugin (known, 3), -1);
}

TEST_F (InstMenu, TheTestInstrumentLoadsSwitchesModeOpensAGenericEditorAndIsRemoved)
{
    scan (folderHolding (impulseBundle(), freshDir ("impulse")));
    const int item = loadItem ("VeskImpulse");
    ASSERT_NE (item, 0);

    choose (item);
    ASSERT_NE (hosted(), nullptr);
    EXPECT_TRUE (warnings.isEmpty());
    EXPECT_EQ (menu->tooltip(), "VeskImpulse  (Replace)");
    EXPECT_GE (refreshes, 1);

    // A freshly loaded instrument is in Replace mode, so one toggle makes it Layer.
    choose (zvl::instmenu::toggleModeId);
    EXPECT_TRUE (processor.instrumentLayer[stem].load());
    EXPECT_EQ (menu->tooltip(), "VeskImpulse  (Layer)");

    choose (zvl::instmenu::openEditorId);
    ASSERT_NE (slot.window, nullptr);
    juce::Component::SafePointer<juce::Component> first (slot.window.get());
    EXPECT_EQ (slot.window->getName(), "Piano  -  VeskImpulse");
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (slot.window->getContentComponent()), nullptr);
    EXPECT_TRUE (slot.window->isResizable()) << "a generic editor can be resized";
    // The generic editor's window is at least 360 by 240.
    EXPECT_GE (slot.window->getWidth(), 360);
    EXPECT_GE (slot.window->getHeight(), 240);

    choose (zvl::instmenu::openEditorId);
    EXPECT_EQ (first, nullptr) << "the first window was deleted";
    EXPECT_NE (slot.window, nullptr);
    EXPECT_EQ (slot.opened, 2);

    choose (zvl::instmenu::removeId);
    EXPECT_EQ (slot.window, nullptr) << "the window goes with its instrument";
    EXPECT_EQ (hosted(), nullptr);
    // Removing the instrument leaves the stem's Layer flag as it was.
    EXPECT_TRUE (processor.instrumentLayer[stem].load()) << "the mode is the stem's, not the instrument's";
    EXPECT_EQ (menu->tooltip(), "Host a VST3 / LV2 instrument played by this stem's MIDI.");
}

TEST_F (InstMenu, LoadingAnotherMdaInstrumentClosesTheWindowOfTheOneItReplaces)
{
    // Needs the system's mda-lv2 bundle; mdaJx10 and mdaPiano are identifiers defined in the
    // fixtures.
    ASSERT_TRUE (mdaBundle().isDirectory()) << "mda-lv2 must be installed";
    scan (folderHolding (mdaBundle(), freshDir ("mda")));

    choose (loadItem (mdaJx10));
    ASSERT_NE (hosted(), nullptr);
    EXPECT_EQ (hosted()->getPluginDescription().fileOrIdentifier, mdaJx10);
    choose (zvl::instmenu::openEditorId);
    ASSERT_NE (slot.window, nullptr);
    EXPECT_TRUE (slot.window->getName().startsWith ("Piano  -  "));

    // Loading a second instrument on the same stem closes the first one's window before it
    // replaces it.
    choose (loadItem (mdaPiano));
    EXPECT_EQ (slot.window, nullptr);
    ASSERT_NE (hosted(), nullptr);
    EXPECT_EQ (hosted()->getPluginDescription().fileOrIdentifier, mdaPiano);
    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (InstMenu, AFailedLoadKeepsTheInstrumentAndItsWindow)
{
    scan (folderHolding (impulseBundle(), freshDir ("impulse")));
    choose (loadItem ("VeskImpulse"));
    auto* before = hosted();
    ASSERT_NE (before, nullptr);
    choose (zvl::instmenu::openEditorId);
    juce::Component::SafePointer<juce::Component> window (slot.window.get());
    ASSERT_NE (window, nullptr);

    auto known = processor.knownPlugins.getTypes();
    auto missing = known[0];
    // An extra entry copied from a real one but pointing at a VST3 file that does not exist, so
    // loading it must fail.
    missing.fileOrIdentifier = freshDir ("gone").getChildFile ("Gone.vst3").getFullPathName();
    missing.pluginFormatName = "VST3";
    known.add (missing);
    int loaded = 0;
    menu->onInstrumentLoaded = [&loaded] { ++loaded; };
    // The id is worked out against this longer list, whose last index is the missing plug-in.
    menu->menuChosen (firstLoadId + known.size() - 1, known);
    EXPECT_EQ (loaded, 0) << "a failed load is no load";

    ASSERT_EQ (warnings.size(), 1);
    EXPECT_TRUE (warnings[0].startsWith ("Could not load instrument: "));
    EXPECT_EQ (hosted(), before);
    // A failed load keeps the hosted instance and leaves its window open.
    EXPECT_NE (window, nullptr);
}

TEST_F (InstMenu, AnInstrumentLoadedOnAStemWithoutNotesSaysItHasNothingToPlay)
{
    scan (folderHolding (impulseBundle(), freshDir ("impulse")));
    const auto known = processor.knownPlugins.getTypes();
    const int item = loadItem ("VeskImpulse");
    ASSERT_NE (item, 0);

    struct Case { const char* name; juce::AudioBuffer<float> audio; bool says; };
    const Case cases[] = {
        { "silent stem", [] { juce::AudioBuffer<float> b (2, 48000); b.clear(); return b; }(), true },
        { "a held tone", sine (220.0, 48000.0, 48000), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.removeStemInstrument (stem);
        installSource (processor, stem, c.audio);
        // Clearing hasNotes makes the menu's load transcribe the new audio again.
        processor.hasNotes[stem] = false; // new audio, as a replacement leaves it
        processor.hasTrack = true;
        processor.toastText.clear();

        zvl::StemStrip strip (processor, stem);
        StemStripTestAccess::instrumentMenu (strip).menuChosen (item, known);
        ASSERT_NE (hosted(), nullptr);
        // The notes are transcribed on a worker; the strip's refresh tells once they are in.
        ASSERT_TRUE (pumpUntil ([&] { return processor.hasNotes[stem].load(); }));
        strip.refresh();
        EXPECT_EQ (processor.toastText, c.says ? zvl::instmenu::withoutNotesText ("Piano") : juce::String());
        processor.toastText.clear();
        // A second refresh must not repeat the notice.
        strip.refresh();
        EXPECT_TRUE (processor.toastText.isEmpty()) << "said once";
        // Running workers are waited for so they do not carry over into the next case or teardown.
        ASSERT_TRUE (pumpUntil ([&] { return processor.shortWorkers.running() == 0; }));
    }
}

TEST_F (InstMenu, LoadingASavedStateWithTheWindowOpenClosesItFirst)
{
    scan (folderHolding (impulseBundle(), freshDir ("impulse")));
    choose (loadItem ("VeskImpulse"));
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    choose (zvl::instmenu::openEditorId);
    ASSERT_NE (slot.window, nullptr);
    auto* old = hosted();

    ClosesOnGoing watcher;
    watcher.slot = &slot;
    watcher.processor = &processor;
    processor.instrumentGoing.add (&watcher);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    // The watcher is a local, so it is removed before it goes out of scope and the processor keeps
    // no pointer to it.
    processor.instrumentGoing.remove (&watcher);

    EXPECT_EQ (slot.window, nullptr);
    EXPECT_EQ (watcher.announced, 1);
    // The old instance is still alive when the notice comes, so its window can close before it is
    // freed.
    EXPECT_TRUE (watcher.instanceAliveWhenAnnounced);
    ASSERT_NE (hosted(), nullptr);
    // The restored state builds a new instance rather than keeping the old one.
    EXPECT_NE (hosted(), old);
}

TEST_F (InstMenu, ANewProjectClosesTheWindowBeforeTheInstrumentGoes)
{
    scan (folderHolding (impulseBundle(), freshDir ("impulse")));
    choose (loadItem ("VeskImpulse"));
    choose (zvl::instmenu::openEditorId);
    ASSERT_NE (slot.window, nullptr);

    {
        // The editor lives only in this block, so it is destroyed before the checks below run.
        ZarvelAudioProcessorEditor editor (processor);
        EditorTestAccess::stopClock (editor);
        // Confirming a new project must close the instrument window and remove the instrument.
        editor.newProjectConfirmed (true);
    }
    EXPECT_EQ (slot.window, nullptr);
    EXPECT_EQ (hosted(), nullptr);
}

TEST (InstrumentWindowLifetime, TheProcessorsEndClosesTheWindowWhileTheInstanceLives)
{
    tolerateXErrors();
    auto processor = std::make_unique<ZarvelAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);
    // The lambda always returns false, so the scan is never cancelled.
    const auto found = zvl::scanPlugins (folderHolding (impulseBundle(), freshDir ("impulse")), {}, [] { return false; });
    ASSERT_EQ (found.found.size(), 1);
    // An empty string from loadStemInstrument means the load succeeded.
    ASSERT_TRUE (processor->loadStemInstrument (4, found.found[0]).isEmpty());

    Slot slot;
    // The slot's open callback is called directly, as the menu would call it.
    auto& window = slot.lend().open ("window");
    // The editor refers to the hosted instance, so the window has to close before the instance is
    // freed.
    window.setContentOwned (new juce::GenericAudioProcessorEditor (*processor->stemInstruments[4]), true);
    window.setVisible (true);

    ClosesOnGoing watcher;
    watcher.slot = &slot;
    watcher.processor = processor.get();
    processor->instrumentGoing.add (&watcher);
    // Destroying the processor must send the notice once, while the instance is still alive, so
    // the watcher closes the window first.
    processor.reset();

    EXPECT_EQ (watcher.announced, 1);
    EXPECT_TRUE (watcher.instanceAliveWhenAnnounced);
    EXPECT_EQ (slot.window, nullptr);
}
