#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zvl
{
/** Limits on audio that the service hands over, checked before any buffer is sized. */
namespace audioLimits
{
    inline constexpr juce::int64 maxBytes = 256 * 1024 * 1024;
    inline constexpr int maxChannels = 8;
    inline constexpr double maxSeconds = 20.0 * 60.0;
    inline constexpr double minSampleRate = 1000.0;
    inline constexpr double maxSampleRate = 384000.0;
    /** Channels times frames: twenty minutes of stereo at 48 kHz. */
    inline constexpr juce::int64 maxSamples = (juce::int64) 2 * 48000 * 20 * 60;
} // namespace audioLimits

/** Decodes an audio file held in memory (WAV, AIFF, FLAC, Ogg Vorbis, MP3, tried in that order)
    into `out`, with all of the file's channels, and gives its sample rate. Files beyond the
    limits above, empty files and bytes no decoder accepts give false and leave `out` alone. A
    header that claims more frames than the bytes can hold is cut to what they can; the samples
    are made safe with sanitiseIncomingAudio. */
bool decodeAudioBytes (const void* data, size_t size, juce::AudioBuffer<float>& out, double& fileRate);

/** Adds an extra stem into another at unity gain from sample 0, enlarging it to the larger
    channel count and length; a source with fewer channels feeds the rest from its last one. An
    empty destination simply becomes the source. */
void addStemInto (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source);

/** The has-audio rule for installed stems: samples present and an RMS over all channels above
    0.001. */
bool hasAudibleSignal (const juce::AudioBuffer<float>& buffer);
} // namespace zvl
