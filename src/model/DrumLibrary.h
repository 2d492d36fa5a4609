#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zvl
{
/** Ties the embedded one-shot drum samples to the nine drum parts. Matching always uses the
    samples' original file names (the 808 resources' names start with an underscore). */
struct DrumLibrary
{
    /** The lower-case file-name prefix of a part's samples; empty outside 0..8. */
    static juce::String prefixFor (int part);

    /** How many embedded samples the part has; 0 outside 0..8. */
    static int count (int part);

    /** The resource name of built-in sound `index` of a part, by the sorted-name rule the drum
        audition follows; empty when the index selects no sample. */
    static juce::String resourceNameFor (int part, int index);

    /** Decodes built-in sound `index` of a part into `buffer` and its sample rate. Returns false,
        leaving both unchanged, when the index selects no sample or it does not decode. */
    static bool decode (int part, int index, juce::AudioBuffer<float>& buffer, double& sampleRate);
};

/** The number of built-in sounds of a drum part, the larger of its named sounds and its embedded
    samples; the part's custom samples are numbered from here. */
int builtinDrumSoundCount (int part);
} // namespace zvl
