// The "FULL WAV" chip dragged with the real pointer (xdotool) onto another X client that accepts
// file drops over XDND. The scenario runs on a display of its own, in a second run of this test
// binary, so that no other window test moves the pointer meanwhile.
#include "EditorTestAccess.h"
#include "OutputPageTestAccess.h"
#include "PointerDrag.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdlib.h>

using A = EditorTestAccess;
using P = OutputPageTestAccess;

namespace
{
constexpr const char* innerFlag = "VESK_DRAG_OUT_INNER";
constexpr int songSamples = 48000 * 3;

void runInner (const char* tempFolder)
{
    // Renders go to the folder the outer run chose; xvfb-run itself needs a plain TMPDIR.
    ::setenv ("TMPDIR", tempFolder, 1);

    ZarvelAudioProcessor processor;
    vesk::test::standInJob (processor, [] (BackendClient& b) { while (! b.exitRequested()) b.sleepUnlessExit (5); });
    processor.prepareToPlay (48000.0, 512);
    vesk::test::installTone (processor, songSamples);

    auto editor = std::make_unique<ZarvelAudioProcessorEditor> (processor);
    A::stopClock (*editor);
    vesk::test::signIn (processor); // after the editor read the (empty) saved session
    A::splash (*editor).finish();
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    editor->showView (ZarvelAudioProcessorEditor::Output);
    A::tick (*editor);
    vesk::test::pump (200);

    vesk::test::DropTargetClient target;
    ASSERT_TRUE (target.start());

    auto& chip = P::mixChip (A::outputPage (*editor));
    // The page renders the mix in the background after the tick; the user drags a ready chip.
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { A::tick (*editor); return ! chip.isPreparing(); }, 30000));
    ASSERT_TRUE (vesk::test::dragWithPointer (chip.getScreenBounds().getCentre(), target.centre()));

    EXPECT_TRUE (target.waitForDrop()) << "the target never got a drop";
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return ! chip.isDragging(); }, 10000)) << "the chip is usable again";

    const auto paths = target.droppedPaths();
    ASSERT_EQ (paths.size(), 1) << paths.joinIntoString ("\n");
    const juce::File dropped (paths[0]);
    ASSERT_TRUE (dropped.existsAsFile()) << paths[0];
    EXPECT_TRUE (dropped.getFullPathName().startsWith (juce::String::fromUTF8 (tempFolder))) << "the path arrived intact";

    juce::String samples, type;
    EXPECT_EQ (vesk::test::runCommand ({ "soxi", "-s", dropped.getFullPathName() }, &samples), 0);
    EXPECT_EQ (samples.trim(), juce::String (songSamples)) << "the song's length";
    EXPECT_EQ (vesk::test::runCommand ({ "soxi", "-t", dropped.getFullPathName() }, &type), 0);
    EXPECT_EQ (type.trim(), "wav");

    // The list as the X server carried it: one line, ended with CR LF as a text/uri-list's lines are.
    vesk::test::DropTargetClient raw (vesk::test::DropTargetClient::rawBinary());
    ASSERT_TRUE (raw.start());
    ASSERT_TRUE (vesk::test::dragWithPointer (chip.getScreenBounds().getCentre(), raw.centre()));
    EXPECT_TRUE (raw.waitForDrop()) << "the raw target never got a drop";
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return ! chip.isDragging(); }, 10000));
    const auto list = raw.receivedText();
    EXPECT_TRUE (list.startsWith ("file://")) << list;
    EXPECT_TRUE (list.endsWith ("\r\n")) << list;
    EXPECT_EQ (list.indexOf ("\r\n"), list.length() - 2) << "a single line: " << list;
    const auto path = juce::URL::removeEscapeChars (list.trimEnd().fromFirstOccurrenceOf ("file://", false, false));
    EXPECT_TRUE (path.startsWith (juce::String::fromUTF8 (tempFolder))) << path;

    editor.reset();
}
} // namespace

TEST (DragOut, FullWavChipDropsTheMixIntoAnotherApplication)
{
    if (auto* tempFolder = std::getenv (innerFlag))
    {
        runInner (tempFolder);
        return;
    }

    ASSERT_TRUE (vesk::test::DropTargetClient::binary().existsAsFile());
    // A private TMPDIR with a space and a non-ASCII letter in it: the render's path must arrive intact.
    const auto tmp = vesk::test::freshDir (juce::String::fromUTF8 ("drag out \xc3\xbc"));
    juce::StringArray command { "env", juce::String (innerFlag) + "=" + tmp.getFullPathName(), "xvfb-run", "-a", "-s", "-screen 0 1600x1000x24",
                                juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                "--gtest_filter=DragOut.FullWavChipDropsTheMixIntoAnotherApplication" };
    juce::String output;
    const int code = vesk::test::runCommand (command, &output, 180000);
    EXPECT_EQ (code, 0) << output;
}
