#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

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

    /** The channel average, converted down to `targetRate` when that is below `sourceRate`. */
    static juce::AudioBuffer<float> monoDownsample (const juce::AudioBuffer<float>& in, double sourceRate, double targetRate);

    /** Appends kick (36), snare (38), closed (42) and open (46) hi-hat and crash (49) notes on MIDI
        channel 10, each 80 ms long. */
    static void transcribeDrums (const juce::AudioBuffer<float>& audio, double sampleRate, juce::MidiMessageSequence& out);

    /** Appends the notes of a monophonic pitch track on MIDI channel 1. */
    static void transcribePitched (const juce::AudioBuffer<float>& audio, double sampleRate, juce::MidiMessageSequence& out);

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
