// The real application asked, through File > Open and the framework's own dialog, to open a
// "project" that is a FIFO no one writes to, and one that is a link to /dev/zero: each is refused
// at once with the "Project Not Opened" box saying why, and the window goes on answering.
#include "AppDriving.h"
#include "FreezeBound.h"
#include "TestSupport.h"

#include <ui/EditorLayout.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using vesk::test::at;
using vesk::test::Capture;
using vesk::test::step;

/** JUCE's own file dialog at its standard size: its file-name box, from the window's top-left. */
const juce::Point<int> dialogFileBox (311, 438);
constexpr const char* dialogTitle = "^Open VESK project$";
constexpr const char* refusedTitle = "^Project Not Opened$";

/** Opens `file` the way a user does, and keeps the refusal box and the message thread's report. */
void openThroughTheMenu (juce::Array<juce::var>& steps, const juce::File& file, const juce::String& name)
{
    const auto fileButton = zvl::editorLayout (1280, 800).fileButton.getCentre();
    steps.add (step ({ { "do", "click" }, { "at", at (fileButton) }, { "settle", 0.8 } }));
    steps.add (step ({ { "do", "key" }, { "key", "Down" } }));
    steps.add (step ({ { "do", "key" }, { "key", "Down" } }));
    steps.add (step ({ { "do", "key" }, { "key", "Return" } }));
    steps.add (step ({ { "do", "click" }, { "window", dialogTitle }, { "at", at (dialogFileBox) } }));
    steps.add (step ({ { "do", "key" }, { "key", "ctrl+a" } }));
    steps.add (step ({ { "do", "type" }, { "text", file.getFullPathName() } }));
    // The first Return takes the dialog to the typed folder and picks the file; the second opens it.
    steps.add (step ({ { "do", "key" }, { "key", "Return" }, { "settle", 0.8 } }));
    steps.add (step ({ { "do", "key" }, { "key", "Return" } }));
    steps.add (step ({ { "do", "findwindow" }, { "window", refusedTitle }, { "name", name + "-box" }, { "settle", 0.8 } }));
    steps.add (step ({ { "do", "shot" }, { "name", name } }));
    // Answered only by a message thread that is back in its event loop.
    steps.add (step ({ { "do", "loopreport" }, { "name", "loop-" + name } }));
    steps.add (step ({ { "do", "key" }, { "key", "Return" } }));
    steps.add (step ({ { "do", "waitgone" }, { "window", refusedTitle } }));
}
} // namespace

TEST (ProjectThatIsNoFile, AFifoOrALinkToADeviceIsRefusedWithTheBoxAndTheWindowGoesOnAnswering)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    const auto folder = vesk::test::freshDir ("not-a-project");
    const auto fifo = folder.getChildFile ("x.vesk"), zero = folder.getChildFile ("zero.vesk");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);

    juce::Array<juce::var> steps;
    steps.add (step ({ { "do", "loopreport" }, { "name", "loop-start" } }));
    openThroughTheMenu (steps, fifo, "fifo");
    openThroughTheMenu (steps, zero, "zero");
    steps.add (step ({ { "do", "shot" }, { "name", "after" } }));

    Capture capture;
    EXPECT_TRUE (vesk::test::driveAppWith (capture, vesk::test::freshDir ("not-a-project-home"),
                                           { "--loop-report", "--sign-in", "maker@studio.example:secret", "--standin", "0" },
                                           juce::var (steps), "project-no-file-", 280000));

    for (auto* name : { "fifo", "zero" })
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (capture.image (name).isValid()) << "the refusal box showed";
        const auto box = juce::JSON::parse (capture.dir.getChildFile (juce::String (name) + "-box.json"));
        EXPECT_TRUE (box.isObject()) << "a window titled Project Not Opened";
        const auto report = juce::JSON::parse (capture.dir.getChildFile (juce::String ("loop-") + name + ".json"));
        ASSERT_TRUE (report.isObject()) << "the message thread answered";
        const auto ms = (double) report["longestMs"];
        std::printf ("%s: longest %.1f ms of CPU away from the event loop, %s\n", name, ms, report["doing"].toString().toRawUTF8());
        EXPECT_LT (ms, vesk::test::freezeMs);
    }
    EXPECT_TRUE (capture.image ("after").isValid()) << "the window is still there";
    EXPECT_TRUE (fifo.exists() && zero.isSymbolicLink()) << "what the user chose stays as it was";
}
