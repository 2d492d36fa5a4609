#pragma once

// What the stages of the road test agree on: which stem each action touches, so that a later
// stage can check what an earlier one did. The stems are counted in the Output page's order.
namespace vesk::road
{
/** Gains a note in the piano roll; its WAV and MIDI are exported. */
inline constexpr int editedStem = 1;
/** Transposed. */
inline constexpr int transposedStem = 2;
/** Hosts Debian's mda-lv2 instrument. */
inline constexpr int hostedStem = 3;
/** Played at half time. */
inline constexpr int halfTimeStem = 4;

/** The note the piano roll gains on the edited stem. */
struct AddedNote
{
    int pitch = 0;          // MIDI note number
    double startBeat = 0.0; // from the song's start
};
} // namespace vesk::road
