// The piano roll's pure helpers: layout and mappings, loading, moves, zoom and the written bytes.
#include <ui/output/PianoRollModel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

using namespace zvl::pianoroll;

namespace
{
// Builds a geometry from a size, a song length and the shown rows, leaving zoom and scroll at
// their defaults. The default rows 48 to 72 make 25 rows.
Geometry rollOf (int w, int h, double total, int low = 48, int high = 72)
{
    Geometry g;
    g.w = w;
    g.h = h;
    g.totalSeconds = total;
    g.lowNote = low;
    g.highNote = high;
    return g;
}

// Every note runs from 0 to 0.5 s at velocity 0.8, so only pitch matters to pitchRange.
std::vector<Note> pitches (std::initializer_list<int> notes)
{
    std::vector<Note> out;
    for (int n : notes)
        out.push_back ({ 0.0, 0.5, n, 0.8f });
    return out;
}
} // namespace

TEST (PianoRollModel, LayoutFollowsTheSize)
{
    const auto g = rollOf (780, 380, 10.0, 48, 72);
    // At 780 × 380 the layout has a 56 px keyboard and a 30 px header. The grid is 780 − 56 − 8 =
    // 716 px wide and 380 − 42 = 338 px high, starting at y 36. Its 25 rows are 13.52 px each,
    // with key 72 at the top and key 48 24 rows below it.
    EXPECT_EQ (g.keyboardWidth(), 56);
    EXPECT_EQ (g.headerHeight(), 30);
    EXPECT_EQ (g.gridWidth(), 780 - 56 - 8);
    EXPECT_EQ (g.gridTop(), 36);
    EXPECT_EQ (g.gridHeight(), 380 - 42);
    EXPECT_FLOAT_EQ (g.rowHeight(), 338.0f / 25.0f);
    EXPECT_FLOAT_EQ (g.rowTop (72), 36.0f);
    EXPECT_FLOAT_EQ (g.rowTop (48), 36.0f + 24.0f * g.rowHeight());

    const auto tiny = rollOf (20, 10, 10.0);
    // When the window is smaller than the margins, the keyboard takes the whole width and the grid
    // sizes stop at 0 instead of going negative.
    EXPECT_EQ (tiny.keyboardWidth(), 20);
    EXPECT_EQ (tiny.gridWidth(), 0);
    EXPECT_EQ (tiny.gridHeight(), 0);
}

TEST (PianoRollModel, TimeToXAndBackAtEveryZoomAndScroll)
{
    auto g = rollOf (780, 380, 16.0);
    struct Case { double zoom, scroll, t; };
    // The last case is zoomed 64× and scrolled near the end of the 16 s axis, where rounding
    // errors in the mapping would show most.
    for (const auto& c : { Case { 1.0, 0.0, 0.0 }, Case { 1.0, 0.0, 8.0 }, Case { 4.0, 2.0, 3.0 }, Case { 64.0, 15.5, 15.6 } })
    {
        g.zoom = c.zoom;
        g.scroll = c.scroll;
        const float x = g.xOfTime (c.t);
        EXPECT_NEAR (g.timeAtX (x), c.t, 1e-4) << c.zoom;
    }
    g.zoom = 1.0;
    g.scroll = 0.0;
    // At zoom 1, time 0 sits at the keyboard's right edge and the axis end sits at the grid's
    // right edge. X values beyond either end clamp the time to 0 or 16 s.
    EXPECT_FLOAT_EQ (g.xOfTime (0.0), 56.0f);
    EXPECT_FLOAT_EQ (g.xOfTime (16.0), 56.0f + 716.0f);
    EXPECT_DOUBLE_EQ (g.timeAtX (0.0f), 0.0) << "clamped at 0";
    EXPECT_DOUBLE_EQ (g.timeAtX (5000.0f), 16.0) << "clamped at the axis end";
}

TEST (PianoRollModel, PitchAtYIsTheRowUnderItClampedToTheShownRows)
{
    const auto g = rollOf (780, 380, 10.0, 48, 72);
    // Any y inside a row maps to that row. Points above the grid give the highest shown key and
    // points below give the lowest.
    EXPECT_EQ (g.pitchAtY (g.rowTop (60) + 1.0f), 60);
    EXPECT_EQ (g.pitchAtY (g.rowTop (72)), 72);
    EXPECT_EQ (g.pitchAtY (0.0f), 72);
    EXPECT_EQ (g.pitchAtY (5000.0f), 48);
}

TEST (PianoRollModel, MappingsNeverDivideByZero)
{
    // These are the edge cases: no size at all, 64 × 42 (exactly the margins, so the grid is 0 ×
    // 0), a zero-length song and a single row. Each one must still give finite mappings, a pitch
    // no lower than lowNote and a finite wheel result.
    for (const auto& g : { rollOf (0, 0, 10.0), rollOf (64, 42, 10.0), rollOf (780, 380, 0.0), rollOf (780, 380, 10.0, 60, 60) })
    {
        for (float v : { -10.0f, 0.0f, 50.0f, 1000.0f })
        {
            EXPECT_TRUE (std::isfinite (g.timeAtX (v)));
            EXPECT_TRUE (std::isfinite (g.xOfTime (v)));
            EXPECT_GE (g.pitchAtY (v), g.lowNote);
        }
        EXPECT_TRUE (std::isfinite (g.rowHeight()));
        const auto view = wheelView (g, 100.0f, 0.0f, 1.0f, false);
        EXPECT_TRUE (std::isfinite (view.first) && std::isfinite (view.second));
    }
}

TEST (PianoRollModel, SnapsToSixteenthsAtTheTempoFloor)
{
    // gridTempo puts a floor of 40 BPM under the tempo, and a zero or NaN tempo also gives 40.
    EXPECT_DOUBLE_EQ (gridTempo (20.0), 40.0);
    EXPECT_DOUBLE_EQ (gridTempo (0.0), 40.0);
    EXPECT_DOUBLE_EQ (gridTempo (std::numeric_limits<double>::quiet_NaN()), 40.0);
    EXPECT_DOUBLE_EQ (gridTempo (145.0), 145.0);

    // At 40 BPM a sixteenth is 0.375 s, whatever lower tempo the blueprint asks for.
    EXPECT_DOUBLE_EQ (snapTime (0.5, 10.0), 0.375);
    // 0.5625 / 0.375 = 1.5 sixteenths, which rounds up to 2, giving 0.75 s.
    EXPECT_DOUBLE_EQ (snapTime (0.5625, 40.0), 0.75) << "a half rounds away from zero";
    // At 120 BPM a sixteenth is 0.125 s: 1.30 s is 10.4 sixteenths, which rounds to 10, giving
    // 1.25 s. A negative time snaps to 0.
    EXPECT_DOUBLE_EQ (snapTime (1.30, 120.0), 1.25);
    EXPECT_DOUBLE_EQ (snapTime (-3.0, 120.0), 0.0);
}

TEST (PianoRollModel, LoadsNoteOnsWithTheirLengthsAndVelocities)
{
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64), 1.0);
    seq.addEvent (juce::MidiMessage::noteOff (1, 60), 1.5);
    seq.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127), 2.0); // no note-off
    seq.addEvent (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 100), 3.0);
    seq.addEvent (juce::MidiMessage::noteOff (2, 62), 3.0); // same time
    seq.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 0), 4.0); // a note-off in disguise
    seq.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0.5);

    // Three notes come out, ordered by start. The controller is ignored, and so is the note-on
    // with velocity 0. A note-on with no note-off gets 0.15 s (2.0 to 2.15). A note-off at the
    // very same time as its note-on gives a 0.05 s note.
    const auto notes = notesFromSequence (seq);
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0], (Note { 1.0, 1.5, 60, 64.0f / 127.0f }));
    EXPECT_EQ (notes[1], (Note { 2.0, 2.15, 36, 1.0f }));
    EXPECT_NEAR (notes[2].end - notes[2].start, 0.05, 1e-9);
}

TEST (PianoRollModel, PitchRangeHasRoomAndAtLeastThirteenRows)
{
    struct Case { std::vector<Note> notes; bool drums; int low, high; };
    // The expected ranges: one pitch (60) gives a 13-row window centred on it, 54 to 66. A spread
    // of 40 to 70 gets two rows of room on each side, 38 to 72. Windows that would pass 0 or 127
    // are cut there, so keys 1 and 127 keep only 8 rows. With no notes, drums show 34 to 52 and
    // other stems 48 to 72.
    const Case cases[] = {
        { pitches ({ 60, 60 }), false, 54, 66 },
        { pitches ({ 40, 70 }), false, 38, 72 },
        { pitches ({ 0, 127 }), false, 0, 127 },
        { pitches ({ 1 }), false, 0, 7 },
        { pitches ({ 127 }), false, 120, 127 },
        { {}, true, 34, 52 },
        { {}, false, 48, 72 },
    };
    for (const auto& c : cases)
    {
        const auto [low, high] = pitchRange (c.notes, c.drums);
        EXPECT_EQ (low, c.low);
        EXPECT_EQ (high, c.high);
    }
}

TEST (PianoRollModel, TheAxisCoversSongNotesAndOneSecond)
{
    // The axis length is the largest of the song length, the latest note end and 1 s.
    EXPECT_DOUBLE_EQ (totalSecondsFor ({}, 0.0), 1.0);
    EXPECT_DOUBLE_EQ (totalSecondsFor ({}, 12.0), 12.0);
    EXPECT_DOUBLE_EQ (totalSecondsFor ({ { 11.0, 13.5, 60, 1.0f } }, 12.0), 13.5);
}

TEST (PianoRollModel, MovesStopTogetherAtTimeZeroAndAtTheShownRows)
{
    const std::map<int, Note> origin { { 0, { 1.0, 1.5, 60, 0.5f } }, { 2, { 2.0, 2.25, 70, 0.7f } } };
    const double bpm = 120.0; // sixteenth 0.125 s

    // Left beyond 0: the earliest stops at 0, the spacing is kept.
    auto moved = movedNotes (origin, 2, 70, 0.0, 3.0, bpm, 50, 72);
    EXPECT_DOUBLE_EQ (moved[0].start, 0.0);
    EXPECT_DOUBLE_EQ (moved[2].start, 1.0);
    EXPECT_DOUBLE_EQ (moved[2].end, 1.25);

    // Up beyond the top: the highest stops at highNote, the interval is kept.
    moved = movedNotes (origin, 0, 80, 2.0, 2.0, bpm, 50, 72);
    EXPECT_EQ (moved[2].note, 72);
    EXPECT_EQ (moved[0].note, 62);
    EXPECT_FLOAT_EQ (moved[0].velocity, 0.5f);

    // The pressed note follows the mouse snapped to sixteenths.
    moved = movedNotes (origin, 0, 61, 1.33, 1.0, bpm, 50, 72);
    EXPECT_DOUBLE_EQ (moved[0].start, 1.375);
    EXPECT_DOUBLE_EQ (moved[0].end, 1.875);
    EXPECT_EQ (moved[0].note, 61);
    EXPECT_EQ (moved[2].note, 71);

    // An index that is not among the dragged notes moves nothing.
    EXPECT_EQ (movedNotes (origin, 5, 61, 1.33, 1.0, bpm, 50, 72).size(), origin.size());
}

TEST (PianoRollModel, ResizeKeepsASixteenthAndNewNotesTakeTheirDefaultLength)
{
    const Note n { 1.0, 1.5, 60, 0.8f };
    // An end dragged before the start is held one sixteenth after it (1.125). A later end snaps to
    // the grid: 2.01 becomes 2.0.
    EXPECT_DOUBLE_EQ (resizedEnd (n, 0.2, 120.0), 1.125);
    EXPECT_DOUBLE_EQ (resizedEnd (n, 2.01, 120.0), 2.0);

    // A new note's start snaps (1.30 becomes 1.25). A melodic note lasts 0.5 s and a drum hit
    // lasts one sixteenth, 0.125 s at 120 BPM.
    EXPECT_EQ (newNoteAt (1.30, 64, 120.0, false), (Note { 1.25, 1.75, 64, 0.8f }));
    EXPECT_EQ (newNoteAt (1.30, 38, 120.0, true), (Note { 1.25, 1.375, 38, 0.8f }));
    // 0.8 × 127 = 101.6, which rounds to 102.
    EXPECT_EQ (velocityByte (0.8f), 102);
}

TEST (PianoRollModel, WheelZoomsAboutTheMouseAndScrollsByHalfAView)
{
    auto g = rollOf (780, 380, 100.0);
    const float mouseX = g.xOfTime (30.0);

    // One wheel step up multiplies the zoom by 1.2, and the scroll changes so that the time under
    // the mouse stays where it was.
    auto [zoom, scroll] = wheelView (g, mouseX, 0.0f, 1.0f, false);
    EXPECT_DOUBLE_EQ (zoom, 1.2);
    g.zoom = zoom;
    g.scroll = scroll;
    EXPECT_NEAR (g.timeAtX (mouseX), 30.0, 1e-3) << "the time under the mouse stays";

    // Forty steps each way reach the limits: zoom stops at 64 going in and at 1 going out, and at
    // zoom 1 the scroll goes back to 0.
    for (int i = 0; i < 40; ++i)
        std::tie (g.zoom, g.scroll) = wheelView (g, mouseX, 0.0f, 1.0f, false);
    EXPECT_DOUBLE_EQ (g.zoom, 64.0);
    for (int i = 0; i < 40; ++i)
        std::tie (g.zoom, g.scroll) = wheelView (g, mouseX, 0.0f, -1.0f, false);
    EXPECT_DOUBLE_EQ (g.zoom, 1.0);
    EXPECT_DOUBLE_EQ (g.scroll, 0.0);

    g.zoom = 4.0;
    g.scroll = 20.0;
    // At zoom 4 the 100 s axis shows 25 s, so Shift with the vertical wheel, or a horizontal
    // wheel, scrolls half of that, 12.5 s. The direction follows the sign, and the zoom stays the
    // same.
    EXPECT_DOUBLE_EQ (wheelView (g, mouseX, 0.0f, -1.0f, true).second, 20.0 + 0.5 * 25.0) << "Shift scrolls";
    EXPECT_DOUBLE_EQ (wheelView (g, mouseX, 1.0f, 0.0f, false).second, 20.0 - 0.5 * 25.0) << "a horizontal wheel scrolls";
    EXPECT_DOUBLE_EQ (wheelView (g, mouseX, 1.0f, 0.0f, false).first, 4.0);
    // A scroll can go no further than 100 − 25 = 75 s, so the last 25 s fill the view.
    EXPECT_DOUBLE_EQ (wheelView (g, mouseX, -10.0f, 0.0f, false).second, 75.0) << "clamped at the end";

    auto narrow = rollOf (60, 380, 100.0);
    // A 60 px window has no grid left after the keyboard and margin, so the wheel leaves the view
    // at zoom 1, scroll 0.
    EXPECT_EQ (wheelView (narrow, 58.0f, 0.0f, 1.0f, false), std::make_pair (1.0, 0.0));
}

TEST (PianoRollModel, OnlyVisibleBeatsAreListed)
{
    auto g = rollOf (780, 380, 60.0);
    // At 120 BPM a beat is 0.5 s, so 60 s holds beats 0 to 120.
    EXPECT_EQ (visibleBeats (g, 120.0), std::make_pair (0, 120));
    g.zoom = 10.0;
    g.scroll = 30.1;
    // Zoomed 10× from 30.1 s, the view covers 30.1 to 36.1 s, which is beats 60.2 to 72.2. Only
    // the whole beats 61 to 72 are listed.
    EXPECT_EQ (visibleBeats (g, 120.0), std::make_pair (61, 72));
}

TEST (PianoRollModel, WritesNoteOnOffPairsWithRoundedClampedVelocities)
{
    const std::vector<Note> notes { { 0.5, 1.0, 60, 64.0f / 127.0f }, { 0.25, 0.3, 200, 0.0f }, { 1.0, 2.0, 36, 1.7f } };
    for (bool drums : { false, true })
    {
        // Each note becomes a matched on/off pair. Melodic stems are written on channel 1
        // (0x90/0x80) and drum stems on channel 10 (0x99/0x89), with note-off velocity 0.
        auto seq = sequenceFromNotes (notes, drums);
        ASSERT_EQ (seq.getNumEvents(), 6);
        const int on = drums ? 0x99 : 0x90, off = drums ? 0x89 : 0x80;
        int pairs = 0;
        for (int i = 0; i < seq.getNumEvents(); ++i)
        {
            const auto* e = seq.getEventPointer (i);
            const auto* raw = e->message.getRawData();
            if (e->message.isNoteOn())
            {
                ++pairs;
                EXPECT_EQ (raw[0], on);
                ASSERT_NE (e->noteOffObject, nullptr);
                EXPECT_EQ (e->noteOffObject->message.getRawData()[0], off);
                EXPECT_EQ (e->noteOffObject->message.getRawData()[2], 0);
            }
        }
        EXPECT_EQ (pairs, 3);
        // In time order: 0.25 (key 200 & 0x7F = 72, velocity 0 written as 1), 0.5 (64), 1.0 (127).
        EXPECT_EQ (seq.getEventPointer (0)->message.getNoteNumber(), 72);
        EXPECT_EQ (seq.getEventPointer (0)->message.getVelocity(), 1);
        EXPECT_EQ (seq.getEventPointer (2)->message.getVelocity(), 64);
        // At 1.0 s the earlier note's off is placed before the later note's on, so event 4 is the
        // 1.0 s note-on. Its velocity 1.7 is clamped to 127.
        EXPECT_EQ (seq.getEventPointer (4)->message.getVelocity(), 127);

        // Read back, the notes come out as they went in (velocity by byte).
        const auto back = notesFromSequence (seq);
        ASSERT_EQ (back.size(), 3u);
        // The read-back notes are sorted by start, so back[1] is the 0.5 s note, and its velocity
        // gives byte 64 again.
        EXPECT_EQ (velocityByte (back[1].velocity), 64);
    }
}

TEST (PianoRollModel, HitTestsTheTopmostNoteAndBoxesByIntersection)
{
    const auto g = rollOf (780, 380, 10.0, 48, 72);
    const std::vector<Note> notes { { 1.0, 3.0, 60, 0.8f }, { 2.0, 4.0, 60, 0.8f }, { 6.0, 7.0, 50, 0.8f } };
    const float y = g.rowTop (60) + 2.0f;
    // At 2.5 s both row-60 notes overlap, and the later one in the vector is returned. An empty
    // spot gives −1.
    EXPECT_EQ (hitTest (notes, g, { g.xOfTime (2.5), y }), 1) << "the last drawn wins";
    EXPECT_EQ (hitTest (notes, g, { g.xOfTime (1.5), y }), 0);
    EXPECT_EQ (hitTest (notes, g, { g.xOfTime (5.0), y }), -1);

    const juce::Point<float> a { g.xOfTime (0.5), g.rowTop (62) }, b { g.xOfTime (1.5), g.rowTop (58) };
    // The box spans 0.5 to 1.5 s and rows 62 down to 58. It overlaps note 0 (starting at 1.0) but
    // not note 1 (starting at 2.0) or the note on row 50.
    EXPECT_EQ (notesInBox (notes, g, a, b), std::set<int> { 0 });
    EXPECT_TRUE (notesInBox (notes, g, a, { a.x, b.y }).empty()) << "a box of no width holds nothing";

    // The right-edge zone reaches a little inside a note's end: 2 px in counts, and the note's
    // middle does not.
    EXPECT_TRUE (g.inRightEdgeZone (notes[0], g.xOfTime (3.0) - 2.0f));
    EXPECT_FALSE (g.inRightEdgeZone (notes[0], g.xOfTime (2.0)));
}

TEST (PianoRollModel, LabelsHintAndColours)
{
    EXPECT_EQ (drumLaneName (36), "Kick");
    EXPECT_EQ (drumLaneName (42), "Closed Hat");
    EXPECT_EQ (drumLaneName (41), "Note 41");
    EXPECT_EQ (drumLaneName (59), "Ride 2");
    EXPECT_EQ (drumLaneName (60), "Note 60");
    // Only C rows are labelled, with key 60 as C4 and key 0 as C-1.
    EXPECT_EQ (rowLabel (60, false), "C4");
    EXPECT_EQ (rowLabel (0, false), "C-1");
    EXPECT_EQ (rowLabel (61, false), "");
    // The hint starts with the zoom to one decimal (2.0736 shows as 2.1×) only when the zoom is
    // not 1.
    EXPECT_TRUE (hintText (2.0736).startsWith (juce::String::fromUTF8 ("2.1×  ·  wheel zoom")));
    EXPECT_TRUE (hintText (1.0).startsWith ("wheel zoom"));
    EXPECT_EQ (brightened (juce::Colour (0xFF12C98A)), juce::Colour (0xFF49D6A5));
}

TEST (PianoRollModel, EveryDrumLaneHasItsOwnName)
{
    // The General MIDI pairs (two kicks, snares, high toms, crashes, rides) are told apart.
    struct Case { int note; const char* name; };
    for (const auto& c : { Case { 35, "Kick 2" }, Case { 36, "Kick" }, Case { 38, "Snare" }, Case { 40, "Snare 2" },
                           Case { 47, "Mid Tom" }, Case { 48, "Hi-Mid Tom" }, Case { 50, "Hi Tom" }, Case { 49, "Crash" },
                           Case { 57, "Crash 2" }, Case { 51, "Ride" }, Case { 59, "Ride 2" } })
        EXPECT_EQ (drumLaneName (c.note), c.name) << c.note;

    std::set<juce::String> names;
    // All 128 keys, named or not, must give different names.
    for (int note = 0; note < 128; ++note)
        EXPECT_TRUE (names.insert (drumLaneName (note)).second) << note << " repeats " << drumLaneName (note);
}

TEST (PianoRollFollow, AnOpenRollFollowsTheStemsNotesOutsideItsGestures)
{
    using F = Follow;
    struct Case { bool current; unsigned int stemVersion, shownVersion; bool busy, pending; Follow expected; };
    // The follow table: the roll stays while a gesture is busy. It reloads when the stem is
    // current with a newer version than the one shown. It asks for a transcription when the stem
    // is not current, unless one is already busy. Once current notes exist, a pending edit is
    // applied again whatever the versions.
    for (const auto& c : { Case { true, 4, 4, false, false, F::stay },
                           Case { true, 5, 4, false, false, F::reload },          // new notes arrived
                           Case { true, 5, 4, true, false, F::stay },             // a drag keeps its notes till released
                           Case { false, 5, 4, false, false, F::transcribe },     // new audio, notes to come
                           Case { false, 4, 4, false, true, F::transcribe },      // an edit waits for them
                           Case { false, 4, 4, true, false, F::stay },            // already transcribing
                           Case { true, 6, 4, false, true, F::reapplyEdit },      // they came: the edit is made on them
                           Case { true, 4, 4, false, true, F::reapplyEdit } })
    {
        FollowState s;
        s.stemCurrent = c.current;
        s.stemVersion = c.stemVersion;
        s.shownVersion = c.shownVersion;
        s.busy = c.busy;
        s.editPending = c.pending;
        EXPECT_EQ (followStep (s), c.expected) << c.current << " " << c.stemVersion << " " << c.shownVersion << " " << c.busy
                                               << " " << c.pending;
    }
}

TEST (PianoRollFollow, AnEditOfReplacedNotesIsMadeOnTheNotesTheStemHoldsNow)
{
    const Note a { 0.0, 0.5, 40, 0.8f }, b { 1.0, 1.5, 43, 0.8f }, c { 2.0, 2.5, 45, 0.8f };
    const Note x { 0.5, 1.0, 60, 0.5f }, y { 3.0, 3.5, 62, 0.5f };
    const Note added { 4.0, 4.5, 50, 0.8f }, bMoved { 1.25, 1.75, 44, 0.8f };
    struct Case
    {
        const char* what;
        std::vector<Note> base, edited, current, expected;
    };
    // rebasedEdit finds what changed from base to edited and replays it on current. Notes that
    // current still holds are kept in order, deletions remove only notes found in current (one
    // copy per deletion), and added notes go at the end. A move counts as a deletion plus an
    // addition.
    for (const auto& k : {
             Case { "nothing changed meanwhile", { a, b }, { a, b, added }, { a, b }, { a, b, added } },
             Case { "an added note joins the new notes", { a, b }, { a, b, added }, { x, y }, { x, y, added } },
             Case { "a deleted note leaves them where it is", { a, b, c }, { a, c }, { x, b, y }, { x, y } },
             Case { "a deleted note they lack deletes nothing", { a, b }, { a }, { x, y }, { x, y } },
             Case { "a moved note is taken out and put in anew", { a, b }, { a, bMoved }, { b, y }, { y, bMoved } },
             Case { "of two equal notes one is deleted", { a, a }, { a }, { a, a, x }, { a, x } },
             Case { "an unedited roll leaves them as they are", { a, b }, { a, b }, { x, y }, { x, y } },
         })
        EXPECT_EQ (rebasedEdit (k.base, k.edited, k.current), k.expected) << k.what;

    // Notes as written and read back (the velocity a byte) are the notes the roll had.
    const Note stored { 1.0, 1.5, 43, 102.0f / 127.0f };
    // The stored velocity is 102/127, which is the same byte as 0.8, so the deletion of b finds it
    // and removes it.
    EXPECT_EQ (rebasedEdit ({ b }, {}, { stored }), std::vector<Note> {});
}

TEST (PianoRollLayer, EveryChangeOfTheStillPictureAndNothingElseAsksForANewOne)
{
    // The key the still picture was drawn from: geometry, tempo, display scale, notes, selection
    // and loading state.
    LayerKey base;
    base.geometry = rollOf (664, 356, 30.0);
    base.bpm = 120.0;
    base.scale = 1.0f;
    base.notes = { Note { 1.0, 1.5, 60, 0.8f }, Note { 2.0, 3.0, 64, 0.5f } };
    base.selected = { 0 };

    struct Case
    {
        const char* change;
        std::function<void (LayerKey&)> apply;
        bool stale;
    };
    const std::vector<Case> cases {
        { "nothing", [] (LayerKey&) {}, false },
        { "width", [] (LayerKey& k) { k.geometry.w += 1; }, true },
        { "height", [] (LayerKey& k) { k.geometry.h -= 1; }, true },
        { "lowest row", [] (LayerKey& k) { k.geometry.lowNote -= 1; }, true },
        { "highest row", [] (LayerKey& k) { k.geometry.highNote += 1; }, true },
        { "song length", [] (LayerKey& k) { k.geometry.totalSeconds += 0.5; }, true },
        { "zoom", [] (LayerKey& k) { k.geometry.zoom = 2.0; }, true },
        { "scroll", [] (LayerKey& k) { k.geometry.scroll = 0.25; }, true },
        { "tempo", [] (LayerKey& k) { k.bpm = 90.0; }, true },
        { "display scale", [] (LayerKey& k) { k.scale = 2.0f; }, true },
        { "a note moved", [] (LayerKey& k) { k.notes[1].start += 0.125; }, true },
        { "a note's velocity", [] (LayerKey& k) { k.notes[0].velocity = 0.3f; }, true },
        { "a note added", [] (LayerKey& k) { k.notes.push_back ({ 4.0, 4.5, 62, 0.8f }); }, true },
        { "a note deleted", [] (LayerKey& k) { k.notes.pop_back(); }, true },
        { "selection", [] (LayerKey& k) { k.selected = { 1 }; }, true },
        { "selection cleared", [] (LayerKey& k) { k.selected.clear(); }, true },
        { "loading", [] (LayerKey& k) { k.loading = true; }, true },
    };
    for (const auto& c : cases)
    {
        // Each case changes one field of a copy. Only the unchanged copy may reuse the picture.
        auto now = base;
        c.apply (now);
        EXPECT_EQ (layerIsStale (base, now), c.stale) << c.change;
    }
}

TEST (PianoRollLayer, APlayheadStripHoldsTheWholeLineInsideTheGrid)
{
    const auto g = rollOf (664, 356, 30.0);
    constexpr float lineWidth = 1.5f;
    for (double t : { 0.0, 0.01, 7.3, 15.0, 29.99, 30.0 })
    {
        // Returns an integer strip of the grid that holds the playhead line. The line is clipped
        // to the grid first, so at 0 s and 30 s only the part inside counts.
        const auto strip = playheadStrip (g, t, lineWidth);
        const float x = g.xOfTime (t);
        const auto line = juce::Rectangle<float> (x - lineWidth / 2.0f, (float) g.gridTop(), lineWidth, (float) g.gridHeight())
                              .getIntersection (g.grid().toFloat());
        EXPECT_TRUE (strip.toFloat().contains (line)) << t;
        EXPECT_TRUE (g.grid().contains (strip)) << t;
        EXPECT_LE (strip.getWidth(), 6) << t;
    }
    // A negative time means no playhead, and the strip is empty.
    EXPECT_TRUE (playheadStrip (g, -1.0, lineWidth).isEmpty()) << "a hidden playhead repaints nothing";
}
