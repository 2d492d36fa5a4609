#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

class ZarvelAudioProcessor;

namespace zvl
{
/** A short fingerprint of a buffer: its shape, where its samples live and a sparse sample of
    them, enough to tell new audio from old without reading it all. */
juce::String bufferFingerprint (const juce::AudioBuffer<float>& buffer);

/** Everything the full-mix render depends on (the audio, the stems' gain, pan, mute and solo,
    the length, the rate and the name), read from the processor without reading any samples: the
    audio is known by the processor's install count. Message thread. */
juce::String fullMixSignature (ZarvelAudioProcessor& processor);

/** Everything a stem's WAV depends on (its rendered audio, the rate and the name); message thread. */
juce::String stemWavSignature (ZarvelAudioProcessor& processor, int stem);
} // namespace zvl
