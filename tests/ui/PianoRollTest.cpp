// The piano roll component driven through its mouse handlers against a real processor.
#include "MouseFixtures.h"
#include "Snapshots.h"
#include "TestSupport.h"
#include "engine/StemFixtures.h"

#include <app/PluginProcessor.h>
#include <ui/output/PianoRoll.h>

#include <gtest/gtest.h>

using namespace vesk::test;
using zvl::pianoroll::Note;

namespace
{
// Bass is stem 1 and drums stem 0; the drums case checks that added notes go out on MIDI channel
// 10.
constexpr int bassStem = 1;
constexpr int drumsStem = 0;

juce::MidiMessageSequence sequenceOf (std::initializer_list<Note> notes, int channel = 1)
{
    juce::MidiMessageSequence seq;
    for (const auto& n : notes)
    {
        seq.addEvent (juce::MidiMessage::noteOn (channel, n.note, (juce::uint8) juce::roundToInt (n.velocity * 127)), n.start);
        seq.addEvent (juce::MidiMessage::noteOff (channel, n.note), n.end);
    }
    seq.updateMatchedPairs();
    return seq;
}

// Each test starts with its own processor at 120 BPM, an eight-second song and two bass notes,
// with a roll open on the bass stem at 780 by 380.
struct Roll : ::testing::Test
{
    ZarvelAudioProcessor p;
    std::unique_ptr<zvl::PianoRoll> roll;

    void SetUp() override
    {
        p.spec.bpm = 120;
        // Song length is counted in samples, so eight seconds is eight times the processor's
        // sample rate; the roll reads it back as totalSeconds 8.0.
        p.songLength = (int) (8 * p.sampleRate.load());
        // Two notes: 1.0 to 1.5 s on key 60 at velocity 100, and 2.0 to 3.0 s on key 64 at
        // velocity 64.
        install (bassStem, sequenceOf ({ { 1.0, 1.5, 60, 100.0f / 127.0f }, { 2.0, 3.0, 64, 64.0f / 127.0f } }));
        open (bassStem);
    }

    void install (int stem, juce::MidiMessageSequence seq)
    {
        vesk::test::installNotes (p, stem, std::move (seq));
        // Marking the stem as having notes is what keeps the roll from transcribing its audio; the
        // last edit test clears this flag to force that path.
        p.hasNotes[(size_t) stem] = true;
    }

    void open (int stem)
    {
        // Replacing the unique_ptr destroys any roll already open, so tests can reopen on another
        // stem or on notes just installed.
        roll = std::make_unique<zvl::PianoRoll> (p, stem);
        // The geometry that `at` reads depends on this size, so the size must be set before any
        // point is computed.
        roll->setSize (780, 380);
    }

    // Reads what the processor holds for the stem, not what the roll shows, so tests can tell a
    // written edit from a drawn one.
    std::vector<Note> stemNotes (int stem = bassStem)
    {
        return zvl::pianoroll::notesFromSequence (*p.stemNotesSnapshot (stem));
    }

    // Returns the point at the middle of the pitch's row at `seconds`. It asks for fresh geometry
    // on each call, so points follow zoom, scroll and changes in the row range.
    juce::Point<float> at (double seconds, int pitch) const
    {
        const auto g = roll->geometry();
        return { g.xOfTime (seconds), g.rowTop (pitch) + g.rowHeight() / 2.0f };
    }
};
} // namespace

TEST_F (Roll, OpensWithTheStemsNotesOverTheSong)
{
    ASSERT_EQ (roll->getNotes().size(), 2u);
    EXPECT_EQ (roll->getNotes()[0], (Note { 1.0, 1.5, 60, 100.0f / 127.0f }));
    const auto g = roll->geometry();
    // With notes on keys 60 and 64, the rows shown run from 56 to 68.
    EXPECT_EQ (g.lowNote, 56);
    EXPECT_EQ (g.highNote, 68);
    EXPECT_DOUBLE_EQ (g.totalSeconds, 8.0);
}

TEST_F (Roll, PressingAndReleasingWithoutMovingChangesNothing)
{
    const auto before = p.notesGeneration[bassStem].load();
    // An empty path is a plain click. The second drag goes out and comes back to where it pressed,
    // so its net move is zero.
    dragAlong (*roll, at (1.2, 60), {});
    dragAlong (*roll, at (1.2, 60), { at (1.9, 62), at (1.2, 60) });
    EXPECT_FALSE (p.notesEdited[bassStem].load());
    EXPECT_EQ (p.notesGeneration[bassStem].load(), before);
    // The click leaves note 0, the one on key 60, selected.
    EXPECT_EQ (roll->getSelection(), std::set<int> { 0 });
    EXPECT_FALSE (roll->isDragging());
}

TEST_F (Roll, AMovedNoteIsWrittenBackOnceWhenReleased)
{
    roll->mouseDown (mouseAt (*roll, at (1.2, 60), leftButton));
    roll->mouseDrag (mouseAt (*roll, at (1.7, 61), leftButton));
    EXPECT_FALSE (p.notesEdited[bassStem].load()) << "nothing is written during the drag";
    roll->mouseUp (mouseAt (*roll, at (1.7, 61)));

    EXPECT_TRUE (p.notesEdited[bassStem].load());
    const auto written = stemNotes();
    ASSERT_EQ (written.size(), 2u);
    // Pressing at 1.2 s and releasing at 1.7 s on the next key up moves the note by +0.5 s and +1
    // key: 1.0–1.5 on 60 becomes 1.5–2.0 on 61, and its length and velocity stay the same.
    EXPECT_EQ (written[0], (Note { 1.5, 2.0, 61, 100.0f / 127.0f }));
    EXPECT_EQ (written[1], (Note { 2.0, 3.0, 64, 64.0f / 127.0f }));
}

TEST_F (Roll, CtrlClickDeletesAsTheRightButtonDoes)
{
    // Each case gives the buttons pressed, whether both notes are selected first, and how many
    // notes should be left: one when only the clicked note goes, none when the whole selection
    // goes.
    struct Case { juce::ModifierKeys mods; bool selectBoth; size_t left; };
    for (const auto& c : { Case { rightButton, false, 1 }, Case { ctrlLeft, false, 1 }, Case { rightButton, true, 0 },
                           Case { ctrlLeft, true, 0 } })
    {
        // Calling SetUp again reinstalls the two notes and opens a new roll, so each case starts
        // from both notes.
        SetUp();
        if (c.selectBoth)
        {
            dragAlong (*roll, at (1.2, 60), {});
            // Shift-clicking adds the second note to the selection without dropping the first.
            dragAlong (*roll, at (2.5, 64), {}, shiftLeft);
            ASSERT_EQ (roll->getSelection().size(), 2u);
        }
        roll->mouseDown (mouseAt (*roll, at (2.5, 64), c.mods));
        roll->mouseUp (mouseAt (*roll, at (2.5, 64)));
        EXPECT_EQ (roll->getNotes().size(), c.left);
        EXPECT_EQ (stemNotes().size(), c.left);
        EXPECT_TRUE (roll->getSelection().empty());
    }
}

TEST_F (Roll, ADeletionDuringADragEndsIt)
{
    // The second press of a double-click begins a move; the double-click deletes the note.
    roll->mouseDown (mouseAt (*roll, at (1.2, 60), leftButton, 2));
    // Deleting note 0 moves the key-64 note to index 0. The drag below would move that note if the
    // move begun by the press were still running.
    roll->mouseDoubleClick (mouseAt (*roll, at (1.2, 60), leftButton, 2));
    EXPECT_FALSE (roll->isDragging());
    roll->mouseDrag (mouseAt (*roll, at (3.5, 66), leftButton, 2, at (1.2, 60)));
    roll->mouseUp (mouseAt (*roll, at (3.5, 66), {}, 2, at (1.2, 60)));

    const std::vector<Note> left { { 2.0, 3.0, 64, 64.0f / 127.0f } };
    EXPECT_EQ (roll->getNotes(), left) << "the note that took the deleted one's index stays put";
    EXPECT_EQ (stemNotes(), left);
}

TEST_F (Roll, DoubleClickAddsASnappedNoteOnTheStemsChannel)
{
    roll->mouseDoubleClick (mouseAt (*roll, at (4.3, 58), leftButton, 2));
    auto written = stemNotes();
    ASSERT_EQ (written.size(), 3u);
    // A double-click at 4.3 s puts a half-second note at 4.25 s with velocity 102.
    EXPECT_EQ (written.back(), (Note { 4.25, 4.75, 58, 102.0f / 127.0f }));

    install (drumsStem, {});
    open (drumsStem);
    roll->mouseDoubleClick (mouseAt (*roll, at (1.3, 38), leftButton, 2));
    const auto drums = *p.stemNotesSnapshot (drumsStem);
    ASSERT_EQ (drums.getNumEvents(), 2);
    // 0x99 and 0x89 are the MIDI note-on and note-off status bytes on channel 10, and the two
    // events lie 0.125 s apart.
    EXPECT_EQ (drums.getEventPointer (0)->message.getRawData()[0], 0x99);
    EXPECT_EQ (drums.getEventPointer (1)->message.getRawData()[0], 0x89);
    EXPECT_DOUBLE_EQ (drums.getEventPointer (1)->message.getTimeStamp() - drums.getEventPointer (0)->message.getTimeStamp(), 0.125);
}

TEST_F (Roll, AnOpenRollShowsTheStemsNewNotesAtItsNextTick)
{
    // Without the clock the roll only picks up the stem's notes when followStemNotes is called, as
    // the next tests do.
    roll->startClock();
    std::array<juce::MidiMessageSequence, zvl::numStems> delivered;
    delivered[bassStem] = sequenceOf ({ { 0.5, 0.75, 41, 0.5f }, { 1.5, 2.0, 44, 0.5f }, { 5.0, 6.0, 48, 0.5f } });
    p.applyServerStemNotes (delivered);
    const auto fresh = stemNotes();
    ASSERT_EQ (fresh.size(), 3u);
    ASSERT_TRUE (pumpUntil ([&] { return roll->getNotes() == fresh; })) << "the roll follows the stem's notes";
    // The new notes run from key 41 to key 48, and the bottom row moves down to 39.
    EXPECT_EQ (roll->geometry().lowNote, 39) << "with rows for them";
    EXPECT_FALSE (p.notesEdited[bassStem].load()) << "following writes nothing";
}

TEST_F (Roll, ADragKeepsItsNotesUntilReleasedAndIsThenMadeOnTheNewOnes)
{
    roll->mouseDown (mouseAt (*roll, at (1.2, 60), leftButton));
    roll->mouseDrag (mouseAt (*roll, at (1.7, 61), leftButton));

    install (bassStem, sequenceOf ({ { 0.5, 0.75, 41, 64.0f / 127.0f }, { 1.0, 1.5, 60, 100.0f / 127.0f } }));
    // Called by hand in place of a clock tick, while the drag is still held.
    roll->followStemNotes();
    EXPECT_TRUE (roll->isDragging()) << "the notes under the mouse stay until the release";

    roll->mouseUp (mouseAt (*roll, at (1.7, 61)));
    // The new notes held the dragged note as it was: the move takes it from there.
    const std::vector<Note> expected { { 0.5, 0.75, 41, 64.0f / 127.0f }, { 1.5, 2.0, 61, 100.0f / 127.0f } };
    EXPECT_EQ (stemNotes(), expected);
    EXPECT_EQ (roll->getNotes(), expected);
    EXPECT_TRUE (p.notesEdited[bassStem].load());
}

TEST_F (Roll, AnEditOfNotesReplacedMeanwhileIsMadeOnTheNewNotes)
{
    // New notes arrive for the stem while the roll still shows the old ones (its clock stopped).
    std::array<juce::MidiMessageSequence, zvl::numStems> delivered;
    delivered[bassStem] = sequenceOf ({ { 0.5, 0.75, 41, 0.5f }, { 1.5, 2.0, 44, 0.5f }, { 5.0, 6.0, 48, 0.5f } });
    p.applyServerStemNotes (delivered);
    const auto fresh = stemNotes();
    ASSERT_EQ (fresh.size(), 3u);

    // 6.3 s is placed at 6.25 s. The roll still shows the old notes, yet the add is made on top of
    // the three fresh ones.
    roll->mouseDoubleClick (mouseAt (*roll, at (6.3, 60), leftButton, 2));
    auto expected = fresh;
    expected.push_back ({ 6.25, 6.75, 60, 0.8f });
    auto written = stemNotes();
    ASSERT_EQ (written.size(), 4u) << "the new notes survive, and the added note joins them";
    EXPECT_EQ (std::vector<Note> (written.begin(), written.begin() + 3), fresh);
    // Only the start and key are checked against the stem; the velocity is checked through the
    // roll's notes below.
    EXPECT_EQ (written[3].start, 6.25);
    EXPECT_EQ (written[3].note, 60);
    EXPECT_TRUE (p.notesEdited[bassStem].load());
    EXPECT_EQ (roll->getNotes(), expected) << "the roll shows what the stem holds";

    // New audio drops the stem's notes: an edit waits for the notes of the new audio and is made on them.
    p.hasNotes[bassStem] = false;
    // These two flags are cleared by hand so the processor looks as it would after new audio
    // arrived with no notes.
    p.notesEdited[bassStem] = false;
    roll->mouseDoubleClick (mouseAt (*roll, at (3.0, 42), leftButton, 2));
    EXPECT_FALSE (p.notesEdited[bassStem].load()) << "not yet written";
    roll->followStemNotes();
    EXPECT_TRUE (roll->isLoading()) << "the stem's audio is transcribed off the message thread";
    // Pumps the message loop until the transcription is done and the edit that was held back has
    // been written.
    ASSERT_TRUE (pumpUntil ([this] { return ! roll->isLoading() && p.notesEdited[bassStem].load(); }));
    EXPECT_TRUE (p.hasNotes[bassStem].load());
    // The stem is silent: its notes are the user's added note alone.
    written = stemNotes();
    ASSERT_EQ (written.size(), 1u);
    EXPECT_EQ (written[0].note, 42);
    ASSERT_EQ (roll->getNotes().size(), 1u);
    EXPECT_TRUE (zvl::pianoroll::sameStoredNote (roll->getNotes()[0], written[0]));
}

TEST_F (Roll, TheWheelZoomsAndAHorizontalWheelScrolls)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    // Five notches of deltaY 1 zoom by a factor of 1.2 each time, 1.2^5 ≈ 2.49 in all.
    for (int i = 0; i < 5; ++i)
        roll->mouseWheelMove (mouseAt (*roll, at (4.0, 60), {}), wheel);
    EXPECT_NEAR (roll->getZoom(), std::pow (1.2, 5), 1e-9);

    const double scroll = roll->getScroll();
    juce::MouseWheelDetails sideways {};
    // A leftward deltaX scrolls later in time, so the scroll value grows.
    sideways.deltaX = -0.5f;
    roll->mouseWheelMove (mouseAt (*roll, at (4.0, 60), {}), sideways);
    EXPECT_GT (roll->getScroll(), scroll);

    // Double-clicking this spot puts zoom and scroll back to where they started.
    roll->mouseDoubleClick (mouseAt (*roll, { 300.0f, 10.0f }, leftButton, 2));
    EXPECT_DOUBLE_EQ (roll->getZoom(), 1.0);
    EXPECT_DOUBLE_EQ (roll->getScroll(), 0.0);
}

TEST_F (Roll, AnEditIsHeardInTheStemsMidiExport)
{
    roll->mouseDoubleClick (mouseAt (*roll, at (4.3, 58), leftButton, 2));
    // Drags the key-64 note from 2.5 s to 3.0 s and up to key 66; the half-second shift is
    // measured from the press point.
    dragAlong (*roll, at (2.5, 64), { at (3.0, 66) });

    // The exported file is read by Python's mido, which works out each note-on's time from ticks
    // at 500000 µs per beat (120 BPM). It skips note-ons of velocity 0 and counts channels from 0,
    // so channel 1 prints as 0.
    const auto file = p.writeStemMidiTemp (bassStem);
    ASSERT_TRUE (file.existsAsFile());
    juce::String out;
    ASSERT_EQ (runCommand ({ "/usr/bin/python3", "-c", R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
t = 0
for m in f.tracks[0]:
    t += m.time
    if m.type == 'note_on' and m.velocity > 0: print(round(mido.tick2second(t, f.ticks_per_beat, 500000), 3), m.note, m.channel, m.velocity)
)", file.getFullPathName() }, &out), 0) << out;
    // 120 BPM: a beat is 0.5 s. The moved note went half a second later and up two keys.
    EXPECT_EQ (out.trim(), "1.0 60 0 100\n2.5 66 0 64\n4.25 58 0 102");
}

TEST_F (Roll, AStemWithoutNotesIsTranscribedOffTheMessageThread)
{
    {
        // A two-second stereo buffer, cleared so that only the three tones sound.
        juce::AudioBuffer<float> audio (2, (int) p.sampleRate.load() * 2);
        audio.clear();
        // Three loud 440 Hz tones of a quarter second.
        for (double start : { 0.25, 0.75, 1.25 })
            for (int i = 0; i < (int) (0.25 * p.sampleRate.load()); ++i)
            {
                const int at = (int) (start * p.sampleRate.load()) + i;
                // The sine restarts at phase zero with each tone, since `i` counts from that
                // tone's start.
                const float v = 0.6f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / p.sampleRate.load());
                audio.setSample (0, at, v);
                audio.setSample (1, at, v);
            }
        // The lock is held only while the stem's audio is swapped in, and it is released before
        // the roll opens.
        const juce::SpinLock::ScopedLockType lock (p.audioLock);
        p.stems[4].audio = std::move (audio);
    }
    // Stem 4 was never marked as having notes, so opening it starts a transcription.
    open (4);
    EXPECT_TRUE (roll->isLoading());
    roll->mouseDoubleClick (mouseAt (*roll, at (1.0, 60), leftButton, 2));
    EXPECT_FALSE (p.hasNotes[4].load() && p.notesEdited[4].load()) << "no edits before the notes are in";
    // Allows up to 30000 ms, since the stem's audio has to be transcribed.
    ASSERT_TRUE (pumpUntil ([this] { return ! roll->isLoading(); }, 30000));
    EXPECT_TRUE (p.hasNotes[4].load());
    EXPECT_EQ (roll->getNotes(), zvl::pianoroll::notesFromSequence (*p.notesForEditing (4).notes));
}

TEST_F (Roll, AMovingPlayheadRepaintsOnlyItsStripsAndLeavesThePictureAFreshRollWouldDraw)
{
    // The per-channel difference allowed between the repaired picture and a fresh one.
    constexpr int levels = 2;
    p.playPosition = (juce::int64) (2.2 * p.sampleRate.load());
    auto picture = paintedWhole (*roll);
    EXPECT_TRUE (roll->playheadDamage().isEmpty()) << "an unmoved playhead asks for nothing";

    // Selecting the key-64 note makes the selection part of what both rolls must draw alike.
    roll->mouseDown (mouseAt (*roll, at (2.5, 64), leftButton));
    roll->mouseUp (mouseAt (*roll, at (2.5, 64)));
    p.playPosition = (juce::int64) (5.1 * p.sampleRate.load());
    picture = paintedWhole (*roll);

    p.playPosition = (juce::int64) (5.4 * p.sampleRate.load());
    // Moving from 5.1 s to 5.4 s gives two strips: one where the playhead was and one where it is
    // now.
    const auto damage = roll->playheadDamage();
    ASSERT_EQ (damage.getNumRectangles(), 2);
    EXPECT_LT (damage.getBounds().getWidth(), roll->getWidth() / 4) << "only the strips near the playhead";
    {
        // Repaints only the damaged strips over the old picture, as a partial repaint would.
        juce::Graphics g (picture);
        g.reduceClipRegion (damage);
        roll->paintEntireComponent (g, true);
    }
    saveArtifact (picture, "piano-roll-playhead-moved");

    // A new roll on the same notes and selection draws everything from scratch.
    const auto selection = roll->getSelection();
    auto fresh = std::make_unique<zvl::PianoRoll> (p, bassStem);
    fresh->setSize (roll->getWidth(), roll->getHeight());
    // The fresh roll gets the same selection through the same click, so any difference comes from
    // the partial repaint alone.
    fresh->mouseDown (mouseAt (*fresh, at (2.5, 64), leftButton));
    fresh->mouseUp (mouseAt (*fresh, at (2.5, 64)));
    ASSERT_EQ (fresh->getSelection(), selection);
    EXPECT_LE (largestChannelDifference (picture, paintedWhole (*fresh)), levels);
}
