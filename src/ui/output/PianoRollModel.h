#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

/** The piano roll's notes, layout and gestures as pure functions: the component keeps the state
    and draws what these return. Times are seconds from the song start. */
namespace zvl::pianoroll
{
struct Note
{
    double start = 0.0;
    double end = 0.0;
    int note = 60;
    float velocity = 0.8f;

    bool operator== (const Note& o) const
    {
        return start == o.start && end == o.end && note == o.note && velocity == o.velocity;
    }
    bool operator!= (const Note& o) const { return ! (*this == o); }
};

/** The tempo the grid uses: the blueprint's, but never below the floor (40 BPM). */
double gridTempo (double blueprintBpm);
double beatSeconds (double bpm);
double sixteenthSeconds (double bpm);

/** The multiple of a sixteenth nearest to `t` (halves away from zero), never below 0. */
double snapTime (double t, double bpm);

/** The note-ons of `seq` (velocity above 0, any channel) as notes, in sequence order. A note whose
    note-off is not later than its start lasts 0.05 s, one without a note-off 0.15 s. */
std::vector<Note> notesFromSequence (const juce::MidiMessageSequence& seq);

/** The rows shown for `notes`: two rows of room on either side, at least 13 rows unless a MIDI
    edge is met; without notes the drum lanes 34 to 52 or the keys 48 to 72. */
std::pair<int, int> pitchRange (const std::vector<Note>& notes, bool drums);

/** The length of the time axis: the song, the latest note end, or 1 s, whichever is longest. */
double totalSecondsFor (const std::vector<Note>& notes, double songSeconds);

/** The notes as a sequence: note-on and note-off pairs in `notes` order, on MIDI channel 10 for the
    Drums stem and channel 1 otherwise, matched. */
juce::MidiMessageSequence sequenceFromNotes (const std::vector<Note>& notes, bool drums);

/** A velocity (0..1) as a note-on byte: rounded, 1 to 127. */
int velocityByte (float velocity);

/** The layout of a roll `w` x `h` pixels and its view. Every mapping is defined for every size:
    an empty grid, a single row or a zero-length axis divides by nothing. */
struct Geometry
{
    int w = 0, h = 0;
    int lowNote = 48, highNote = 72;
    double totalSeconds = 1.0;
    double zoom = 1.0;
    double scroll = 0.0;

    static constexpr int keyboardMax = 56;
    static constexpr int headerMax = 30;
    static constexpr int rightMargin = 8;
    static constexpr int headerGap = 6;
    static constexpr int bottomMargin = 6;

    int keyboardWidth() const { return juce::jmin (w, keyboardMax); }
    int headerHeight() const { return juce::jmin (h, headerMax); }
    int gridLeft() const { return keyboardWidth(); }
    int gridWidth() const { return juce::jmax (w - keyboardWidth() - rightMargin, 0); }
    int gridTop() const { return headerHeight() + headerGap; }
    int gridHeight() const { return juce::jmax (h - headerHeight() - headerGap - bottomMargin, 0); }
    juce::Rectangle<int> grid() const { return { gridLeft(), gridTop(), gridWidth(), gridHeight() }; }
    int rows() const { return juce::jmax (highNote - lowNote + 1, 1); }
    float rowHeight() const { return (float) gridHeight() / (float) rows(); }
    float rowTop (int note) const { return (float) gridTop() + (float) (highNote - note) * rowHeight(); }
    double visibleSeconds() const;

    float xOfTime (double t) const;
    /** Clamped to 0 .. totalSeconds. */
    double timeAtX (float x) const;
    /** Clamped to lowNote .. highNote. */
    int pitchAtY (float y) const;

    juce::Rectangle<float> noteBounds (const Note& n) const;
    /** The note's rectangle is wider than 10 px and `x` lies beyond its right edge minus 6. */
    bool inRightEdgeZone (const Note& n, float x) const;
};

/** The index of the topmost (last) note whose rectangle holds `p`, or -1. */
int hitTest (const std::vector<Note>& notes, const Geometry& g, juce::Point<float> p);

/** The notes whose rectangles intersect the box spanned by `a` and `b` (an empty box or
    rectangle intersects nothing). */
std::set<int> notesInBox (const std::vector<Note>& notes, const Geometry& g, juce::Point<float> a, juce::Point<float> b);

/** A rigid move of the dragged notes (`origin`, by index): the pressed note follows the mouse,
    snapped, and the group stops together at time 0 and at the shown rows. */
std::map<int, Note> movedNotes (const std::map<int, Note>& origin, int pressed, int pitchAtMouse, double timeAtMouse,
                                double dragStartTime, double bpm, int lowNote, int highNote);

/** A resized note's end: the snapped time at the mouse, but at least a sixteenth after its start. */
double resizedEnd (const Note& origin, double timeAtMouse, double bpm);

/** The note a double-click on empty grid adds: a sixteenth long on the Drums stem, a beat otherwise. */
Note newNoteAt (double timeAtMouse, int pitch, double bpm, bool drums);

/** Zoom and scroll after one wheel event at `mouseX`; unchanged while the grid is narrower than
    1 px or the axis is empty. Shift or a horizontal delta scrolls, anything else zooms about the
    mouse. */
std::pair<double, double> wheelView (const Geometry& g, float mouseX, float deltaX, float deltaY, bool shift);

/** The first and last beat (counted from 0) whose line falls inside the visible part of the axis. */
std::pair<int, int> visibleBeats (const Geometry& g, double bpm);

/** The lane names of the Drums stem: short General MIDI names, each lane's its own, and
    "Note " + the number for the lanes without one. */
juce::String drumLaneName (int note);

/** The label of a row: the lane name on the Drums stem, "C" + octave on C rows otherwise, else empty. */
juce::String rowLabel (int note, bool drums);

bool isBlackKey (int note);

/** The header's right-hand hint, with the zoom in front while zoomed in. */
juce::String hintText (double zoom);

/** Each channel v becomes 255 - (255 - v) x 10 / 13, truncated; alpha kept. */
juce::Colour brightened (juce::Colour c);

/** The note colour of each stem. */
juce::Colour stemColour (int stem);

/** Everything the roll's still picture depends on: header, rows, labels, beat lines and notes.
    The playhead and a selection box are drawn over that picture, so they are not part of it. */
struct LayerKey
{
    Geometry geometry;
    double bpm = 120.0;
    /** Physical pixels per logical pixel of the context drawn into. */
    float scale = 1.0f;
    std::vector<Note> notes;
    std::set<int> selected;
    bool loading = false;
};

/** Whether a picture drawn for `painted` is wrong for `now`: every difference that moves a pixel
    of the still picture asks for a new one, and nothing else does. */
bool layerIsStale (const LayerKey& painted, const LayerKey& now);

/** The area a playhead at `seconds` covers, widened to whole pixels with room for its smoothed
    edges; empty when the playhead does not show. Moving the playhead repaints only the strip it
    leaves and the strip it enters. */
juce::Rectangle<int> playheadStrip (const Geometry& g, double seconds, float lineWidth);

/** What an open roll does to follow its stem's notes, which others replace while it shows them
    (the service's notes, a transcription, a new song, a regenerated or replaced stem). */
enum class Follow
{
    stay,        ///< the roll shows the stem's notes, or is busy with a gesture or a transcription
    transcribe,  ///< the stem waits for notes from its audio: get them, then follow
    reload,      ///< show the stem's new notes
    reapplyEdit  ///< an edit of notes since replaced waits: make it again on the stem's notes
};

struct FollowState
{
    /** The stem holds notes of its audio as it is (else they are to be transcribed afresh). */
    bool stemCurrent = false;
    unsigned int stemVersion = 0;
    /** The version of the stem's notes that the roll's notes started from. */
    unsigned int shownVersion = 0;
    /** A drag or a transcription runs: the notes it works on stay until it ends. */
    bool busy = false;
    bool editPending = false;
};

Follow followStep (const FollowState&);

/** The notes as they are written and read back are the same note: pitch, times and velocity byte. */
bool sameStoredNote (const Note& a, const Note& b);

/** The edit that turned `base` into `edited`, made on `current` instead: the notes it removed
    leave `current` where they are in it, and the notes it added or changed are appended, in
    `edited` order. With `current` equal to `base` the result holds the notes of `edited`. */
std::vector<Note> rebasedEdit (const std::vector<Note>& base, const std::vector<Note>& edited, const std::vector<Note>& current);
} // namespace zvl::pianoroll
