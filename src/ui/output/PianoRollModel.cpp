/*
 * The piano roll's model as stateless functions: converting between MIDI sequences and note lists,
 * the tempo grid and snapping, the pixel layout that maps time and pitch onto the grid, the
 * results of gestures, labels and colours, and keeping up with a stem whose notes change. Notes
 * come in through notesFromSequence. pitchRange and totalSecondsFor size the view that a Geometry
 * holds, and the gesture functions turn that Geometry plus mouse positions into new notes or a new
 * zoom and scroll. Notes go back out through sequenceFromNotes. followStep picks the roll's next
 * step, and rebasedEdit replays an edit onto newer notes, matching notes with sameStoredNote so
 * that the written and read-back velocity counts as unchanged.
 */
#include "PianoRollModel.h"

#include <ui/Palette.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace zvl::pianoroll
{
namespace
{
constexpr double tempoFloor = 40.0;
constexpr double sameTimeNoteSeconds = 0.05;
constexpr double unmatchedNoteSeconds = 0.15;
constexpr int roomRows = 2;
/** A range of this many semitones or fewer is widened to half an octave on either side of its middle. */
constexpr int narrowRange = 10;
constexpr int halfWidened = 6;
constexpr std::pair<int, int> emptyDrumRows { 34, 52 };
constexpr std::pair<int, int> emptyKeyRows { 48, 72 };
constexpr int drumChannel = 10;
constexpr int keyChannel = 1;
constexpr float rightEdgeZone = 6.0f;
constexpr float minResizableWidth = 10.0f;
constexpr float minNoteWidth = 2.0f;
constexpr double zoomStep = 1.2;
constexpr double maxZoom = 64.0;
constexpr double wheelScrollShare = 0.5;
constexpr double beatLineSlack = 0.000001;
constexpr float newNoteVelocity = 0.8f;
constexpr int firstNamedDrum = 35;

/** Short General MIDI names of the drum notes 35 to 59, each lane its own (two kicks, snares,
    crashes and rides are told apart by a number, as the General MIDI names do); empty where a lane
    keeps its number. */
constexpr std::array<const char*, 25> drumNames { "Kick 2", "Kick", "Rim", "Snare", "Clap", "Snare 2", "", "Closed Hat",
                                                  "", "Pedal Hat", "Low Tom", "Open Hat", "Mid Tom", "Hi-Mid Tom",
                                                  "Crash", "Hi Tom", "Ride", "", "", "", "", "Cowbell", "Crash 2", "",
                                                  "Ride 2" };
} // namespace

double gridTempo (double blueprintBpm)
{
    // A NaN tempo would pass through jmax unchanged, so any non-finite value takes the floor. The
    // floor also keeps beatSeconds from dividing by zero or a negative number: 120 BPM gives a 0.5
    // s beat and a 0.125 s sixteenth.
    return std::isfinite (blueprintBpm) ? juce::jmax (blueprintBpm, tempoFloor) : tempoFloor;
}

double beatSeconds (double bpm)
{
    return 60.0 / gridTempo (bpm);
}

double sixteenthSeconds (double bpm)
{
    return beatSeconds (bpm) / 4.0;
}

double snapTime (double t, double bpm)
{
    const double step = sixteenthSeconds (bpm);
    // Example at 120 BPM: t = 0.3 gives 0.3 / 0.125 = 2.4, which rounds to 2, so 0.25 s. A
    // negative time snaps to 0.
    return juce::jmax (0.0, std::round (t / step) * step);
}

std::vector<Note> notesFromSequence (const juce::MidiMessageSequence& seq)
{
    // updateMatchedPairs changes the sequence it is called on, and the input is const, so the
    // pairing is done on a copy.
    juce::MidiMessageSequence copy (seq);
    copy.updateMatchedPairs();

    std::vector<Note> notes;
    for (const auto* event : copy)
    {
        const auto& m = event->message;
        if (! m.isNoteOn())
            continue;

        Note n;
        n.start = m.getTimeStamp();
        if (event->noteOffObject != nullptr)
        {
            const double off = event->noteOffObject->message.getTimeStamp();
            // A note-off at or before its note-on would give zero or negative length, so such
            // notes get a fixed short length and their end stays after their start.
            n.end = off > n.start ? off : n.start + sameTimeNoteSeconds;
        }
        else
        {
            n.end = n.start + unmatchedNoteSeconds;
        }
        n.note = m.getNoteNumber();
        n.velocity = (float) m.getVelocity() / 127.0f;
        notes.push_back (n);
    }
    return notes;
}

std::pair<int, int> pitchRange (const std::vector<Note>& notes, bool drums)
{
    auto [low, high] = drums ? emptyDrumRows : emptyKeyRows;
    if (! notes.empty())
    {
        int lowest = 127, highest = 0;
        for (const auto& n : notes)
        {
            lowest = juce::jmin (lowest, n.note);
            highest = juce::jmax (highest, n.note);
        }
        // Two rows of room on each side, stopped at 0 and 127. Example: notes 60 to 64 give 58 to
        // 66; that span of 8 is narrow, so it widens below to 56 to 68.
        low = juce::jmax (lowest, roomRows) - roomRows;
        high = juce::jmin (highest, 127 - roomRows) + roomRows;
    }

    if (high - low <= narrowRange)
    {
        const int mid = (low + high) / 2;
        // Both clamps keep the range inside 0..127: a middle of 3 gives 0 to 9, which is fewer
        // rows than usual.
        low = juce::jmax (mid, halfWidened) - halfWidened;
        high = juce::jmin (mid, 127 - halfWidened) + halfWidened;
    }
    return { low, high };
}

double totalSecondsFor (const std::vector<Note>& notes, double songSeconds)
{
    // The axis is at least 1 s long, so the geometry never divides by a zero-length axis.
    double total = juce::jmax (songSeconds, 1.0);
    for (const auto& n : notes)
        total = juce::jmax (total, n.end);
    return total;
}

int velocityByte (float velocity)
{
    if (! std::isfinite (velocity))
        return 1;
    // The lower bound of 1 matters because a note-on with velocity 0 means note-off and
    // notesFromSequence would drop it. Velocity 0.0 is written as 1, and 1.0 as 127.
    return juce::jlimit (1, 127, juce::roundToInt (juce::jlimit (0.0f, 1.0f, velocity) * 127.0f));
}

juce::MidiMessageSequence sequenceFromNotes (const std::vector<Note>& notes, bool drums)
{
    const int channel = drums ? drumChannel : keyChannel;
    juce::MidiMessageSequence seq;
    for (const auto& n : notes)
    {
        // The mask keeps only the low seven bits, which is the key range the MIDI messages accept.
        const int key = n.note & 0x7F;
        seq.addEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocityByte (n.velocity)), n.start);
        seq.addEvent (juce::MidiMessage::noteOff (channel, key, (juce::uint8) 0), n.end);
    }
    // Pairing the note-ons with their note-offs lets notesFromSequence read these notes back with
    // the same start and end times.
    seq.updateMatchedPairs();
    return seq;
}

double Geometry::visibleSeconds() const
{
    // A zoom below 1 counts as 1, so the view never spans more than the whole axis.
    return totalSeconds / juce::jmax (zoom, 1.0);
}

float Geometry::xOfTime (double t) const
{
    const double visible = visibleSeconds();
    // The negated comparison also catches a NaN length, mapping every time to the grid's left
    // edge.
    if (! (visible > 0.0))
        return (float) gridLeft();
    return (float) (gridLeft() + gridWidth() * (t - scroll) / visible);
}

double Geometry::timeAtX (float x) const
{
    const double t = gridWidth() > 0 ? (x - (float) gridLeft()) / (double) gridWidth() * visibleSeconds() + scroll : scroll;
    return juce::jlimit (0.0, juce::jmax (totalSeconds, 0.0), t);
}

int Geometry::pitchAtY (float y) const
{
    // The divisor is at least 1 px so an empty grid still yields a row. Example: gridTop 36, row
    // height 10, y = 61 gives fromTop 2, which is highNote - 2.
    const int fromTop = (int) std::floor ((y - (float) gridTop()) / juce::jmax (rowHeight(), 1.0f));
    return juce::jlimit (lowNote, highNote, highNote - fromTop);
}

juce::Rectangle<float> Geometry::noteBounds (const Note& n) const
{
    const float left = xOfTime (n.start);
    // Very short notes keep a 2 px width so they stay visible and can be clicked.
    return { left, rowTop (n.note), juce::jmax (xOfTime (n.end) - left, minNoteWidth), rowHeight() };
}

bool Geometry::inRightEdgeZone (const Note& n, float x) const
{
    const auto r = noteBounds (n);
    // Only notes wider than 10 px have a resize zone, so a narrow note can still be grabbed
    // anywhere to move it.
    return r.getWidth() > minResizableWidth && x > r.getRight() - rightEdgeZone;
}

int hitTest (const std::vector<Note>& notes, const Geometry& g, juce::Point<float> p)
{
    // Searching from the last note makes the note painted last, the one on top, win where notes
    // overlap.
    for (int i = (int) notes.size(); --i >= 0;)
    {
        const auto r = g.noteBounds (notes[(size_t) i]);
        // The right and bottom edges are excluded, so a point on the edge two adjacent notes share
        // hits only one of them.
        if (p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom())
            return i;
    }
    return -1;
}

std::set<int> notesInBox (const std::vector<Note>& notes, const Geometry& g, juce::Point<float> a, juce::Point<float> b)
{
    // Building the rectangle from two corners works for a box dragged in any direction.
    const auto box = juce::Rectangle<float> (a, b);
    std::set<int> inside;
    for (size_t i = 0; i < notes.size(); ++i)
        if (g.noteBounds (notes[i]).intersects (box))
            inside.insert ((int) i);
    return inside;
}

std::map<int, Note> movedNotes (const std::map<int, Note>& origin, int pressed, int pitchAtMouse, double timeAtMouse,
                                double dragStartTime, double bpm, int lowNote, int highNote)
{
    const auto found = origin.find (pressed);
    if (found == origin.end())
        return origin;

    const auto& anchor = found->second;
    // The snap applies to the pressed note's new start, not to the offset, so that note lands on
    // the grid and the others keep their distances from it. Example at 120 BPM: start 0.3 and
    // mouse moved +0.2 give 0.5, so dt is 0.2.
    double dt = snapTime (anchor.start + (timeAtMouse - dragStartTime), bpm) - anchor.start;
    int lowestShift = lowNote - anchor.note, highestShift = highNote - anchor.note;
    for (const auto& [index, n] : origin)
    {
        // Each note caps how far back the group may go, so the earliest note stops at 0 and the
        // whole group stops with it.
        dt = juce::jmax (dt, -n.start);
        lowestShift = juce::jmax (lowestShift, lowNote - n.note);
        highestShift = juce::jmin (highestShift, highNote - n.note);
    }
    const int wanted = pitchAtMouse - anchor.note;
    // When the group spans more rows than are shown, no shift fits, and the pitch stays as it was.
    const int dp = lowestShift <= highestShift ? juce::jlimit (lowestShift, highestShift, wanted) : 0;

    std::map<int, Note> moved;
    for (const auto& [index, n] : origin)
        moved[index] = { n.start + dt, n.end + dt, n.note + dp, n.velocity };
    return moved;
}

double resizedEnd (const Note& origin, double timeAtMouse, double bpm)
{
    // Example at 120 BPM: start 1.0 with the mouse at 0.9 snaps to 0.875, so the end becomes 1.0 +
    // 0.125 = 1.125.
    return juce::jmax (origin.start + sixteenthSeconds (bpm), snapTime (timeAtMouse, bpm));
}

Note newNoteAt (double timeAtMouse, int pitch, double bpm, bool drums)
{
    const double start = snapTime (timeAtMouse, bpm);
    return { start, start + (drums ? sixteenthSeconds (bpm) : beatSeconds (bpm)), pitch, newNoteVelocity };
}

std::pair<double, double> wheelView (const Geometry& g, float mouseX, float deltaX, float deltaY, bool shift)
{
    const double total = g.totalSeconds;
    if (g.gridWidth() < 1 || ! (total > 0.0))
        return { g.zoom, g.scroll };

    const double visible = g.visibleSeconds();
    if (shift || deltaX != 0.0f)
    {
        // A horizontal delta wins over the vertical one. One unit of delta scrolls by half the
        // visible span, and a positive delta moves the view earlier.
        const double d = deltaX != 0.0f ? deltaX : deltaY;
        return { g.zoom, juce::jlimit (0.0, juce::jmax (total - visible, 0.0), g.scroll - wheelScrollShare * visible * d) };
    }

    const double f = (mouseX - (float) g.gridLeft()) / (double) g.gridWidth();
    const double anchor = g.timeAtX (mouseX);
    const double zoom = juce::jlimit (1.0, maxZoom, g.zoom * (deltaY > 0.0f ? zoomStep : 1.0 / zoomStep));
    const double newVisible = total / zoom;
    // This keeps the time under the mouse at the same fraction of the grid. Example: a 60 s axis,
    // zoom 1 to 1.2, mouse at the middle: anchor 30, new span 50, scroll 5.
    const double scroll = anchor - juce::jlimit (0.0, 1.0, f) * newVisible;
    return { zoom, juce::jlimit (0.0, juce::jmax (total - newVisible, 0.0), scroll) };
}

std::pair<int, int> visibleBeats (const Geometry& g, double bpm)
{
    const double beat = beatSeconds (bpm);
    const double from = juce::jmax (g.scroll, 0.0);
    // The slack keeps a beat line that lies exactly on the visible start or end from being lost to
    // rounding.
    const double to = juce::jmin (g.scroll + g.visibleSeconds(), g.totalSeconds) + beatLineSlack;
    const int first = (int) std::ceil ((from - beatLineSlack) / beat);
    const int last = (int) std::floor (to / beat);
    return { juce::jmax (first, 0), last };
}

juce::String drumLaneName (int note)
{
    const int index = note - firstNamedDrum;
    if (juce::isPositiveAndBelow (index, (int) drumNames.size()) && *drumNames[(size_t) index] != 0)
        return drumNames[(size_t) index];
    return "Note " + juce::String (note);
}

bool isBlackKey (int note)
{
    // The double modulo maps negative notes into 0..11 as well.
    switch (((note % 12) + 12) % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

juce::String rowLabel (int note, bool drums)
{
    if (drums)
        return drumLaneName (note);
    if (((note % 12) + 12) % 12 == 0)
        return "C" + juce::String (note / 12 - 1);
    return {};
}

juce::String hintText (double zoom)
{
    const auto base = juce::String::fromUTF8 ("wheel zoom · drag box / shift-click select · drag to move  ");
    if (zoom > 1.01)
        return juce::String (zoom, 1) + juce::String::fromUTF8 ("×  ·  ") + base;
    return base;
}

juce::Colour brightened (juce::Colour c)
{
    // Example: a channel of 100 becomes 255 - 155 * 10 / 13 = 255 - 119 = 136.
    const auto lift = [] (juce::uint8 v) { return (juce::uint8) (255 - (255 - (int) v) * 10 / 13); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}

juce::Colour stemColour (int stem)
{
    static constexpr std::array<juce::uint32, 6> colours { palette::accent, palette::gold, palette::lightAccent,
                                                           palette::gold, palette::red, palette::red };
    // Stem numbers outside 0..5 take the colour of the nearest end.
    return juce::Colour (colours[(size_t) juce::jlimit (0, (int) colours.size() - 1, stem)]);
}
bool layerIsStale (const LayerKey& a, const LayerKey& b)
{
    const auto& g = a.geometry;
    const auto& h = b.geometry;
    // Zoom and scroll are compared exactly, so any change in them calls for a new picture.
    const bool sameView = g.w == h.w && g.h == h.h && g.lowNote == h.lowNote && g.highNote == h.highNote
                       && g.totalSeconds == h.totalSeconds && g.zoom == h.zoom && g.scroll == h.scroll;
    return ! (sameView && a.bpm == b.bpm && a.scale == b.scale && a.loading == b.loading && a.notes == b.notes
              && a.selected == b.selected);
}

juce::Rectangle<int> playheadStrip (const Geometry& g, double seconds, float lineWidth)
{
    // A pixel either side of the line for its smoothed edges.
    static constexpr float edgeRoom = 1.0f;
    // A negative time is how playheadSeconds says the playhead is hidden.
    if (seconds < 0.0)
        return {};
    const float x = g.xOfTime (seconds);
    const auto line = juce::Rectangle<float> (x - lineWidth / 2.0f - edgeRoom, (float) g.gridTop(), lineWidth + 2.0f * edgeRoom,
                                              (float) g.gridHeight());
    // Clipping to the grid keeps the strip off the header and the keyboard.
    return line.getSmallestIntegerContainer().getIntersection (g.grid());
}

Follow followStep (const FollowState& s)
{
    // The order of checks matters: a gesture or a transcription in progress keeps its notes. A
    // pending edit comes before a reload, so a reload does not throw away the edit but has it made
    // again on the new notes.
    if (s.busy)
        return Follow::stay;
    if (! s.stemCurrent)
        return Follow::transcribe;
    if (s.editPending)
        return Follow::reapplyEdit;
    return s.stemVersion == s.shownVersion ? Follow::stay : Follow::reload;
}

bool sameStoredNote (const Note& a, const Note& b)
{
    // Velocities are compared as bytes because writing and reading back turns 0.8 into 102/127;
    // comparing the floats exactly would make every note count as changed.
    return a.note == b.note && a.start == b.start && a.end == b.end && velocityByte (a.velocity) == velocityByte (b.velocity);
}

std::vector<Note> rebasedEdit (const std::vector<Note>& base, const std::vector<Note>& edited, const std::vector<Note>& current)
{
    // Each note of `base` pairs with at most one unchanged note of `edited`: what stays unpaired
    // on either side is what the edit removed or added.
    std::vector<bool> kept (edited.size(), false);
    std::vector<Note> removed;
    for (const auto& b : base)
    {
        bool found = false;
        // Each edited note pairs at most once, so a note that appears twice in base needs two
        // copies in edited to count as kept.
        for (size_t i = 0; i < edited.size() && ! found; ++i)
            if (! kept[i] && sameStoredNote (b, edited[i]))
                kept[i] = found = true;
        if (! found)
            removed.push_back (b);
    }

    std::vector<Note> result (current);
    for (const auto& r : removed)
    {
        // Only the first equal note in current is removed, and a removed note that current no
        // longer holds is ignored.
        const auto it = std::find_if (result.begin(), result.end(), [&r] (const Note& n) { return sameStoredNote (n, r); });
        if (it != result.end())
            result.erase (it);
    }
    // A changed note counts as removing the old note and appending the new one. Example: base {A,
    // B}, edited {A, B'}, current {A, B, C} gives {A, C, B'}.
    for (size_t i = 0; i < edited.size(); ++i)
        if (! kept[i])
            result.push_back (edited[i]);
    return result;
}
} // namespace zvl::pianoroll
