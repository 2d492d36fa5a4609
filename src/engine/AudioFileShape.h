#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zvl
{
/** The kinds of audio file the program reads from outside. */
enum class AudioContainer
{
    none, ///< not one of them, or a header that no real file of its kind has
    wav,
    aiff,
    flac,
    oggVorbis,
    mp3
};

/** A big-endian 32-bit length in an AIFF header that the writer left unfilled (0, as a recorder
    writing to a pipe leaves it) or that runs past the bytes, and the value the bytes give it. */
struct FittedLength
{
    size_t at = 0;
    juce::uint32 value = 0;
};

/** What an audio file's own headers say, checked before the framework's readers walk them: those
    readers trust every size, count and depth they meet, and a few crafted bytes make them spin,
    read out of bounds or size buffers for hours of audio. */
struct AudioFileShape
{
    AudioContainer container = AudioContainer::none;
    /** Frames that the bytes can really hold (for compressed files, that their frames can give);
        a decode never goes past it, whatever the reader claims. */
    juce::int64 maxFrames = 0;
    /** With AudioContainer::none: the headers are well formed, but the channels or the rate lie
        outside the audio limits. */
    bool outsideLimits = false;
    /** AIFF: the lengths the framework's reader must be handed in place of those in the header
        for it to read to the end of the bytes (it finds no chunks in a FORM of length 0, and no
        samples in an SSND of length 0 or under a frame count of 0). */
    std::vector<FittedLength> fittedLengths {};
};

/** Reads the headers of an audio file held in memory:
    - WAV and AIFF: every chunk lies inside the file (only the sample data may be cut short, and
      an AIFF whose FORM, frame count or SSND length is 0 runs to the end of its bytes), the
      format is integer PCM of 8, 16, 24 or 32 bits or 32-bit float, the channel count and the
      sample rate lie within the audio limits, and the marker, comment and list entries fit their
      chunks;
    - FLAC: one stream-info block, first, with a rate, channels and bit depth within the limits,
      and metadata blocks that lie inside the file;
    - Ogg Vorbis: an identification header with a rate and channels within the limits;
    - MP3: the frames that the framework's decoder would meet, found the way it finds them, are
      all layer III without intensity stereo (the decoder indexes past its band tables on it),
      and none lies so far past the one before that the decoder, reaching back for the data
      frames share, would read outside its buffer.
    Anything else gives AudioContainer::none. */
AudioFileShape inspectAudioFile (const void* data, size_t size);
} // namespace zvl
