#pragma once

#include <engine/IncomingAudio.h>

#include <juce_audio_basics/juce_audio_basics.h>

namespace zvl
{

/** Frames decoded at a time: small enough to notice an abort or the time limit promptly. */
inline constexpr int decodeFramesPerPiece = 1 << 16;

/** How a decode of outside bytes ended. */
enum class DecodeOutcome
{
    decoded,
    notAudio,     ///< no kind of file we read, or a header no real file of its kind has
    beyondLimits, ///< larger, longer, wider or at a rate outside the audio limits
    undecodable,  ///< of a kind we read, but its audio could not be decoded
    stopped       ///< the calling thread's request switch ended it
};

/** decodeAudioBytes, saying how it ended. With `secondsWanted`, only the file's start is decoded:
    at most that many seconds, and the bytes may be only the file's first part. With
    `channelsWanted`, only the file's first channels are decoded (the limits still apply to all). */
DecodeOutcome decodeAudio (const void* data, size_t size, juce::AudioBuffer<float>& out, double& fileRate,
                           double secondsWanted = audioLimits::maxSeconds, int channelsWanted = audioLimits::maxChannels);

/** Decodes an audio file held in memory (WAV, AIFF, FLAC, Ogg Vorbis, MP3) into `out`, with all
    of the file's channels, and gives its sample rate. Only bytes whose headers pass
    inspectAudioFile reach a decoder, and only the one of their kind. Files beyond the audio
    limits, empty files, bytes no decoder accepts and a rate outside the limits once decoded give
    false and leave `out` alone. A header that claims more frames than the bytes can hold is cut
    to what they can (for WAV and AIFF, whose bytes say exactly how many frames they hold, before
    the limits are applied, so that a file written before its length was known reads to the end
    of its bytes); WAV and AIFF are decoded straight into a buffer of their length, other kinds
    into one that grows as audio arrives; a decode that the
    calling thread's request switch ends, or that runs past a minute, is abandoned (false). The
    samples are made safe with sanitiseIncomingAudio. */
bool decodeAudioBytes (const void* data, size_t size, juce::AudioBuffer<float>& out, double& fileRate);

/** Adds an extra stem into another at unity gain from sample 0, enlarging it to the larger
    channel count and length; a source with fewer channels feeds the rest from its last one. An
    empty destination simply becomes the source. */
void addStemInto (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source);

/** The has-audio rule for installed stems: samples present and an RMS over all channels above
    0.001. */
bool hasAudibleSignal (const juce::AudioBuffer<float>& buffer);
} // namespace zvl
