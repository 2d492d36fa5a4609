// The "FULL WAV" chip dragged with the real pointer (xdotool) onto another X client that accepts
// file drops over XDND. The scenario runs on a display of its own, in a second run of this test
// binary, so that no other window test moves the pointer meanwhile.
#include "EditorTestAccess.h"
#include "OutputPageTestAccess.h"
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
constexpr int targetX = 1320, targetY = 200, targetSize = 200;

juce::File dropTargetBinary()
{
    return juce::File (VESK_BINARY_DIR).getChildFile ("tests/droptarget/vesk_drop_target");
}

/** Runs an xdotool command; it only sends input, so the window's events wait for the next pump. */
bool xdotool (const juce::StringArray& args)
{
    juce::StringArray command { "xdotool" };
    command.addArray (args);
    juce::String output;
    const int code = vesk::test::runCommand (command, &output);
    if (code != 0)
        ADD_FAILURE() << command.joinIntoString (" ") << ": " << code << " " << output;
    return code == 0;
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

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
    pump (200);

    const auto dropDir = vesk::test::freshDir ("drop");
    const auto received = dropDir.getChildFile ("received.txt");
    const auto ready = dropDir.getChildFile ("ready");
    juce::ChildProcess target;
    ASSERT_TRUE (target.start (juce::StringArray { dropTargetBinary().getFullPathName(), "--out", received.getFullPathName(),
                                                   "--ready", ready.getFullPathName(),
                                                   "--x", juce::String (targetX), "--y", juce::String (targetY),
                                                   "--size", juce::String (targetSize), "--timeout", "60" },
                               0));
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return ready.existsAsFile(); }, 20000));
    pump (300);

    auto& chip = P::mixChip (A::outputPage (*editor));
    const auto from = chip.getScreenBounds().getCentre();
    const auto to = juce::Point<int> (targetX + targetSize / 2, targetY + targetSize / 2);

    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y) }));
    pump (100);
    ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
    pump (100);
    // Small steps first, so the chip sees a drag, then across to the target.
    for (int step = 1; step <= 20; ++step)
    {
        const auto p = from + (to - from) * step / 20;
        ASSERT_TRUE (xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }));
        pump (40);
    }
    pump (300);
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));

    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return ! target.isRunning(); }, 30000)) << "the target never got a drop";
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return ! chip.isDragging(); }, 10000)) << "the chip is usable again";

    juce::StringArray paths;
    paths.addLines (received.loadFileAsString());
    paths.removeEmptyStrings();
    ASSERT_EQ (paths.size(), 1) << received.loadFileAsString();
    const juce::File dropped (paths[0]);
    ASSERT_TRUE (dropped.existsAsFile()) << paths[0];
    EXPECT_TRUE (dropped.getFullPathName().startsWith (juce::String::fromUTF8 (tempFolder))) << "the path arrived intact";

    juce::String samples, type;
    EXPECT_EQ (vesk::test::runCommand ({ "soxi", "-s", dropped.getFullPathName() }, &samples), 0);
    EXPECT_EQ (samples.trim(), juce::String (songSamples)) << "the song's length";
    EXPECT_EQ (vesk::test::runCommand ({ "soxi", "-t", dropped.getFullPathName() }, &type), 0);
    EXPECT_EQ (type.trim(), "wav");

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

    ASSERT_TRUE (dropTargetBinary().existsAsFile());
    // A private TMPDIR with a space and a non-ASCII letter in it: the render's path must arrive intact.
    const auto tmp = vesk::test::freshDir (juce::String::fromUTF8 ("drag out \xc3\xbc"));
    juce::StringArray command { "env", juce::String (innerFlag) + "=" + tmp.getFullPathName(), "xvfb-run", "-a", "-s", "-screen 0 1600x1000x24",
                                juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                "--gtest_filter=DragOut.FullWavChipDropsTheMixIntoAnotherApplication" };
    juce::String output;
    const int code = vesk::test::runCommand (command, &output, 180000);
    EXPECT_EQ (code, 0) << output;
}
