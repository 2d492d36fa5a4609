#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The arithmetic of the audio callback, as pure functions over buffers. */
namespace zvl::mixing
{
/** Equal-power pan gains. The constant 1.4142 (not the exact root of two) gives 0.99999 per side
    at the centre; pans beyond -1 and 1 act as hard left and right. */
struct PanGains
{
    float left = 1.0f;
    float right = 1.0f;
};
PanGains panGains (float pan);

/** The largest magnitude among `numSamples` samples; 0 for none. */
float peakOf (const float* samples, int numSamples);

/** The meter after a block: rises at once to a louder peak, otherwise falls by 0.85 per block. */
float nextMeterLevel (float oldLevel, float blockPeak);

/** Whether a stem sounds: the stem played alone wins, then solo (which beats mute), then mute. */
bool isAudible (int stem, int playStem, bool anySolo, bool solo, bool mute);

/** Adds `numSamples` samples of `source` read in a loop of `loopLength` samples from `position`
    into `dest`. A one-channel source feeds both sides; samples past the source's end are silent.
    A two-channel dest gets left and right; a one-channel dest gets (left + right) x 0.5. */
void addLooped (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& dest,
                int position, int loopLength, int numSamples);

/** The All Notes Off pair sent to hosted instruments (MIDI channels 1 and 10). */
void addAllNotesOff (juce::MidiBuffer& midi, int sampleOffset);

/** The notes of one block of a looped song: every event whose time stamp (seconds) falls in the
    block goes in at its sample offset; where the loop wraps inside the block, All Notes Off goes in
    at the wrap and the song's first events follow it. With `maxBytes` above 0 the buffer never
    grows past that many bytes of events (the room it was given beforehand, so that the audio
    thread never allocates). When the block's events do not fit, events that end notes (note-offs,
    pedal releases, All Notes Off) are kept before note-ons; should even those overflow, no note
    starts after the first one lost and the channels that lost one get All Notes Off there. Either
    way every note the instrument gets is ended. */
void addBlockMidi (const juce::MidiMessageSequence& notes, int position, int numSamples, int loopLength,
                   double sampleRate, juce::MidiBuffer& midi, size_t maxBytes = 0);
} // namespace zvl::mixing
