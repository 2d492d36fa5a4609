#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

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

/** The loudest sample the engine accepts from outside: +12 dBFS. Louder samples are limited to
    it, so that no gain stage, filter or effect downstream can be driven towards overflow. */
inline constexpr float maxIncomingMagnitude = 4.0f;

/** Makes audio from outside (a download, a file the user picks) safe to play and process: every
    sample that is NaN or infinite becomes silence, and every other sample is limited to
    +/- maxIncomingMagnitude. Call it on every buffer before it enters the engine. */
void sanitiseIncomingAudio (juce::AudioBuffer<float>& buffer);

/** How many frames the bytes of an audio file can really hold, whatever its header claims:
    uncompressed files (WAV, AIFF) hold at most `fileBytes` divided by the bytes of one frame;
    compressed ones at most maxCompressedFramesPerByte frames per byte. A reader's claimed length
    is cut to this before any buffer is sized for it. */
juce::int64 framesTheBytesCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes);

/** Whether bytes start the way an MP3 file does: an ID3 tag, or an MPEG audio frame header with
    valid version, layer, bit rate and sample rate fields. The framework's MP3 decoder searches any
    bytes for something to decode and is not made for hostile input, so only these reach it. */
bool mayBeMp3 (const void* data, size_t size);

/** Frames per byte that a compressed file can reach at most in practice: lossless coding of
    silence packs a few hundred frames into a byte. */
inline constexpr juce::int64 maxCompressedFramesPerByte = 1024;
} // namespace zvl
