// A stem's MIDI chip dragged with the real pointer (xdotool) onto another X client that accepts
// file drops over XDND (tests/droptarget), and the dropped file read back with mido. The scenario
// runs on a display of its own, in a second run of this test binary, so that no other window test
// moves the pointer meanwhile.
#include "PointerDrag.h"
#include "StemStripTestAccess.h"

#include "../engine/SignalFixtures.h"
#include "../engine/StemFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using A = EditorTestAccess;
using S = StemStripTestAccess;

namespace
{
// The test runs in two processes. The outer run checks that the drop-target binary exists, then
// relaunches this executable under xvfb-run with the inner flag set and filtered to this one test,
// and passes only if that run exits with 0. The inner run fills a processor with a tone on every
// stem and two notes on stem 1. It then shows the editor's Output view, drags that strip's MIDI
// chip onto the target with the real pointer, and reads the dropped file back with mido.
constexpr const char* innerFlag = "VESK_STEM_DRAG_INNER";
constexpr int kStem = 1;

void runInner()
{
    ZarvelAudioProcessor processor;
    vesk::test::standInJob (processor, [] (BackendClient& b) { while (! b.exitRequested()) b.sleepUnlessExit (5); });
    processor.prepareToPlay (48000.0, 512);
    {
        // 96000 samples at 48000 Hz is two seconds of tone, matching the songLength set below.
        auto tone = vesk::test::sine (110.0, 48000.0, 96000);
        juce::MidiMessageSequence notes;
        // Note 41 sounds from 0 to 0.5 and note 44 from 0.5 to 1.0, so mido should list "41 44" in
        // that order.
        notes.addEvent (juce::MidiMessage::noteOn (1, 41, (juce::uint8) 100).withTimeStamp (0.0));
        notes.addEvent (juce::MidiMessage::noteOff (1, 41).withTimeStamp (0.5));
        notes.addEvent (juce::MidiMessage::noteOn (1, 44, (juce::uint8) 90).withTimeStamp (0.5));
        notes.addEvent (juce::MidiMessage::noteOff (1, 44).withTimeStamp (1.0));
        notes.updateMatchedPairs();
        vesk::test::installNotes (processor, kStem, notes);

        // Stem buffers and flags are written under audioLock because the audio thread reads them.
        const juce::SpinLock::ScopedLockType lock (processor.audioLock);
        for (auto& s : processor.stems)
        {
            s.audio.makeCopyOf (tone);
            s.rendered.makeCopyOf (tone);
            s.hasAudio = true;
        }
        processor.fullMix.makeCopyOf (tone);
        processor.hasNotes[(size_t) kStem] = true;
        processor.songLength = 96000;
    }
    processor.hasTrack = true;
    processor.stemsReady = true;

    auto editor = std::make_unique<ZarvelAudioProcessorEditor> (processor);
    A::stopClock (*editor);
    vesk::test::signIn (processor);
    A::splash (*editor).finish();
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->showView (ZarvelAudioProcessorEditor::Output);
    A::tick (*editor);
    vesk::test::pump (200);

    // If several children report stem 1, the last one found is used.
    zvl::StemStrip* strip = nullptr;
    for (auto* c : A::outputPage (*editor).getChildren())
        if (auto* s = dynamic_cast<zvl::StemStrip*> (c); s != nullptr && s->getStem() == kStem)
            strip = s;
    ASSERT_NE (strip, nullptr);

    vesk::test::DropTargetClient target;
    ASSERT_TRUE (target.start());

    auto& chip = S::chip (*strip, true);
    ASSERT_TRUE (vesk::test::dragWithPointer (chip.getScreenBounds().getCentre(), target.centre()));
    EXPECT_TRUE (target.waitForDrop()) << "the target never got a drop";
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return ! chip.isDragging(); }, 10000));

    const auto paths = target.droppedPaths();
    ASSERT_EQ (paths.size(), 1) << paths.joinIntoString ("\n");
    const juce::File dropped (paths[0]);
    ASSERT_TRUE (dropped.existsAsFile()) << paths[0];
    EXPECT_EQ (dropped.getFileExtension(), ".mid");
    EXPECT_TRUE (dropped.getFileName().contains ("Bass")) << dropped.getFileName();

    juce::String out;
    // The script prints the ticks per beat, the first set_tempo value and the pitch of each
    // note-on whose velocity is above zero.
    ASSERT_EQ (vesk::test::runCommand ({ "/usr/bin/python3", "-c", R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
tempo = [m.tempo for t in f.tracks for m in t if m.type == 'set_tempo']
notes = [m.note for t in f.tracks for m in t if m.type == 'note_on' and m.velocity > 0]
print(f.ticks_per_beat, tempo[0], *notes)
)", dropped.getFullPathName() }, &out), 0);
    // 60000000 / 145 truncates to 413793 microseconds per beat, so the expected line is "960
    // 413793 41 44".
    EXPECT_EQ (out.trim(), "960 " + juce::String (60000000 / 145) + " 41 44") << "the stem's notes at the blueprint's tempo";

    editor.reset();
}
} // namespace

TEST (StemDragOut, MidiChipDropsTheStemsNotesIntoAnotherApplication)
{
    if (std::getenv (innerFlag) != nullptr)
    {
        runInner();
        return;
    }

    ASSERT_TRUE (vesk::test::DropTargetClient::binary().existsAsFile());
    // With -a, xvfb-run picks a free display number, so the inner run's pointer moves there and
    // nowhere else.
    juce::StringArray command { "env", juce::String (innerFlag) + "=1", "xvfb-run", "-a", "-s", "-screen 0 1600x1000x24",
                                juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                "--gtest_filter=StemDragOut.MidiChipDropsTheStemsNotesIntoAnotherApplication" };
    juce::String output;
    const int code = vesk::test::runCommand (command, &output, 180000);
    EXPECT_EQ (code, 0) << output;
}
