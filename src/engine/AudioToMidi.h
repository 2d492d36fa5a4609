#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace zvl
{
/** Audio-to-MIDI transcription of stems and snapping of notes to a scale. Note sequences hold
    matched note-on/note-off pairs with time stamps in seconds. */
struct AudioToMidi
{
    /** Moves every note to the nearest note of the scale (downward first on a tie), merges notes
        that then overlap on one pitch, and rebuilds the sequence with only those notes. A scale
        outside 0..7 (Custom) or an empty sequence is left untouched; no note leaves 0..127. */
    static void snapToScale (juce::MidiMessageSequence& seq, int root, int scale);

    /** The channel average, converted down to `targetRate` when that is below `sourceRate`. Inside
        an abandoned render (see AbandonScope) it stops early; what it returns is then unfinished. */
    static juce::AudioBuffer<float> monoDownsample (const juce::AudioBuffer<float>& in, double sourceRate, double targetRate);

    /** Appends kick (36), snare (38), closed (42) and open (46) hi-hat and crash (49) notes on MIDI
        channel 10, each 80 ms long or up to the next hit of the same drum; hits of one drum less
        than 55 ms apart are one note. When `abort` is given and becomes true, the transcription
        stops within a block of its analysis and returns false with `out` untouched; true when it
        ran to its end. */
    static bool transcribeDrums (const juce::AudioBuffer<float>& audio, double sampleRate, juce::MidiMessageSequence& out,
                                 const std::atomic<bool>* abort = nullptr);

    /** Appends the notes of a monophonic pitch track on MIDI channel 1, none shorter than 55 ms
        and none where the stem is silent or only noise sounds; a pitch held on and struck again
        where its level clearly rises is a new note. Of a pitch and its octaves, the spectrum picks
        the fundamental, and every note written sounds at its fundamental: notes sounding together
        give one of them or none, never the pitch below them all that they share. A note that
        begins while the one before still rings starts where it begins. Stops like
        transcribeDrums when `abort` becomes true (within a frame of the pitch analysis). */
    static bool transcribePitched (const juce::AudioBuffer<float>& audio, double sampleRate, juce::MidiMessageSequence& out,
                                   const std::atomic<bool>* abort = nullptr);

    /** Frame counts the drum transcription derives from the rate (frames of 128 samples). */
    struct DrumTimings
    {
        int kickSnareGap;
        int hatGap;
        int snareMaskWindow;
        int hatDecayWindow;
    };
    static DrumTimings drumTimings (double sampleRate);

    /** The rate the pitched analysis works at. */
    static constexpr double pitchedRate = 11025.0;
};
} // namespace zvl
