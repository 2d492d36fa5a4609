// How tests/ui/drive_app.py starts the application: as on a clean Debian 12 machine, whatever
// desktop programs this machine has, so that a driven run meets the same file dialogs everywhere.
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** Starts `program` the way the driver starts the application, with `path` as the PATH the
    driver itself runs with; returns what the program wrote to $HOME/seen. */
juce::String launchedWith (const juce::File& program, const juce::String& path)
{
    const auto home = vesk::test::freshDir ("launch-home");
    const auto driver = vesk::test::sourceDir().getChildFile ("tests/ui");
    const juce::String launch ("import sys\n"
                               "sys.path.insert(0, sys.argv[1])\n"
                               "import drive_app\n"
                               "sys.exit(drive_app.launch(sys.argv[2], sys.argv[3]).wait())\n");
    juce::String output;
    if (vesk::test::runCommand ({ "/usr/bin/env", "PATH=" + path, "/usr/bin/python3", "-c", launch, driver.getFullPathName(),
                                  program.getFullPathName(), home.getFullPathName() },
                                &output)
        != 0)
        return "(the launch failed: " + output + ")";
    return home.getChildFile ("seen").loadFileAsString();
}
} // namespace

TEST (AppLaunch, TheApplicationFindsNoDesktopDialogProgramButEveryOtherProgram)
{
    // The framework opens zenity or kdialog for its file dialogs when `which` finds one, and its
    // own dialog otherwise; a driven run must always meet its own.
    const auto dir = vesk::test::freshDir ("launch-programs");
    const auto desktop = dir.getChildFile ("desktop");
    desktop.createDirectory();
    for (auto* name : { "zenity", "kdialog" })
    {
        const auto fake = desktop.getChildFile (name);
        ASSERT_TRUE (fake.replaceWithText ("#!/bin/sh\nexit 0\n", false, false, "\n"));
        ASSERT_TRUE (fake.setExecutePermission (true));
    }
    const auto app = dir.getChildFile ("app");
    ASSERT_TRUE (app.replaceWithText ("#!/bin/sh\n"
                                      "for p in zenity kdialog sox; do which $p >/dev/null && echo $p; done > \"$HOME/seen\"\n",
                                      false, false, "\n"));
    ASSERT_TRUE (app.setExecutePermission (true));

    const juce::String systemPath ("/usr/local/bin:/usr/bin:/bin");
    struct Case
    {
        juce::String path, seen;
    };
    for (const auto& c : { Case { desktop.getFullPathName() + ":" + systemPath, "sox\n" },
                           Case { systemPath + ":" + desktop.getFullPathName(), "sox\n" },
                           Case { systemPath, "sox\n" } })
    {
        SCOPED_TRACE (c.path.toStdString());
        EXPECT_EQ (launchedWith (app, c.path), c.seen);
    }
}
