#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

class ZarvelAudioProcessor;

namespace zvl
{
/** Keeps the last file a render produced and hands it out again while what it was made from is
    unchanged, so that dragging the same mix twice does not write another large file. */
class RenderReuse
{
public:
    /** The file for `signature`: the last one when it was made for the same signature and is
        still there as it was written, otherwise a new one from `render` (kept when not empty). */
    juce::File get (const juce::String& signature, const std::function<juce::File()>& render);

    /** Forgets the last render (the file itself stays). */
    void forget();

private:
    juce::String lastSignature;
    juce::File lastFile;
    juce::int64 lastSize = -1;
    juce::Time lastModified;
};

/** A short fingerprint of a buffer: its shape, where its samples live and a sparse sample of
    them, enough to tell new audio from old without reading it all. */
juce::String bufferFingerprint (const juce::AudioBuffer<float>& buffer);

/** Everything the full-mix render depends on (the audio, the stems' gain, pan, mute and solo,
    the length, the rate and the name), read from the processor; message thread. */
juce::String fullMixSignature (ZarvelAudioProcessor& processor);
} // namespace zvl
