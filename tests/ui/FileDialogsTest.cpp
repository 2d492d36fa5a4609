// Every file dialog of the application is the framework's own and starts no child process: a
// desktop dialog is found and run through child processes, each a fork of the whole application
// on the message thread. In the real editor window against the stand-in service, with a zenity and
// a kdialog of the test's own on the PATH, so that a dialog asking for the desktop's would run one
// of them each time it opened; pictures of each dialog under test-artifacts/ (file-dialog-*.png).
#include "ChildProcessCounter.h"
#include "OutputPageTestAccess.h"
#include "StripsInEditorFixture.h"

#include <ui/build/BuildPageContent.h>

#include <gtest/gtest.h>

#include <cstdlib>

using A = EditorTestAccess;
using S = StemStripTestAccess;

namespace
{
constexpr int bassStem = 1;
// A transcription may run before the MIDI export's dialog opens.
constexpr int dialogWaitMs = 30000;

struct FileDialogs : vesk::test::StripsInEditor
{
    juce::String pathBefore;

    void SetUp() override
    {
        StripsInEditor::SetUp();
        // Programs that would show a desktop dialog: each ends at once, as a dismissed one does.
        const auto programs = vesk::test::freshDir ("desktop-dialogs");
        for (const auto* name : { "zenity", "kdialog" })
        {
            const auto program = programs.getChildFile (name);
            ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\nexit 1\n"));
            ASSERT_TRUE (program.setExecutePermission (true));
        }
        pathBefore = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        setenv ("PATH", (programs.getFullPathName() + ":" + pathBefore).toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("PATH", pathBefore.toRawUTF8(), 1);
        StripsInEditor::TearDown();
    }

    void compose()
    {
        record ([&] { editor->composeRequest(); });
        waitForPoller();
        ASSERT_TRUE (processor->stemsReady.load());
        A::tick (*editor, 3);
        ASSERT_EQ (A::view (*editor), ZarvelAudioProcessorEditor::Output);
    }
};
} // namespace

TEST_F (FileDialogs, EveryDialogIsTheFrameworksOwnAndStartsNoChildProcess)
{
    // The framework looks for the desktop's dialog programs once per process and keeps the answer:
    // looked for here, with the test's own on the PATH, every later dialog that asked for the
    // desktop's would run one.
    ASSERT_TRUE (juce::FileChooser::isPlatformDialogAvailable())
        << "the framework already decided, before this test, that no desktop dialog exists: run the test in a process of its own";
    compose();

    auto* bass = strip (bassStem);
    ASSERT_NE (bass, nullptr);
    const struct { const char* name; std::function<void()> open; juce::String title; } dialogs[] = {
        { "stem-wav", [&] { bass->exportMenuChosen (1); }, "Export Bass (WAV)" },
        { "stem-midi", [&] { bass->exportMenuChosen (2); }, "Export Bass (MIDI)" },
        { "replace-stem", [&] { bass->exportMenuChosen (3); }, "Replace Bass audio" },
        { "full-export", [&] { A::outputPage (*editor).exportFull(); }, "Export full instrumental" },
        { "plugin-folder", [&] { S::instrumentMenu (*bass).chooseFolder(); }, "Choose your VST3 / plug-in folder" },
        { "drum-folder", [&]
          {
              editor->showView (ZarvelAudioProcessorEditor::Build);
              A::buildPage (*editor).getContent()->chooseSamplesFolder();
          }, "Choose your drum-samples folder" },
        { "open-project", [&] { editor->doOpenProject(); }, "Open VESK project" },
        { "save-project", [&] { editor->doSaveProject(); }, "Save VESK project" },
    };
    for (const auto& d : dialogs)
    {
        SCOPED_TRACE (d.name);
        const int childrenBefore = vesk::test::childProcessesStarted();
        d.open();
        // A desktop dialog starts its program as the dialog opens.
        EXPECT_EQ (vesk::test::childProcessesStarted(), childrenBefore) << "opening the dialog started a child process";
        ASSERT_TRUE (vesk::test::pumpUntil ([] { return vesk::test::shownFileDialog() != nullptr; }, dialogWaitMs))
            << "the framework's dialog never showed";
        auto* dialog = vesk::test::shownFileDialog();
        EXPECT_EQ (dialog->getName(), d.title);
        EXPECT_EQ (vesk::test::childProcessesStarted(), childrenBefore) << "showing the dialog started a child process";
        vesk::test::saveArtifact (dialog->createComponentSnapshot (dialog->getLocalBounds()),
                                  juce::String ("file-dialog-") + d.name);

        vesk::test::closeModalWindows();
        ASSERT_TRUE (vesk::test::pumpUntil ([] { return vesk::test::shownFileDialog() == nullptr; }));
        EXPECT_EQ (vesk::test::childProcessesStarted(), childrenBefore) << "closing the dialog started a child process";
        editor->showView (ZarvelAudioProcessorEditor::Output);
    }
}
