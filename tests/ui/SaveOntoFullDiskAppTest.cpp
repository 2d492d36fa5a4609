// The real application saving onto full disks: a project saved over an older one on a disk with
// 4 KB free is refused with the "Project Not Saved" box and the older project stays; the settings
// saved at quit onto a full disk stay as they were, the quit says so on standard error, and the
// next start shows the banner.
#include "AppDriving.h"
#include "ScreenWatch.h"
#include "SmallDisk.h"

#include <app/EarlierRun.h>
#include <app/StandaloneSettings.h>
#include <model/BuildSpec.h>
#include <ui/EditorLayout.h>
#include <ui/Palette.h>
#include <ui/ProjectFile.h>

#include <gtest/gtest.h>

using namespace vesk::test;

namespace
{
constexpr int editorWidth = 1280, editorHeight = 800;
// JUCE's own file dialog (there is no platform one under Xvfb): its file-name box, from the
// dialog window's top-left corner at its standard 600 x 500.
const juce::Point<int> dialogFileBox (311, 438);
/** A lyric long enough that the project (about 6.7 KB) and the saved state outgrow a 4 KB gap. */
constexpr int lyricLength = 6000;
constexpr juce::int64 projectDiskBytes = 64 * 1024, settingsDiskBytes = 1024 * 1024;
/** Room on the settings disk for the session that signing in writes and for the short settings
    of the second quit, each save with its page on the record of saves under way while it lasts;
    not for the long settings of the first quit. */
constexpr juce::int64 settingsDiskFree = 12288;

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::var keyStep (const char* key) { return step ({ { "do", "key" }, { "key", key } }); }
juce::var shotOf (const char* window, const char* name)
{
    return step ({ { "do", "shot" }, { "window", window }, { "name", name }, { "settle", 0.8 } });
}
} // namespace

TEST (SaveOntoFullDiskInApp, TheProjectBoxTellsAndTheQuitTellsAtTheNextStart)
{
    ASSERT_TRUE (appBinary().existsAsFile());
    const auto home = freshDir ("full-disk-home");
    const auto projects = home.getChildFile ("Projects");
    const auto config = home.getChildFile (".config");
    if (! mountSmallDisk (projects, projectDiskBytes) || ! mountSmallDisk (config, settingsDiskBytes))
        GTEST_SKIP() << "this machine does not let the test mount a tmpfs";

    // The project to save: opened from a file with a long lyric.
    zvl::BuildSpec spec;
    spec.lyrics = juce::String::repeatedString ("la ", lyricLength / 3);
    const auto opened = home.getChildFile ("long.vesk");
    ASSERT_TRUE (zvl::writeProjectTree (spec.toValueTree(), opened));
    ASSERT_GT (opened.getSize(), 6000);

    // What is on the full disks from before.
    const auto project = projects.getChildFile ("song.vesk");
    ASSERT_TRUE (zvl::writeProjectTree (zvl::BuildSpec().toValueTree(), project));
    const auto oldProject = bytesOf (project);
    const auto settings = config.getChildFile ("VESK.settings");
    zvl::StandaloneSettings before;
    before.values.set ("windowX", "40");
    before.values.set ("windowY", "40");
    ASSERT_TRUE (zvl::writeStandaloneSettings (settings, before));
    ASSERT_TRUE (fillDisk (projects.getChildFile ("filler"), 4096));
    ASSERT_TRUE (fillDisk (config.getChildFile ("filler"), settingsDiskFree));

    const auto editor = zvl::editorLayout (editorWidth, editorHeight);
    juce::Array<juce::var> s;
    const auto click = [&s] (juce::Point<int> p) { s.add (step ({ { "do", "click" }, { "at", at (p) }, { "settle", 0.8 } })); };
    const auto typeInDialog = [&s] (const char* title, const juce::File& file)
    {
        s.add (step ({ { "do", "click" }, { "window", juce::String ("^") + title + "$" }, { "at", at (dialogFileBox) } }));
        s.add (keyStep ("ctrl+a"));
        s.add (step ({ { "do", "type" }, { "text", file.getFullPathName() } }));
        // A path typed into the box first takes the dialog to its folder, the name left in the box.
        s.add (step ({ { "do", "key" }, { "key", "Return" }, { "settle", 0.8 } }));
        s.add (step ({ { "do", "key" }, { "key", "Return" }, { "settle", 0.8 } }));
    };

    click (editor.fileButton.getCentre());
    s.add (keyStep ("Down"));
    s.add (keyStep ("Down"));
    s.add (keyStep ("Return"));
    typeInDialog ("Open VESK project", opened);

    click (editor.fileButton.getCentre());
    s.add (keyStep ("Up"));
    s.add (keyStep ("Return"));
    typeInDialog ("Save VESK project", project);
    s.add (shotOf ("^Replace Project\\?$", "replace-question"));
    s.add (keyStep ("Return"));
    s.add (shotOf ("^Project Not Saved$", "project-not-saved"));
    s.add (keyStep ("Return"));

    // The quit's save of the settings, with the lyric in the saved state, finds 4 KB free.
    s.add (step ({ { "do", "quit" }, { "name", "quit" } }));
    s.add (step ({ { "do", "relaunch" }, { "name", "relaunched" } }));
    // The banner that says so, by its own pill's width: on a machine without audio output another
    // banner stands in the same place once this one was read.
    const auto notSavedNotice = zvl::settingsNotSavedNotice ("the disk is full");
    const auto pill = noticePill (editorWidth, notSavedNotice);
    constexpr int pillSlack = 6;
    s.add (watch ("banner",
                  { area (noticePillRow (editorWidth, notSavedNotice), zvl::palette::accent, 40, pill.getWidth() - pillSlack,
                          pill.getWidth() + pillSlack) },
                  {}, 150.0));

    Capture capture;
    const bool drove = driveAppWith (capture, home, { "--sign-in", "maker@studio.example:correct horse", "--standin", "0" },
                                     juce::var (s), "full-disk-", 280000);
    EXPECT_TRUE (drove) << capture.driverOutput;

    EXPECT_TRUE (capture.image ("project-not-saved").isValid()) << "the Project Not Saved box showed";
    EXPECT_TRUE (bytesOf (project) == oldProject) << "the project on the full disk holds " << project.getSize() << " bytes";
    EXPECT_EQ (projects.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary left";

    // The first quit could not save, and said so; the next start found the settings from before
    // whole (a cut file would have been set aside as damaged) and showed the banner. Its own quit,
    // with the short default blueprint, found room again.
    const auto errors = capture.dir.getChildFile ("application.stderr").loadFileAsString();
    const auto notSaved = "VESK: the settings were not saved to " + settings.getFullPathName() + ": the disk is full";
    EXPECT_TRUE (errors.contains (notSaved)) << errors;
    EXPECT_EQ (errors.indexOf (notSaved), errors.lastIndexOf (notSaved)) << "only the first quit failed";
    EXPECT_EQ (config.findChildFiles (juce::File::findFiles, false, "*.damaged*").size(), 0) << "nothing set aside";
    EXPECT_TRUE (capture.image ("banner").isValid()) << "the banner showed at the next start";
    EXPECT_TRUE (zvl::readStandaloneSettings (settings).values.containsKey ("windowX"));
    EXPECT_EQ (config.findChildFiles (juce::File::findFiles, false, ".VESK*").size(), 0) << "no temporary and no mark left";
}
