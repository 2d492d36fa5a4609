#include "AudioFileShape.h"

#include "IncomingAudio.h"

#include <array>
#include <cmath>
#include <cstring>

namespace zvl
{
namespace
{
/** Bounds-checked reads from the bytes of a file; out-of-range reads give 0 and mark it. */
struct Bytes
{
    const juce::uint8* data;
    size_t size;

    bool has (size_t at, size_t count) const { return at <= size && count <= size - at; }
    bool is (size_t at, const char* tag) const
    {
        const auto length = std::strlen (tag);
        return has (at, length) && std::memcmp (data + at, tag, length) == 0;
    }
    juce::uint32 u8 (size_t at) const { return has (at, 1) ? data[at] : 0u; }
    juce::uint32 le16 (size_t at) const { return u8 (at) | (u8 (at + 1) << 8); }
    juce::uint32 le32 (size_t at) const { return le16 (at) | (le16 (at + 2) << 16); }
    juce::uint32 be16 (size_t at) const { return (u8 (at) << 8) | u8 (at + 1); }
    juce::uint32 be32 (size_t at) const { return (be16 (at) << 16) | be16 (at + 2); }
    juce::uint32 be24 (size_t at) const { return (u8 (at) << 16) | be16 (at + 1); }
};

bool rateWithinLimits (double rate)
{
    return std::isfinite (rate) && rate >= audioLimits::minSampleRate && rate <= audioLimits::maxSampleRate;
}

bool channelsWithinLimits (juce::uint32 channels)
{
    return channels >= 1 && channels <= (juce::uint32) audioLimits::maxChannels;
}

/** A header that is well formed but asks for more channels or another rate than we take. */
AudioFileShape outsideTheLimits()
{
    AudioFileShape shape;
    shape.outsideLimits = true;
    return shape;
}

/** The bytes of one frame, 0 when the framework could not read the format, and this when it
    could but the channels or the rate lie outside the audio limits. */
constexpr juce::int64 framesOutsideLimits = -1;

bool plainBitDepth (juce::uint32 bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

//==============================================================================
/** The bytes of a frame that a WAV "fmt " chunk gives (see framesOutsideLimits). */
juce::int64 wavBytesPerFrame (const Bytes& b, size_t body, juce::uint32 length)
{
    constexpr juce::uint32 pcm = 1, ieeeFloat = 3, extensible = 0xfffe;
    constexpr juce::uint32 plainFormatLength = 16, extensibleFormatLength = 40;
    // The sub-format GUID after its first two bytes (the format code) is the same for all.
    constexpr juce::uint8 guidTail[] = { 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };

    if (length < plainFormatLength)
        return 0;

    auto format = b.le16 (body);
    const auto channels = b.le16 (body + 2);
    const auto rate = b.le32 (body + 4);
    const auto bits = b.le16 (body + 14);

    if (format == extensible)
    {
        const auto guid = body + 24;
        if (length < extensibleFormatLength || std::memcmp (b.data + guid + 2, guidTail, sizeof (guidTail)) != 0)
            return 0;
        format = b.le16 (guid);
    }

    const bool depthOk = format == pcm ? plainBitDepth (bits) : (format == ieeeFloat && bits == 32);
    if (! depthOk)
        return 0;
    if (! channelsWithinLimits (channels) || ! rateWithinLimits ((double) rate))
        return framesOutsideLimits;
    return channels * bits / 8;
}

/** The entries of a LIST chunk are sub-chunks that must lie inside it; the framework reads a
    label's text with its length less four, which for a shorter label means "all the rest". */
bool wavListFits (const Bytes& b, size_t body, size_t end)
{
    constexpr juce::uint32 labelHeader = 4, regionHeader = 20;
    const bool labels = b.is (body, "adtl");
    for (auto at = body + 4; at + 8 <= end;)
    {
        const auto length = b.le32 (at + 4);
        if (length > end - (at + 8))
            return false;
        if (labels && (b.is (at, "labl") || b.is (at, "note")) && length < labelHeader)
            return false;
        if (labels && b.is (at, "ltxt") && length < regionHeader)
            return false;
        at += 8 + length + (length & 1);
    }
    return true;
}

AudioFileShape inspectWav (const Bytes& b)
{
    const auto riffLength = b.le32 (4);
    const auto end = juce::jmin ((juce::uint64) b.size, (juce::uint64) riffLength + 8);

    juce::int64 bytesPerFrame = 0;
    juce::int64 frames = -1;
    for (size_t at = 12; at + 8 <= end;)
    {
        const auto length = b.le32 (at + 4);
        const auto body = at + 8;
        const bool fits = length <= b.size - body;

        if (b.is (at, "data"))
        {
            if (bytesPerFrame == 0)
                return {};
            // Only the samples may be cut short; the reader stops at the end of the bytes.
            frames = (juce::int64) juce::jmin ((size_t) length, b.size - body) / bytesPerFrame;
            if (! fits)
                break;
        }
        else if (! fits)
        {
            return {};
        }
        else if (b.is (at, "fmt "))
        {
            bytesPerFrame = wavBytesPerFrame (b, body, length);
            if (bytesPerFrame == framesOutsideLimits)
                return outsideTheLimits();
            if (bytesPerFrame == 0)
                return {};
        }
        else if (b.is (at, "LIST") && ! wavListFits (b, body, body + length))
        {
            return {};
        }

        at = body + length + (length & 1);
    }

    if (frames < 0)
        return {};
    return { AudioContainer::wav, frames };
}

//==============================================================================
/** The sample rate of an AIFF "COMM" chunk, decoded the way the framework decodes it; 0 when it
    would refuse it. */
double aiffRate (const Bytes& b, size_t at)
{
    const auto exponentHigh = b.u8 (at);
    if ((exponentHigh & 0x80) != 0 || exponentHigh != 0x40 || b.u8 (at + 1) > 0x1c)
        return 0.0;
    const auto shift = 16414 - (int) b.be16 (at);
    return shift < 0 || shift > 31 ? 0.0 : (double) (b.be32 (at + 2) >> shift);
}

/** The bytes of a frame that an AIFF "COMM" chunk gives (see framesOutsideLimits). */
juce::int64 aiffBytesPerFrame (const Bytes& b, size_t body, juce::uint32 length)
{
    constexpr juce::uint32 plainLength = 18;
    if (length < plainLength)
        return 0;

    const auto channels = b.be16 (body);
    const auto bits = b.be16 (body + 6);
    if (! plainBitDepth (bits))
        return 0;
    if (! channelsWithinLimits (channels) || ! rateWithinLimits (aiffRate (b, body + 8)))
        return framesOutsideLimits;

    if (length > plainLength)
    {
        const auto type = body + plainLength;
        const bool floating = b.is (type, "fl32") || b.is (type, "FL32");
        const bool integer = b.is (type, "NONE") || b.is (type, "twos") || b.is (type, "sowt");
        if (! (integer || (floating && bits == 32)))
            return 0;
    }
    return channels * bits / 8;
}

/** Markers and comments are counted lists; each entry must lie inside its chunk, or the reader
    goes on reading entries (and building texts) from whatever follows. */
bool aiffEntriesFit (const Bytes& b, size_t body, size_t end, bool markers)
{
    const auto count = b.be16 (body);
    auto at = body + 2;
    for (juce::uint32 i = 0; i < count; ++i)
    {
        if (markers)
        {
            // identifier, position, then a text whose length byte and letters fill an even count
            const auto textLength = b.u8 (at + 6);
            at += 7 + textLength + ((textLength & 1) == 0 ? 1 : 0);
        }
        else
        {
            // time stamp, marker, then a text of even length
            const auto textLength = b.be16 (at + 6);
            at += 8 + textLength + (textLength & 1);
        }
        if (at > end)
            return false;
    }
    return true;
}

AudioFileShape inspectAiff (const Bytes& b)
{
    // A recorder that cannot go back leaves the lengths as it first wrote them: 0 (ffmpeg writing
    // to a pipe) or past the bytes. Either way the chunks and the samples end with the bytes, and
    // the decode hands the framework's reader the lengths those give.
    std::vector<FittedLength> fitted;
    const auto unfilled = [&fitted] (size_t at, juce::uint32 value, juce::uint32 fromTheBytes)
    {
        if (value == 0 || value > fromTheBytes)
            fitted.push_back ({ at, fromTheBytes });
        return juce::jmin (value == 0 ? fromTheBytes : value, fromTheBytes);
    };
    const auto end = (size_t) unfilled (4, b.be32 (4), (juce::uint32) juce::jmin (b.size - 8, (size_t) 0xffffffffu)) + 8;

    juce::int64 bytesPerFrame = 0;
    juce::int64 claimed = -1, frames = -1;
    size_t claimedAt = 0;
    for (size_t at = 12; at + 8 <= end;)
    {
        auto length = b.be32 (at + 4);
        const auto body = at + 8;
        const bool fits = length <= b.size - body;

        if (b.is (at, "SSND"))
        {
            if (length == 0)
                length = unfilled (at + 4, 0, (juce::uint32) juce::jmin (b.size - body, (size_t) 0xffffffffu));
            if (bytesPerFrame == 0 || length < 8)
                return {};
            const auto offset = b.be32 (body);
            const auto start = body + 8 + (size_t) offset;
            if (start > b.size)
                return {};
            frames = (juce::int64) juce::jmin ((size_t) length - 8, b.size - start) / bytesPerFrame;
            if (! fits)
                break;
        }
        else if (! fits)
        {
            return {};
        }
        else if (b.is (at, "COMM"))
        {
            bytesPerFrame = aiffBytesPerFrame (b, body, length);
            if (bytesPerFrame == framesOutsideLimits)
                return outsideTheLimits();
            if (bytesPerFrame == 0)
                return {};
            claimed = (juce::int64) b.be32 (body + 2);
            claimedAt = body + 2;
        }
        else if ((b.is (at, "MARK") || b.is (at, "COMT")) && ! aiffEntriesFit (b, body, body + length, b.is (at, "MARK")))
        {
            return {};
        }

        at = body + length + (length & 1);
    }

    if (frames < 0 || claimed < 0)
        return {};
    if (claimed == 0)
        claimed = unfilled (claimedAt, 0, (juce::uint32) frames);

    AudioFileShape shape { AudioContainer::aiff, juce::jmin (frames, claimed) };
    shape.fittedLengths = std::move (fitted);
    return shape;
}

//==============================================================================
juce::uint8 crc8 (const juce::uint8* data, size_t size)
{
    juce::uint8 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

/** A FLAC frame header: its block size, its length (CRC included) and its channel count. */
struct FlacFrameHeader
{
    juce::int64 block = 0; ///< 0 when no valid header (one whose own checksum matches) starts there
    size_t length = 0;
    juce::uint32 channels = 0;
};

FlacFrameHeader flacHeaderAt (const Bytes& b, size_t at)
{
    if (b.u8 (at) != 0xff || (b.u8 (at + 1) & 0xfe) != 0xf8 || ! b.has (at, 6))
        return {};

    const auto sizeCode = b.u8 (at + 2) >> 4;
    const auto rateCode = b.u8 (at + 2) & 0x0f;
    const auto assignment = b.u8 (at + 3) >> 4;
    if (sizeCode == 0 || rateCode == 15 || assignment > 10 || (b.u8 (at + 3) & 0x01) != 0)
        return {};

    // The frame or sample number, coded like UTF-8 in one to seven bytes.
    auto next = at + 4;
    const auto lead = b.u8 (next);
    int extra = 0;
    if (lead >= 0x80)
    {
        if ((lead & 0xe0) == 0xc0) extra = 1;
        else if ((lead & 0xf0) == 0xe0) extra = 2;
        else if ((lead & 0xf8) == 0xf0) extra = 3;
        else if ((lead & 0xfc) == 0xf8) extra = 4;
        else if ((lead & 0xfe) == 0xfc) extra = 5;
        else if (lead == 0xfe) extra = 6;
        else return {};
    }
    next += 1 + (size_t) extra;

    juce::int64 block = 0;
    if (sizeCode == 1)      block = 192;
    else if (sizeCode <= 5) block = (juce::int64) 576 << (sizeCode - 2);
    else if (sizeCode == 6) { block = b.u8 (next) + 1; next += 1; }
    else if (sizeCode == 7) { block = b.be16 (next) + 1; next += 2; }
    else                    block = (juce::int64) 256 << (sizeCode - 8);

    if (rateCode == 12)      next += 1;
    else if (rateCode >= 13) next += 2;

    if (! b.has (at, next - at + 1) || crc8 (b.data + at, next - at) != b.u8 (next))
        return {};
    // Assignments past 7 are the stereo pairs coded as left/side, side/right or mid/side.
    return { block, next + 1 - at, assignment <= 7 ? assignment + 1 : 2 };
}

/** The CRC-16 of FLAC frames (polynomial 0x8005, no reflection), a byte at a time. */
struct FlacCrc16
{
    std::array<juce::uint16, 256> table {};

    FlacCrc16()
    {
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto crc = (juce::uint16) (i << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
            table[i] = crc;
        }
    }

    juce::uint16 next (juce::uint16 crc, juce::uint8 byte) const
    {
        return (juce::uint16) ((crc << 8) ^ table[(size_t) ((crc >> 8) ^ byte)]);
    }
};

/** Whether the frame whose header starts at `at` can end within the most a frame of its block
    and channels can take (every sample stored as it is, at 33 bits): the decoder drops a frame
    whose CRC-16 does not match, and a CRC-16 run over a frame and its own CRC gives 0. Every byte
    looked at costs one of `budget`, which no real file comes near: its frames end where the next
    begins, so it spends about one a byte. */
bool flacFrameCanEnd (const Bytes& b, size_t at, const FlacFrameHeader& header, juce::int64& budget)
{
    static const FlacCrc16 crc16;
    constexpr juce::int64 widestSampleBits = 33, subframeHeaderBytes = 2, checksumBytes = 2;
    const auto most = (juce::int64) header.length + checksumBytes
                    + (juce::int64) header.channels * (subframeHeaderBytes + (header.block * widestSampleBits + 7) / 8);
    const auto end = (size_t) juce::jmin ((juce::int64) b.size, (juce::int64) at + most);
    const auto shortest = at + header.length + 1 + checksumBytes;

    juce::uint16 crc = 0;
    for (auto p = at; p < end && budget > 0; ++p, --budget)
    {
        crc = crc16.next (crc, b.data[p]);
        if (crc == 0 && p + 1 >= shortest)
            return true;
    }
    return false;
}

/** Whether a byte can start a subframe: its padding bit clear and a type the decoder knows
    (constant, verbatim, fixed of order 4 at most, linear prediction). The decoder drops a frame
    whose subframe it cannot parse, so such a frame gives no audio. */
bool startsFlacSubframe (juce::uint32 byte)
{
    const auto type = (byte >> 1) & 0x3f;
    return (byte & 0x80) == 0 && (type == 0 || type == 1 || (type >= 8 && type <= 12) || type >= 32);
}

/** Frames that the FLAC frames from `from` on can give: the sum of the block sizes of every
    valid frame header found there after which a subframe can start and whose frame can end with
    a matching CRC-16. Bytes inside frames that happen to look like a frame only make the sum
    larger, never smaller than what the decoder can produce; headers with nothing a decoder takes
    between them, which decode to nothing, count for nothing. */
juce::int64 flacFramesFrom (const Bytes& b, size_t from)
{
    constexpr juce::int64 spareBudget = 4 << 20;
    auto budget = 2 * (juce::int64) b.size + spareBudget;
    juce::int64 frames = 0;
    for (auto at = from; at + 1 < b.size && budget > 0; ++at)
        if (const auto header = flacHeaderAt (b, at);
            header.block > 0 && startsFlacSubframe (b.u8 (at + header.length)) && flacFrameCanEnd (b, at, header, budget))
            frames += header.block;
    return frames;
}

AudioFileShape inspectFlac (const Bytes& b)
{
    constexpr juce::uint32 streamInfo = 0, invalidBlock = 127, streamInfoLength = 34;

    size_t at = 4;
    juce::int64 total = 0;
    for (bool first = true;; first = false)
    {
        if (! b.has (at, 4))
            return {};
        const auto header = b.u8 (at);
        const auto type = header & 0x7f;
        const auto length = b.be24 (at + 1);
        const auto body = at + 4;
        if (length > b.size - body || type == invalidBlock || (type == streamInfo) != first)
            return {};

        if (first)
        {
            if (length != streamInfoLength)
                return {};
            // rate (20 bits), channels - 1 (3 bits), bits - 1 (5 bits), from byte 10 of the block
            const auto rate = (b.be24 (body + 10) >> 4);
            const auto channels = ((b.u8 (body + 12) >> 1) & 0x07) + 1;
            const auto bits = (((b.u8 (body + 12) & 0x01) << 4) | (b.u8 (body + 13) >> 4)) + 1;
            if (bits < 4 || bits > 32)
                return {};
            if (! rateWithinLimits ((double) rate) || ! channelsWithinLimits (channels))
                return outsideTheLimits();
            // 36 bits; 0 when the encoder did not know the length (it wrote to a pipe).
            total = ((juce::int64) (b.u8 (body + 13) & 0x0f) << 32) | (juce::int64) b.be32 (body + 14);
        }

        at = body + length;
        if ((header & 0x80) != 0)
            break;
    }

    // The stream's own total, where it gives one, is what its encoder wrote; the frames can only
    // bound a stream that gives none (or a total that is a lie).
    const auto frames = flacFramesFrom (b, at);
    return { AudioContainer::flac, total > 0 ? juce::jmin (total, frames) : frames };
}

//==============================================================================
AudioFileShape inspectOgg (const Bytes& b)
{
    // The first page holds the identification packet alone: the page header, its segment table,
    // then 0x01 "vorbis", the version, the channels and the rate.
    const auto segments = b.u8 (26);
    const auto packet = (size_t) 27 + segments;
    if (! b.is (packet, "\x01vorbis"))
        return {};
    const auto channels = b.u8 (packet + 11);
    const auto rate = b.le32 (packet + 12);
    const auto longBlock = (juce::int64) 1 << juce::jlimit (6, 13, (int) (b.u8 (packet + 28) >> 4));
    if (! channelsWithinLimits (channels) || ! rateWithinLimits ((double) rate))
        return outsideTheLimits();

    // Each audio packet gives at most half a long block. Packets end at the lacing values below
    // 255 in the pages' segment tables; the decoder searches for pages, so every page signature
    // in the bytes is counted, which can only make the count larger.
    juce::int64 packets = 0;
    for (size_t at = 0; at + 27 <= b.size; ++at)
    {
        if (! b.is (at, "OggS"))
            continue;
        const auto count = b.u8 (at + 26);
        for (juce::uint32 i = 0; i < count && b.has (at + 27 + i, 1); ++i)
            if (b.u8 (at + 27 + i) < 255)
                ++packets;
    }
    return { AudioContainer::oggVorbis, (packets + 1) * longBlock / 2 };
}

//==============================================================================
/** The framework's MP3 decoder, followed at the level of its frame headers: where it starts,
    how it searches for the next header, how it jumps over a VBR information frame, and how far
    each frame takes it. */
namespace mp3
{
    constexpr size_t maxSearch = 32765;     ///< how far the decoder looks for the next header
    constexpr size_t tagBytes = 40;         ///< bytes that decide whether a VBR tag is there
    constexpr juce::int64 framesPerGranule = 576;
    /** The decoder takes a frame's reused data from the previous frame's bytes, counting from
        where that frame began as far back as the bytes it skipped to reach this one: past this
        many, that read leaves its buffer. */
    constexpr juce::int64 maxBytesBack = 2880;

    bool isValidHeader (juce::uint32 header, int oldLayer)
    {
        const auto newLayer = (int) (4 - ((header >> 17) & 3));
        return (header & 0xffe00000) == 0xffe00000 && newLayer != 4 && (oldLayer <= 0 || newLayer == oldLayer)
            && ((header >> 12) & 15) != 15 && ((header >> 10) & 3) != 3 && (header & 3) != 2;
    }

    struct Frame
    {
        int layer = 0, bitrateIndex = 0, frameSize = 0;
        bool lsf = false, intensityStereo = false;
    };

    Frame decodeHeader (juce::uint32 header)
    {
        static constexpr int kbits[2][3][16] = {
            { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
              { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
              { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
            { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } }
        };
        static constexpr int frequencies[] = { 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000 };

        Frame f;
        const bool mpeg25 = (header & (1u << 20)) == 0;
        const int lsf = mpeg25 ? 1 : ((header & (1u << 19)) != 0 ? 0 : 1);
        f.lsf = lsf != 0;
        f.layer = (int) (4 - ((header >> 17) & 3));
        const auto frequency = frequencies[(int) ((header >> 10) & 3) + (mpeg25 ? 6 : lsf * 3)];
        f.bitrateIndex = (int) ((header >> 12) & 15);
        const auto padding = (int) ((header >> 9) & 1);
        const auto mode = (header >> 6) & 3;
        const auto modeExtension = (header >> 4) & 3;
        f.intensityStereo = mode == 1 && (modeExtension & 1) != 0;

        const auto rate = kbits[lsf][f.layer - 1][f.bitrateIndex];
        switch (f.layer)
        {
            case 1: f.frameSize = (((rate * 12000) / frequency + padding) * 4) - 4; break;
            case 2: f.frameSize = (rate * 144000) / frequency + (padding - 4); break;
            default: f.frameSize = (rate * 144000) / (frequency << lsf) + (padding - 4); break;
        }
        return f;
    }

    /** Where the decoder's search from `from` finds a header, or -1. */
    juce::int64 findHeader (const Bytes& b, size_t from, int layer)
    {
        if (b.size < 4 || from > b.size - 4)
            return -1;
        const auto last = juce::jmin (b.size - 4, from + maxSearch);
        for (auto at = from; at <= last; ++at)
            if (isValidHeader (b.be32 (at), layer))
                return (juce::int64) (at - from);
        return -1;
    }

    /** The length of a VBR information frame at `at` (at least 1), or 0 when there is none. */
    int vbrJump (const Bytes& b, size_t at)
    {
        static constexpr int kbits[3][16] = {
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1 },
            { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1 },
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, -1, -1, -1, -1, -1, -1, -1 }
        };
        static constexpr int rates[3][4] = { { 22050, 24000, 16000, -1 }, { 44100, 48000, 32000, -1 }, { 11025, 12000, 8000, -1 } };

        if (((b.u8 (at + 1) >> 1) & 3) != 1)
            return 0;
        const auto type = (int) ((b.u8 (at + 1) >> 3) & 1);
        const auto rateIndex = (int) ((b.u8 (at + 2) >> 2) & 3);
        const auto stereo = ((b.u8 (at + 3) >> 6) & 3) != 3;
        const auto bitrate = kbits[type][(b.u8 (at + 2) >> 4) & 15];
        const auto rate = (b.u8 (at + 1) >> 4) == 0xe ? rates[2][rateIndex] : rates[type][rateIndex];
        const auto tag = at + (size_t) (type != 0 ? (stereo ? 36 : 21) : (stereo ? 21 : 13));
        if (! (b.is (tag, "Xing") || b.is (tag, "Info")))
            return 0;
        return juce::jmax (1, ((type + 1) * 72000 * bitrate) / rate);
    }

    /** True when some header that the decoder might take from `from` on is one we refuse. Used
        where its choice rests on bytes past the end, which it reads as whatever its buffer held. */
    bool anyRefusedHeaderFrom (const Bytes& b, size_t from)
    {
        for (auto at = from; b.size >= 4 && at <= b.size - 4; ++at)
            if (const auto header = b.be32 (at); isValidHeader (header, 0))
                if (const auto f = decodeHeader (header); f.layer != 3 || f.intensityStereo)
                    return true;
        return false;
    }

    size_t afterId3 (const Bytes& b)
    {
        if (! b.is (0, "ID3") || ! b.has (4, 6) || b.u8 (4) == 0xff || ((b.u8 (6) | b.u8 (7) | b.u8 (8) | b.u8 (9)) & 0x80) != 0)
            return 0;
        const auto length = (b.u8 (6) << 21) | (b.u8 (7) << 14) | (b.u8 (8) << 7) | b.u8 (9);
        return juce::jmin (b.size, (size_t) 10 + length);
    }

    AudioFileShape inspect (const Bytes& b)
    {
        auto at = afterId3 (b);
        bool resync = true;
        juce::int64 lastFrameSize = -1;
        int layer = 0;
        juce::int64 frames = 0;
        juce::int64 granules = 0;

        while (at < b.size)
        {
            if (lastFrameSize < 0 || resync)
            {
                resync = false;
                if (at + tagBytes > b.size && anyRefusedHeaderFrom (b, at))
                    return {};
                if (const auto jump = vbrJump (b, at); jump > 0)
                {
                    at += (size_t) jump;
                    continue;
                }
            }

            const auto offset = findHeader (b, at, layer);
            if (offset < 0)
                break;
            if (offset > 0)
            {
                resync = true;
                lastFrameSize += offset;
                if (lastFrameSize > maxBytesBack)
                    return {};
            }

            at += (size_t) offset;
            const auto frame = decodeHeader (b.be32 (at));
            if (frame.bitrateIndex == 0)
                break; // the decoder stops at a free-format frame
            if (frame.layer != 3 || frame.intensityStereo)
                return {};

            layer = frame.layer;
            ++frames;
            granules += frame.lsf ? 1 : 2;
            at += 4 + (size_t) frame.frameSize;
            lastFrameSize = frame.frameSize;
        }

        if (frames == 0)
            return {};
        // The decoder may add one empty block of its own at the end.
        return { AudioContainer::mp3, (granules + 2) * framesPerGranule };
    }
} // namespace mp3
} // namespace

AudioFileShape inspectAudioFile (const void* data, size_t size)
{
    const Bytes b { static_cast<const juce::uint8*> (data), data == nullptr ? 0 : size };
    if (b.size < 12)
        return {};

    if (b.is (0, "RIFF") && b.is (8, "WAVE"))
        return inspectWav (b);
    if (b.is (0, "FORM") && (b.is (8, "AIFF") || b.is (8, "AIFC")))
        return inspectAiff (b);
    if (b.is (0, "fLaC"))
        return inspectFlac (b);
    // Some taggers put an ID3 tag before a FLAC stream; its decoder skips it.
    if (const auto tagEnd = mp3::afterId3 (b); tagEnd > 0 && b.is (tagEnd, "fLaC"))
        return inspectFlac (Bytes { b.data + tagEnd, b.size - tagEnd });
    if (b.is (0, "OggS"))
        return inspectOgg (b);
    if (mayBeMp3 (data, size))
        return mp3::inspect (b);
    return {};
}
} // namespace zvl
