// The real application's Options menu, driven with the pointer and the keyboard through the
// framework's own dialogs: "Save current state..." over a state file on a small disk with 4 KB
// left keeps the old file byte for byte and says why in the "State Not Saved" box; "Load a saved
// state..." of a FIFO no one writes to and of a 2 GB sparse file is refused with the "State Not
// Loaded" box, leaving nothing open on the file, the window answering and the memory where it
// was; a state file the user saved is loaded, and the quit keeps it and the folder it came from.
// A state holding a list of 9,500,000 empty values and another program's tree are refused with
// the same box while the window answers; a reset or a load that would drop a blueprint no file
// holds asks first, and happens only once the user agrees.
// A project, a state and the settings reached through links are saved where the links lead and
// the links stay; what killed state saves left goes, and files that only look like temporaries
// stay through a start, the saves, an export beside them, a quit and the next start.
#include "AppDriving.h"
#include <CraftedStates.h>
#include "FreezeBound.h"
#include "KilledSave.h"
#include "SmallDisk.h"
#include "ui/road/RoadExportSteps.h"

#include <app/PluginProcessor.h>
#include <app/StandaloneSettings.h>
#include <model/BuildSpec.h>
#include <ui/EditorLayout.h>
#include <ui/Palette.h>
#include <ui/ProjectFile.h>
#include <ui/StateFile.h>
#include <ui/build/BuildLayout.h>
#include <ui/output/OutputPageLayout.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using namespace vesk::test;

namespace
{
/** The framework's Options button, 60 x 18 at (8, 6) of its window's 26-pixel title bar, which
    stands above the editor's 4-pixel border: its centre from the editor's top-left corner. */
const juce::Point<int> optionsButton (8 + 30 - 4, 6 + 9 - 26 - 4);
/** JUCE's own file dialog at its standard size: its file-name box, from the window's top-left. */
const juce::Point<int> dialogFileBox (311, 438);
/** Where the Build page's form shows the blueprint a loaded state brings. */
const juce::Point<int> formTop (0, 72);
constexpr int formAreaWidth = 1280, formAreaHeight = 400;
constexpr juce::int64 stateDiskBytes = 64 * 1024;
constexpr juce::int64 hugeBytes = 2LL * 1024 * 1024 * 1024;
/** Far under the 2 GB a read of the sparse file would take, far over what the menu and its boxes
    cost. */
constexpr int memoryGrowthLimitKb = 256 * 1024;
/** Far under the 300 MB the framework took to build the 9.5 MB list, over the file read whole and
    the boxes. */
constexpr int listGrowthLimitKb = 96 * 1024;

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock stateOf (const zvl::BuildSpec& spec)
{
    ZarvelAudioProcessor processor;
    processor.spec = spec;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

juce::var keyStep (const char* key, double settle = 0.3)
{
    return step ({ { "do", "key" }, { "key", key }, { "settle", settle } });
}

/** Opens the Options menu and chooses the item `downs` steps down it. */
void chooseFromOptions (juce::Array<juce::var>& s, int downs, const juce::String& menuShot = {})
{
    s.add (step ({ { "do", "click" }, { "at", at (optionsButton) }, { "settle", 0.8 } }));
    if (menuShot.isNotEmpty())
        s.add (step ({ { "do", "shot" }, { "name", menuShot } }));
    for (int i = 0; i < downs; ++i)
        s.add (keyStep ("Down"));
    s.add (keyStep ("Return"));
}

/** Types `file` into the framework's dialog titled so and presses Return twice: the first takes
    the dialog to the file's folder and picks it, the second chooses it. */
void chooseInDialog (juce::Array<juce::var>& s, const char* title, const juce::File& file)
{
    s.add (step ({ { "do", "click" }, { "window", juce::String ("^") + title + "$" }, { "at", at (dialogFileBox) } }));
    s.add (keyStep ("ctrl+a"));
    s.add (step ({ { "do", "type" }, { "text", file.getFullPathName() } }));
    s.add (keyStep ("Return", 0.8));
    // Looked for the moment the choice is made: the box's wait is the time to the refusal.
    s.add (keyStep ("Return", 0.0));
}

/** Waits for the box titled so, keeps its picture and what was said, and closes it. */
void boxShows (juce::Array<juce::var>& s, const char* title, const juce::String& name, bool watchTheApp)
{
    const auto window = juce::String ("^") + title + "$";
    s.add (step ({ { "do", "findwindow" }, { "window", window }, { "name", name + "-box" }, { "settle", 0.8 } }));
    s.add (step ({ { "do", "shot" }, { "name", name } }));
    if (watchTheApp)
    {
        s.add (step ({ { "do", "process" }, { "name", name + "-process" } }));
        // Answered only by a message thread that is back in its event loop.
        s.add (step ({ { "do", "loopreport" }, { "name", "loop-" + name } }));
    }
    s.add (keyStep ("Return"));
    s.add (step ({ { "do", "waitgone" }, { "window", window } }));
}

/** Waits for the question titled so, keeps its picture, and answers it: OK (Return) or Cancel
    (Escape). */
void questionAnswered (juce::Array<juce::var>& s, const char* title, const juce::String& name, bool goOn)
{
    const auto window = juce::String ("^") + title + "$";
    s.add (step ({ { "do", "findwindow" }, { "window", window }, { "name", name + "-box" }, { "settle", 0.8 } }));
    s.add (step ({ { "do", "shot" }, { "name", name } }));
    s.add (keyStep (goOn ? "Return" : "Escape"));
    s.add (step ({ { "do", "waitgone" }, { "window", window } }));
}

/** The settings file of a start whose blueprint no project or state file holds. */
juce::File settingsWithUnsavedBlueprint (const juce::File& home)
{
    zvl::BuildSpec started;
    started.bpm = 120;
    started.root = 0;
    started.scale = 0;
    zvl::StandaloneSettings settings;
    settings.values.set ("filterState", stateOf (started).toBase64Encoding());
    const auto settingsFile = home.getChildFile (".config/VESK.settings");
    EXPECT_TRUE (settingsFile.getParentDirectory().createDirectory());
    EXPECT_TRUE (zvl::writeStandaloneSettings (settingsFile, settings));
    return settingsFile;
}

/** The tempo of the blueprint in the state the quit saved. */
int savedTempo (const juce::File& settingsFile)
{
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (zvl::readStandaloneSettings (settingsFile).values["filterState"]))
        return -1;
    zvl::BuildSpec restored;
    restored.bpm = -1;
    restored.fromValueTree (juce::ValueTree::readFromData (state.getData(), state.getSize()).getChildWithName (zvl::BuildSpec::typeId));
    return restored.bpm;
}

juce::var jsonIn (const Capture& capture, const juce::String& name)
{
    return juce::JSON::parse (capture.dir.getChildFile (name + ".json"));
}

/** Loads `file` through the menu, agreeing to the question `questionName` first, and waits for
    the Build page to show its blueprint ("loaded"). */
void loadShown (juce::Array<juce::var>& s, const juce::File& file, const juce::String& questionName)
{
    s.add (step ({ { "do", "shot" }, { "name", "before-load" } }));
    chooseFromOptions (s, 3);
    questionAnswered (s, "Load a Saved State", questionName, true);
    chooseInDialog (s, "Load a saved state", file);
    s.add (step ({ { "do", "waitchange" }, { "from", "before-load" }, { "at", at (formTop) },
                   { "size", juce::Array<juce::var> { formAreaWidth, formAreaHeight } }, { "pixels", 200 }, { "name", "loaded" } }));
}

/** Checks that the box kept as `name` (see boxShows) showed while the message thread answered
    within the freeze bound, says how long it all took, and gives what the application held. */
juce::var refusedWhileAnswering (const Capture& capture, const char* name)
{
    SCOPED_TRACE (name);
    EXPECT_TRUE (capture.image (name).isValid()) << "the State Not Loaded box showed";
    const auto box = jsonIn (capture, juce::String (name) + "-box");
    const auto process = jsonIn (capture, juce::String (name) + "-process");
    const auto report = jsonIn (capture, juce::String ("loop-") + name);
    EXPECT_TRUE (box.isObject() && process.isObject() && report.isObject()) << "the message thread answered";
    const auto ms = (double) report["longestMs"];
    EXPECT_LT (ms, freezeMs);
    std::printf ("%s: the box after %.2f s, longest %.1f ms of CPU away from the event loop (%s), resident %d MB, at most %d MB\n",
                 name, (double) box["waitedS"], ms, report["doing"].toString().toRawUTF8(), (int) process["rssKb"] / 1024,
                 (int) process["peakRssKb"] / 1024);
    return process;
}
} // namespace

TEST (OptionsMenuInApp, StateFilesGoThroughTheOneWriterAndTheOneReaderAndTheWindowGoesOnAnswering)
{
    ASSERT_TRUE (appBinary().existsAsFile());
    const auto home = freshDir ("options-app-home");
    const auto disk = home.getChildFile ("States");
    if (! mountSmallDisk (disk, stateDiskBytes))
        GTEST_SKIP() << "this machine does not let the test mount a tmpfs";

    // The state the application starts with outgrows the 4 KB left: a blueprint with a long lyric.
    zvl::BuildSpec started;
    started.bpm = 120;
    started.lyrics = juce::String::repeatedString ("la ", 2000);
    zvl::StandaloneSettings settings;
    settings.values.set ("filterState", stateOf (started).toBase64Encoding());
    const auto settingsFile = home.getChildFile (".config/VESK.settings");
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (zvl::writeStandaloneSettings (settingsFile, settings));

    const auto saved = disk.getChildFile ("song.state");
    zvl::BuildSpec earlier;
    earlier.bpm = 90;
    ASSERT_TRUE (zvl::writeStateFile (saved, stateOf (earlier)));
    const auto old = bytesOf (saved);
    ASSERT_TRUE (fillDisk (disk.getChildFile ("filler"), 4096));

    const auto files = home.getChildFile ("Files");
    ASSERT_TRUE (files.createDirectory());
    const auto fifo = files.getChildFile ("fifo.state"), huge = files.getChildFile ("huge.state");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    {
        const int fd = ::open (huge.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::ftruncate (fd, (off_t) hugeBytes), 0);
        ::close (fd);
    }
    zvl::BuildSpec mine;
    mine.bpm = 97;
    mine.root = 0;
    mine.scale = 0;
    const auto good = files.getChildFile ("tempo97.state");
    ASSERT_TRUE (zvl::writeStateFile (good, stateOf (mine)));

    juce::Array<juce::var> s;
    s.add (step ({ { "do", "loopreport" }, { "name", "loop-start" } }));

    chooseFromOptions (s, 2, "options-menu");
    chooseInDialog (s, "Save current state", saved);
    s.add (step ({ { "do", "findwindow" }, { "window", "^File already exists$" }, { "name", "overwrite-box" } }));
    s.add (keyStep ("Return"));
    boxShows (s, "State Not Saved", "state-not-saved", false);

    // The blueprint the start brought is in no file of the user's: each load asks first.
    chooseFromOptions (s, 3);
    questionAnswered (s, "Load a Saved State", "fifo-question", true);
    chooseInDialog (s, "Load a saved state", fifo);
    boxShows (s, "State Not Loaded", "state-fifo", true);

    s.add (step ({ { "do", "process" }, { "name", "before-huge" } }));
    chooseFromOptions (s, 3);
    questionAnswered (s, "Load a Saved State", "huge-question", true);
    chooseInDialog (s, "Load a saved state", huge);
    boxShows (s, "State Not Loaded", "state-huge", true);

    loadShown (s, good, "load-question");
    s.add (step ({ { "do", "quit" }, { "name", "quit" } }));

    Capture capture;
    const bool drove = driveAppWith (capture, home, { "--loop-report", "--sign-in", "maker@studio.example:secret", "--standin", "0" },
                                     juce::var (s), "options-", 280000);
    EXPECT_TRUE (drove) << capture.driverOutput;

    EXPECT_TRUE (capture.image ("options-menu").isValid());
    EXPECT_TRUE (capture.image ("state-not-saved").isValid()) << "the State Not Saved box showed";
    EXPECT_TRUE (bytesOf (saved) == old) << "the state file on the full disk holds " << saved.getSize() << " bytes";
    EXPECT_EQ (namesIn (disk), juce::StringArray ({ "filler", "song.state" })) << "no temporary left";

    const auto before = jsonIn (capture, "before-huge");
    for (const auto& [name, file] : { std::pair { "state-fifo", fifo }, std::pair { "state-huge", huge } })
    {
        const auto process = refusedWhileAnswering (capture, name);
        EXPECT_FALSE (stringsOf (process["files"]).contains (file.getFullPathName())) << name << ": nothing holds the file open";
    }
    const int growthKb = (int) jsonIn (capture, "state-huge-process")["peakRssKb"] - (int) before["peakRssKb"];
    EXPECT_LT (growthKb, memoryGrowthLimitKb) << "the 2 GB file was not read";
    std::printf ("the most the application held grew by %d KB over the load of the 2 GB file\n", growthKb);
    EXPECT_TRUE (fifo.exists() && huge.getSize() == hugeBytes) << "what the user chose stays as it was";

    // The quit saved the state loaded from the file, and the folder it was chosen in.
    EXPECT_TRUE (capture.image ("loaded").isValid()) << "the Build page showed the loaded blueprint";
    EXPECT_EQ (savedTempo (settingsFile), 97);
    EXPECT_EQ (zvl::readStandaloneSettings (settingsFile).values["lastStateFile"], good.getFullPathName());
}

TEST (OptionsMenuInApp, ACraftedStateAndAForeignTreeAreRefusedWithABoxAndALoadOrResetAsksFirst)
{
    ASSERT_TRUE (appBinary().existsAsFile());
    const auto home = freshDir ("options-ask-home");
    const auto settingsFile = settingsWithUnsavedBlueprint (home);

    const auto files = home.getChildFile ("Files");
    ASSERT_TRUE (files.createDirectory());
    const auto write = [&files] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = files.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };
    const auto list = write ("list.state", vesk::crafted::hugeEmptyList());
    const auto foreign = write ("foreign.state", vesk::crafted::foreignTree());
    zvl::BuildSpec mine;
    mine.bpm = 97;
    const auto good = write ("tempo97.state", stateOf (mine));

    juce::Array<juce::var> s;
    s.add (step ({ { "do", "loopreport" }, { "name", "loop-start" } }));
    // Cancel: neither the reset nor the load happens (a dialog left open would take the next
    // press; a reset would leave nothing for the load to ask about).
    chooseFromOptions (s, 4);
    questionAnswered (s, "Reset to Default State", "reset-question", false);
    chooseFromOptions (s, 3);
    questionAnswered (s, "Load a Saved State", "load-question", false);

    s.add (step ({ { "do", "process" }, { "name", "before-list" } }));
    for (const auto& [name, file] : { std::pair { "state-list", list }, std::pair { "state-foreign", foreign } })
    {
        chooseFromOptions (s, 3);
        questionAnswered (s, "Load a Saved State", juce::String (name) + "-question", true);
        chooseInDialog (s, "Load a saved state", file);
        boxShows (s, "State Not Loaded", name, true);
    }

    loadShown (s, good, "good-question");
    s.add (step ({ { "do", "quit" }, { "name", "quit" } }));

    Capture capture;
    const bool drove = driveAppWith (capture, home, { "--loop-report", "--sign-in", "maker@studio.example:secret", "--standin", "0" },
                                     juce::var (s), "options-ask-", 280000);
    EXPECT_TRUE (drove) << capture.driverOutput;

    for (auto* question : { "reset-question", "load-question" })
        EXPECT_TRUE (capture.image (question).isValid()) << question << " was asked";

    const auto before = jsonIn (capture, "before-list");
    for (auto* name : { "state-list", "state-foreign" })
        refusedWhileAnswering (capture, name);
    const int growthKb = (int) jsonIn (capture, "state-list-process")["peakRssKb"] - (int) before["peakRssKb"];
    EXPECT_LT (growthKb, listGrowthLimitKb) << "the list's values were not built";
    std::printf ("the most the application held grew by %d KB over the refused list\n", growthKb);

    EXPECT_TRUE (capture.image ("loaded").isValid()) << "the Build page showed the loaded blueprint";
    EXPECT_EQ (savedTempo (settingsFile), 97) << "only the good state was loaded";
}

TEST (OptionsMenuInApp, AResetAskedAboutAnUnsavedBlueprintGoesOnOnceTheUserAgrees)
{
    ASSERT_TRUE (appBinary().existsAsFile());
    const auto home = freshDir ("options-reset-home");
    const auto settingsFile = settingsWithUnsavedBlueprint (home);

    juce::Array<juce::var> s;
    s.add (step ({ { "do", "shot" }, { "name", "before-reset" } }));
    chooseFromOptions (s, 4);
    questionAnswered (s, "Reset to Default State", "reset-question", true);
    s.add (step ({ { "do", "waitchange" }, { "from", "before-reset" }, { "at", at (formTop) },
                   { "size", juce::Array<juce::var> { formAreaWidth, formAreaHeight } }, { "pixels", 200 }, { "name", "reset" } }));
    s.add (step ({ { "do", "quit" }, { "name", "quit" } }));

    Capture capture;
    const bool drove = driveAppWith (capture, home, { "--sign-in", "maker@studio.example:secret", "--standin", "0" }, juce::var (s),
                                     "options-reset-", 280000);
    EXPECT_TRUE (drove) << capture.driverOutput;
    EXPECT_TRUE (capture.image ("reset-question").isValid());
    EXPECT_TRUE (capture.image ("reset").isValid()) << "the Build page showed the default blueprint";
    EXPECT_EQ (savedTempo (settingsFile), zvl::BuildSpec().bpm) << "the quit saved the default state";
}

TEST (OptionsMenuInApp, SavesWriteThroughLinksSweepKilledStateSavesAndLeaveTheUsersLookAlikes)
{
    ASSERT_TRUE (appBinary().existsAsFile());
    const auto home = freshDir ("saves-app-home");
    const auto documents = home.getChildFile ("Documents"), music = home.getChildFile ("Music");
    const auto states = home.getChildFile ("States"), synced = home.getChildFile ("synced"), dotfiles = home.getChildFile ("dotfiles");
    for (const auto& folder : { documents, music, states, synced, dotfiles, home.getChildFile (".config") })
        ASSERT_TRUE (folder.createDirectory());

    // The settings kept in a folder of dotfiles, the project and a state in a synced folder: each
    // reached through a link where VESK looks for it.
    zvl::StandaloneSettings settings;
    settings.values.set ("windowX", "40");
    const auto settingsKept = dotfiles.getChildFile ("VESK.settings");
    ASSERT_TRUE (zvl::writeStandaloneSettings (settingsKept, settings));
    const auto settingsLink = home.getChildFile (".config/VESK.settings");
    ASSERT_EQ (::symlink ("../dotfiles/VESK.settings", settingsLink.getFullPathName().toRawUTF8()), 0);

    zvl::BuildSpec earlier;
    earlier.bpm = 90;
    const auto projectKept = synced.getChildFile ("song.vesk"), stateKept = synced.getChildFile ("song.state");
    ASSERT_TRUE (zvl::writeProjectTree (earlier.toValueTree(), projectKept));
    ASSERT_TRUE (zvl::writeStateFile (stateKept, stateOf (earlier)));
    const auto oldProject = bytesOf (projectKept), oldState = bytesOf (stateKept);
    const auto projectLink = documents.getChildFile ("song.vesk"), stateLink = states.getChildFile ("song.state");
    ASSERT_TRUE (projectKept.createSymbolicLink (projectLink, true));
    ASSERT_TRUE (stateKept.createSymbolicLink (stateLink, true));

    // Files of the user's own that only look like temporaries of saves.
    const juce::File lookAlikes[] { documents.getChildFile (".ideas_temp987654321.vesk"), music.getChildFile (".mix_temp202612151030.wav"),
                                    music.getChildFile (".Take_temp0123456789abcdef.wav"),
                                    states.getChildFile (".preset_tempfedcba9876543210.state") };
    for (const auto& f : lookAlikes)
        ASSERT_TRUE (f.replaceWithText ("the user's own ideas"));

    // Three state saves of this home's VESK killed part way.
    juce::Array<juce::File> killed;
    for (int i = 0; i < 3; ++i)
    {
        killed.add (leftByAKilledSave (states.getChildFile ("preset.state"), home));
        ASSERT_TRUE (killed.getLast().existsAsFile());
    }

    juce::Array<juce::var> s;
    const auto editor = zvl::editorLayout (1280, 800);
    s.add (step ({ { "do", "click" }, { "at", at (editor.fileButton.getCentre()) }, { "settle", 0.8 } }));
    s.add (keyStep ("Up"));
    s.add (keyStep ("Return"));
    chooseInDialog (s, "Save VESK project", projectLink);
    boxShows (s, "Replace Project\\?", "replace-project", false);

    chooseFromOptions (s, 2);
    chooseInDialog (s, "Save current state", stateLink);
    s.add (step ({ { "do", "findwindow" }, { "window", "^File already exists$" }, { "name", "overwrite-box" } }));
    s.add (keyStep ("Return"));
    s.add (step ({ { "do", "waitgone" }, { "window", "^File already exists$" } }));

    // A song composed and exported into ~/Music, beside the look-alikes there.
    namespace exporting = vesk::road::exporting;
    const auto build = zvl::build::stripLayout (exporting::editorWidth, exporting::editorHeight - exporting::barHeight);
    const auto remix = zvl::outputpage::layoutRemix (exporting::page().stemCard, 9);
    const auto exported = music.getChildFile ("Exported.wav");
    s.add (step ({ { "do", "click" }, { "at", at (exporting::onPage (build.compose.getCentre())) } }));
    // The Remix button shows once the stems have come and their card has gone.
    s.add (step ({ { "do", "waitcolour" }, { "at", at (exporting::onPage ({ remix.button.getX() + 8, remix.button.getCentreY() })) },
                   { "colour", rgb (zvl::palette::accent) }, { "tolerance", 80 }, { "name", "ready" } }));
    s.add (step ({ { "do", "click" }, { "at", at (exporting::onPage (exporting::page().exportButton.getCentre())) } }));
    exporting::saveThroughDialog (s, "Export full instrumental", "export-dialog", exported, exported);

    s.add (step ({ { "do", "quit" }, { "name", "quit" } }));
    s.add (step ({ { "do", "relaunch" }, { "name", "relaunched" } }));
    s.add (step ({ { "do", "quit" }, { "name", "quit-again" } }));

    Capture capture;
    const bool drove = driveAppWith (capture, home, { "--sign-in", "maker@studio.example:secret", "--standin", "0" }, juce::var (s),
                                     "saves-", 280000);
    EXPECT_TRUE (drove) << capture.driverOutput;

    for (const auto& [link, kept, old] : { std::tuple { projectLink, projectKept, oldProject }, std::tuple { stateLink, stateKept, oldState } })
    {
        EXPECT_TRUE (link.isSymbolicLink()) << link.getFileName() << " is still the user's link";
        EXPECT_EQ (link.getLinkedTarget(), kept);
        EXPECT_FALSE (bytesOf (kept) == old) << kept.getFileName() << " took the save";
    }
    EXPECT_EQ (zvl::readProjectTree (projectKept).getProperty ("bpm").toString(), "145") << "the window's blueprint, saved";
    EXPECT_EQ (zvl::readStateFile (stateKept).outcome, zvl::StateFileRead::read);

    EXPECT_TRUE (settingsLink.isSymbolicLink()) << "the settings are still reached through the link";
    EXPECT_TRUE (zvl::readStandaloneSettings (settingsKept).values.containsKey ("filterState")) << "the quit saved into the dotfiles";

    for (const auto& f : killed)
        EXPECT_FALSE (f.exists()) << f.getFileName() << " left by a killed state save";
    for (const auto& f : lookAlikes)
        EXPECT_EQ (f.loadFileAsString(), "the user's own ideas") << f.getFileName();
    EXPECT_EQ (namesIn (states), juce::StringArray ({ ".preset_tempfedcba9876543210.state", "song.state" }));
    EXPECT_EQ (namesIn (documents), juce::StringArray ({ ".ideas_temp987654321.vesk", "song.vesk" }));
    EXPECT_EQ (namesIn (music), juce::StringArray ({ ".Take_temp0123456789abcdef.wav", ".mix_temp202612151030.wav", "Exported.wav" }));
    EXPECT_GT (exported.getSize(), 44) << "the export landed";
    EXPECT_EQ (namesIn (synced), juce::StringArray ({ "song.state", "song.vesk" })) << "no temporary beside the files";
    EXPECT_FALSE (home.getChildFile (".config/Hallomire/VESK/saves-under-way").exists()) << "nothing left on the record";
}
