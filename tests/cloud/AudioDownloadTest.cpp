/*
 * Tests how audio bytes downloaded from the service are checked and decoded: decodeAudio and
 * decodeAudioBytes, the inspectAudioFile shape check, framesTheBytesCanHold, mayBeMp3, stem
 * summing and audible-signal detection. Fixtures are either real files synthesised by the sox and
 * soxi command line tools, or WAV, AIFF, FLAC and MP3 bytes built by hand with edited lengths, bit
 * depths, rates, frame counts or chunks. Three rules recur throughout. A refused input leaves the
 * caller's buffer at its earlier 1 by 7 size. A length claimed past the end of the bytes is cut to
 * what the bytes hold. An edited file must decode sample for sample like its intact reference.
 */
#include "../TestSupport.h"
#include "../engine/PieceFixtures.h"

#include <cloud/AudioDownload.h>
#include <cloud/ServiceRequest.h>
#include <engine/AudioFileShape.h>
#include <engine/IncomingAudio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <vector>

using namespace vesk::test;

namespace
{
// Half a second of a 440 Hz sine. The format options come before the output path so that sox
// applies them to the output, which makes the frame count rate × 0.5; for example, 44100 Hz gives
// 22050 frames. A failing command is reported with its full command line.
juce::MemoryBlock soxFile (const juce::String& name, const juce::StringArray& synthArgs)
{
    const auto file = freshDir ("audio-" + name).getChildFile (name);
    juce::StringArray command { "sox", "-n" };
    command.addArray (synthArgs);
    command.add (file.getFullPathName());
    command.addArray ({ "synth", "0.5", "sine", "440" });
    EXPECT_EQ (runCommand (command), 0) << command.joinIntoString (" ");

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// A 44-byte 16-bit PCM WAV header that declares dataBytes of data, followed by exactly 4096 zero
// bytes whatever it declares, so the claim can run far past the real bytes. For example, two
// channels give 4096 / 4 = 1024 real frames.
juce::MemoryBlock wavHeaderOnly (int channels, int rate, juce::uint32 dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * 2);
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    out.writeRepeatedByte (0, 4096);
    return out.getMemoryBlock();
}
// Mono 32-bit float samples at 48 kHz, written exactly as given, so non-finite and out-of-range
// values reach the decoder unchanged.
juce::MemoryBlock floatWav (const std::vector<float>& samples)
{
    const auto dataBytes = (int) (samples.size() * sizeof (float));
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3); // IEEE float
    out.writeShort (1);
    out.writeInt (48000);
    out.writeInt (48000 * 4);
    out.writeShort (4);
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    out.write (samples.data(), (size_t) dataBytes);
    return out.getMemoryBlock();
}

/** About 100 bytes of AIFF whose header claims 20 minutes of 16-bit mono at 44.1 kHz. */
juce::MemoryBlock tinyAiffClaimingTwentyMinutes()
{
    // This is 52,920,000 − 1000 = 52,919,000 frames, and the SSND length below claims 8 + frames ×
    // 2 bytes. Only 54 sample bytes follow, and the FORM length of 100 covers "AIFF", the 26-byte
    // COMM chunk, the 16-byte SSND header and those 54 bytes.
    const juce::uint32 frames = 44100u * 60u * 20u - 1000u;
    const juce::uint8 rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (4 + 26 + 16 + 54);
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian (1);
    out.writeIntBigEndian ((int) frames);
    out.writeShortBigEndian (16);
    out.write (rate44100, sizeof (rate44100));
    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) (8 + frames * 2u));
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    out.writeRepeatedByte (0x11, 54);
    return out.getMemoryBlock();
}
} // namespace

TEST (AudioDecode, ReadsEveryChannelAndTheFileRate)
{
    struct Case { const char* name; juce::StringArray args; int channels; int frames; double rate; };
    const Case cases[] = {
        { "stereo.wav", { "-r", "44100", "-c", "2", "-b", "16" }, 2, 22050, 44100.0 },
        { "mono.wav", { "-r", "48000", "-c", "1", "-b", "24" }, 1, 24000, 48000.0 },
        { "float.wav", { "-r", "22050", "-c", "2", "-e", "floating-point", "-b", "32" }, 2, 11025, 22050.0 },
        { "stereo.aiff", { "-r", "44100", "-c", "2", "-b", "16" }, 2, 22050, 44100.0 },
        { "stereo.flac", { "-r", "44100", "-c", "2", "-b", "16" }, 2, 22050, 44100.0 },
    };

    // The magnitude check shows the sine itself came through, not just a buffer of the right size.
    for (const auto& c : cases)
    {
        const auto bytes = soxFile (c.name, c.args);
        juce::AudioBuffer<float> out;
        double rate = 0;
        ASSERT_TRUE (zvl::decodeAudioBytes (bytes.getData(), bytes.getSize(), out, rate)) << c.name;
        EXPECT_EQ (out.getNumChannels(), c.channels) << c.name;
        EXPECT_EQ (out.getNumSamples(), c.frames) << c.name;
        EXPECT_EQ (rate, c.rate) << c.name;
        EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.5f) << c.name;
    }
}

TEST (AudioDecode, RefusesWhatIsNotAudioOrIsBeyondTheLimitsBeforeSizingABuffer)
{
    // The nine-channel file is well formed but exceeds the channel limit, so it gets its own
    // outcome.
    const auto nineChannels = soxFile ("nine.wav", { "-r", "8000", "-c", "9", "-b", "16" });
    const auto noSamples = wavHeaderOnly (1, 8000, 0);
    const juce::String garbage ("definitely not audio, just text that goes on for a while");

    // The buffer is pre-sized to 1 by 7, so any resize by a refused decode would show.
    juce::AudioBuffer<float> out (1, 7);
    double rate = 0;
    EXPECT_EQ (zvl::decodeAudio (nineChannels.getData(), nineChannels.getSize(), out, rate), zvl::DecodeOutcome::beyondLimits);
    // Passing only the 44 header bytes leaves a valid header with no samples behind it.
    EXPECT_EQ (zvl::decodeAudio (noSamples.getData(), 44, out, rate), zvl::DecodeOutcome::undecodable);
    EXPECT_EQ (zvl::decodeAudio (garbage.toRawUTF8(), garbage.getNumBytesAsUTF8(), out, rate), zvl::DecodeOutcome::notAudio);
    // Zero bytes count as not audio, whatever the pointer points at.
    EXPECT_EQ (zvl::decodeAudio (garbage.toRawUTF8(), 0, out, rate), zvl::DecodeOutcome::notAudio);
    EXPECT_FALSE (zvl::decodeAudioBytes (nineChannels.getData(), nineChannels.getSize(), out, rate));
    EXPECT_EQ (out.getNumSamples(), 7);
    EXPECT_EQ (out.getNumChannels(), 1);
}

// The mono stem is added to both channels: 0.25 + 0.5 = 0.75 on the left and −0.25 + 0.5 = 0.25 on
// the right. Past frame 800 the buffer grows, and frame 900 holds the stem's 0.5 alone.
TEST (StemSum, AMonoExtraStemFeedsEveryChannelAndLengthensTheStem)
{
    juce::AudioBuffer<float> guitar (2, 800), acoustic (1, 1000);
    guitar.clear();
    for (int i = 0; i < 800; ++i)
    {
        guitar.setSample (0, i, 0.25f);
        guitar.setSample (1, i, -0.25f);
    }
    for (int i = 0; i < 1000; ++i)
        acoustic.setSample (0, i, 0.5f);

    zvl::addStemInto (guitar, acoustic);

    ASSERT_EQ (guitar.getNumChannels(), 2);
    ASSERT_EQ (guitar.getNumSamples(), 1000);
    EXPECT_FLOAT_EQ (guitar.getSample (0, 10), 0.75f);
    EXPECT_FLOAT_EQ (guitar.getSample (1, 10), 0.25f);
    EXPECT_FLOAT_EQ (guitar.getSample (0, 900), 0.5f);
    EXPECT_FLOAT_EQ (guitar.getSample (1, 900), 0.5f);
}

// Channel 0 sums to 0.1 + 0.2 = 0.3. The new second channel holds only the stem's 0.4, because the
// mono stem is not copied into it.
TEST (StemSum, AStereoExtraStemOverAMonoStemAddsItsSecondChannelAlone)
{
    juce::AudioBuffer<float> guitar (1, 100), acoustic (2, 100);
    guitar.clear();
    for (int i = 0; i < 100; ++i)
    {
        guitar.setSample (0, i, 0.1f);
        acoustic.setSample (0, i, 0.2f);
        acoustic.setSample (1, i, 0.4f);
    }

    zvl::addStemInto (guitar, acoustic);

    ASSERT_EQ (guitar.getNumChannels(), 2);
    EXPECT_FLOAT_EQ (guitar.getSample (0, 50), 0.3f);
    EXPECT_FLOAT_EQ (guitar.getSample (1, 50), 0.4f);

    // An empty target takes on the stem's shape and content.
    juce::AudioBuffer<float> empty;
    zvl::addStemInto (empty, acoustic);
    EXPECT_EQ (empty.getNumChannels(), 2);
    EXPECT_FLOAT_EQ (empty.getSample (1, 3), 0.4f);
}

// With 0.0014 on one channel of two, the mean square is 0.0014² / 2 ≈ 9.8e-7 and the RMS is about
// 0.00099, just under 0.001. Filling both channels gives an RMS of 0.0014, which is above the
// threshold.
TEST (StemSum, HasAudioMeansAnRmsAboveOneThousandth)
{
    juce::AudioBuffer<float> buffer (2, 100);
    buffer.clear();
    EXPECT_FALSE (zvl::hasAudibleSignal (buffer));
    EXPECT_FALSE (zvl::hasAudibleSignal (juce::AudioBuffer<float>()));

    for (int i = 0; i < 100; ++i)
        buffer.setSample (0, i, 0.0014f);    // RMS over both channels is about 0.00099
    EXPECT_FALSE (zvl::hasAudibleSignal (buffer));

    for (int i = 0; i < 100; ++i)
        buffer.setSample (1, i, 0.0014f);
    EXPECT_TRUE (zvl::hasAudibleSignal (buffer));
}

TEST (AudioDecode, SamplesThatAreNotFiniteOrTooLoudAreMadeSafe)
{
    const float inf = std::numeric_limits<float>::infinity();
    const auto bytes = floatWav ({ std::nanf (""), inf, -inf, 1.0e30f, -1.0e30f, 0.5f, -5.0f, 3.999f });

    juce::AudioBuffer<float> out;
    double rate = 0;
    ASSERT_TRUE (zvl::decodeAudioBytes (bytes.getData(), bytes.getSize(), out, rate));
    // NaN and both infinities become 0. Finite values are clamped to ±4, so 1e30 becomes 4 and −5
    // becomes −4, while 3.999 is kept unchanged.
    const float expected[] = { 0.0f, 0.0f, 0.0f, 4.0f, -4.0f, 0.5f, -4.0f, 3.999f };
    ASSERT_EQ (out.getNumSamples(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (out.getSample (0, i), expected[i]) << i;
}

TEST (AudioDecode, HeaderClaimsAreCutToWhatTheBytesHold)
{
    // A header and 4 KB of 16-bit stereo: four bytes a frame, whatever the header says.
    const auto claimsTwentyMinutes = wavHeaderOnly (2, 48000, 48000u * 4u * 60u * 20u - 4096u);
    juce::AudioBuffer<float> out;
    double rate = 0;
    ASSERT_TRUE (zvl::decodeAudioBytes (claimsTwentyMinutes.getData(), claimsTwentyMinutes.getSize(), out, rate));
    EXPECT_EQ (out.getNumChannels(), 2);
    EXPECT_LE (out.getNumSamples(), (int) claimsTwentyMinutes.getSize() / 4);
    EXPECT_GE (out.getNumSamples(), 1024);

    const auto aiff = tinyAiffClaimingTwentyMinutes();
    ASSERT_LT (aiff.getSize(), 128u);
    ASSERT_TRUE (zvl::decodeAudioBytes (aiff.getData(), aiff.getSize(), out, rate));
    // With 16-bit mono at two bytes per frame, fewer than 128 bytes cannot yield more than size /
    // 2 frames.
    EXPECT_LE (out.getNumSamples(), (int) aiff.getSize() / 2);
}

TEST (IncomingAudio, FramesTheBytesCanHoldFollowTheFormat)
{
    const auto bytes = soxFile ("claims.flac", { "-r", "44100", "-c", "2", "-b", "16" });
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> flac (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes.getData(), bytes.getSize(), false)));
    ASSERT_NE (flac, nullptr);
    // For compressed FLAC the bound is the byte count times maxCompressedFramesPerByte, which must
    // still be at least the real length of a genuine file.
    EXPECT_EQ (zvl::framesTheBytesCanHold (*flac, 100), 100 * zvl::maxCompressedFramesPerByte);
    EXPECT_GE (zvl::framesTheBytesCanHold (*flac, (juce::int64) bytes.getSize()), flac->lengthInSamples)
        << "a real file is never cut";

    const auto wav = wavHeaderOnly (2, 44100, 4096);
    std::unique_ptr<juce::AudioFormatReader> pcm (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (wav.getData(), wav.getSize(), false)));
    ASSERT_NE (pcm, nullptr);
    // 16-bit stereo uses four bytes per frame: 4000 bytes give 1000 frames and 0 bytes give 0.
    EXPECT_EQ (zvl::framesTheBytesCanHold (*pcm, 4000), 1000);
    EXPECT_EQ (zvl::framesTheBytesCanHold (*pcm, 0), 0);
}

TEST (IncomingAudio, OnlyBytesThatStartLikeMp3GoToItsDecoder)
{
    // Only an ID3 tag or a frame header whose version, layer, bit rate and sample rate fields are
    // all valid counts. Two bytes are too few even for an ID3 start.
    const std::pair<std::vector<juce::uint8>, bool> cases[] = {
        { { 'I', 'D', '3', 4, 0 }, true },
        { { 0xff, 0xfb, 0x90, 0x64 }, true },   // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
        { { 0xff, 0xf3, 0x48, 0xc4 }, true },   // MPEG-2 layer III
        { { 0xff, 0xeb, 0x90, 0x64 }, false },  // reserved version
        { { 0xff, 0xf9, 0x90, 0x64 }, false },  // reserved layer
        { { 0xff, 0xfb, 0xf0, 0x64 }, false },  // invalid bit rate
        { { 0xff, 0xfb, 0x9c, 0x64 }, false },  // reserved sample rate
        { { 'd', 'e', 'f', 'i', 'n' }, false },
        { { 'I', 'D' }, false },
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ (zvl::mayBeMp3 (bytes.data(), bytes.size()), expected) << juce::String::toHexString (bytes.data(), (int) bytes.size());
}

namespace
{
juce::MemoryBlock concat (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& part : parts)
        all.append (part.getData(), part.getSize());
    return all;
}

/** An AIFF of 16-bit mono at 44.1 kHz whose COMM chunk says `bits`, with `extra` chunks before
    the sound data. */
juce::MemoryBlock aiff (int bits, int frames, const juce::MemoryBlock& extra = {}, int formLengthAdjust = 0)
{
    const juce::uint8 rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    juce::MemoryOutputStream body;
    body.write ("AIFFCOMM", 8);
    body.writeIntBigEndian (18);
    body.writeShortBigEndian (1);
    body.writeIntBigEndian (frames);
    body.writeShortBigEndian ((short) bits);
    body.write (rate44100, sizeof (rate44100));
    body.write (extra.getData(), extra.getSize());
    body.write ("SSND", 4);
    body.writeIntBigEndian (8 + frames * 2);
    body.writeIntBigEndian (0);
    body.writeIntBigEndian (0);
    // The SSND length and these samples always assume 16 bits, whatever `bits` the COMM chunk
    // states. Sample i has the value i × 100.
    for (int i = 0; i < frames; ++i)
        body.writeShortBigEndian ((short) (i * 100));

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // formLengthAdjust is added to the true length, so a positive value makes FORM claim bytes
    // past the end.
    out.writeIntBigEndian ((int) body.getDataSize() + formLengthAdjust);
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

// The declared length may differ from the content on purpose. Odd-sized content gets a pad byte,
// because RIFF and IFF chunks are word aligned; that pad is not counted in the declared length.
juce::MemoryBlock chunk (const char* id, juce::uint32 declaredLength, const juce::MemoryBlock& content, bool bigEndian)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    if (bigEndian)
        out.writeIntBigEndian ((int) declaredLength);
    else
        out.writeInt ((int) declaredLength);
    out << content;
    if ((content.getSize() & 1) != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
    {
        // Each value is truncated to its low byte.
        const auto byte = (juce::uint8) v;
        block.append (&byte, 1);
    }
    return block;
}

/** A WAV of 16-bit stereo at 48 kHz whose fmt chunk says `bits`, with `extra` chunks after it. */
juce::MemoryBlock wav (int bits, const juce::MemoryBlock& extra = {}, int fmtLength = 16)
{
    // Byte rate and block align follow from bits. For 12 bits the block align is 2 × 12 / 8 = 3,
    // and for 0 bits every field derived from it is zero.
    juce::MemoryOutputStream fmt;
    fmt.writeShort (1);
    fmt.writeShort (2);
    fmt.writeInt (48000);
    fmt.writeInt (48000 * 2 * bits / 8);
    fmt.writeShort ((short) (2 * bits / 8));
    fmt.writeShort ((short) bits);
    // 4000 zero bytes of samples.
    juce::MemoryBlock samples (4000, true);

    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    // fmtLength can declare more than the 16 bytes written, which makes the chunk run past the end
    // of the file.
    body << chunk ("fmt ", (juce::uint32) fmtLength, fmt.getMemoryBlock(), false);
    body << extra;
    body << chunk ("data", (juce::uint32) samples.getSize(), samples, false);

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

/** A FLAC file made by sox with its stream-info block changed by `edit` (offsets within the
    block), and `extraBlock` inserted after it when given. */
juce::MemoryBlock editedFlac (std::function<void (juce::uint8*)> edit, const juce::MemoryBlock& extraBlock = {})
{
    // The file has one channel of 16-bit audio at 48 kHz: 24000 frames, the same figure other
    // tests expect.
    auto bytes = soxFile ("edit.flac", { "-r", "48000", "-c", "1", "-b", "16" });
    // Skipping "fLaC" and the 4-byte metadata block header leaves info at the start of the
    // stream-info block.
    auto* info = static_cast<juce::uint8*> (bytes.getData()) + 8;
    edit (info);
    if (extraBlock.isEmpty())
        return bytes;

    // The first metadata block's header. Its top bit marks the last metadata block, so that flag
    // moves to the inserted block, which now comes last.
    auto* header = static_cast<juce::uint8*> (bytes.getData()) + 4;
    const bool wasLast = (header[0] & 0x80) != 0;
    header[0] &= 0x7f;
    auto inserted = extraBlock;
    if (wasLast)
        static_cast<juce::uint8*> (inserted.getData())[0] |= 0x80;
    // 42 = 4 + 4 + 34, the end of the stream-info block, which is where the extra block is spliced
    // in.
    juce::MemoryBlock result (bytes.getData(), 42);
    result.append (inserted.getData(), inserted.getSize());
    result.append (static_cast<const char*> (bytes.getData()) + 42, bytes.getSize() - 42);
    return result;
}

void setFlacRate (juce::uint8* info, juce::uint32 rate)
{
    // In FLAC stream info the 20-bit sample rate spans bytes 10 to 12; the low nibble of byte 12
    // belongs to the next fields and is kept. For example, 48000 is 0x0BB80, which gives 0x0B,
    // 0xB8 and a high nibble of 0.
    info[10] = (juce::uint8) (rate >> 12);
    info[11] = (juce::uint8) (rate >> 4);
    info[12] = (juce::uint8) ((info[12] & 0x0f) | ((rate & 0x0f) << 4));
}

void setFlacTotalFrames (juce::uint8* info, juce::uint64 frames)
{
    // The 36-bit total: bits 32 to 35 go into the low nibble of byte 13, and bytes 14 to 17 take
    // the low 32 bits big-endian.
    info[13] = (juce::uint8) ((info[13] & 0xf0) | ((frames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = (juce::uint8) (frames >> (24 - 8 * i));
}

/** MPEG-1 layer III frames of 417 bytes at 128 kbit/s, 44.1 kHz, with empty side information:
    each decodes to 1152 frames of silence. `modes` gives each frame's mode byte. */
juce::MemoryBlock mp3Frames (const std::vector<juce::uint8>& modes)
{
    constexpr int frameBytes = 417;
    juce::MemoryOutputStream out;
    for (auto mode : modes)
    {
        const juce::uint8 header[] = { 0xff, 0xfb, 0x90, mode };
        out.write (header, sizeof (header));
        // Everything after the 4-byte header is zero, up to 417 bytes per frame.
        out.writeRepeatedByte (0, frameBytes - sizeof (header));
    }
    return out.getMemoryBlock();
}

constexpr juce::uint8 stereo = 0x00, jointStereo = 0x40, intensityStereo = 0x50, mono = 0xc0;
} // namespace

namespace
{
size_t offsetOf (const juce::MemoryBlock& bytes, const char* tag)
{
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* end = begin + bytes.getSize();
    const auto* found = std::search (begin, end, tag, tag + std::strlen (tag));
    // Returns 0 when the tag is absent; callers assert that the offset is above 0 to catch this.
    return found == end ? 0 : (size_t) (found - begin);
}

void putLe32 (juce::MemoryBlock& bytes, size_t at, juce::uint32 value)
{
    const auto le = juce::ByteOrder::swapIfBigEndian (value);
    bytes.copyFrom (&le, (int) at, 4);
}

void putBe32 (juce::MemoryBlock& bytes, size_t at, juce::uint32 value)
{
    const auto be = juce::ByteOrder::swapIfLittleEndian (value);
    bytes.copyFrom (&be, (int) at, 4);
}

// Works on a copy, so each case edits its own bytes and the original file stays intact as the
// reference.
juce::MemoryBlock edited (juce::MemoryBlock bytes, const std::function<void (juce::MemoryBlock&)>& edit)
{
    edit (bytes);
    return bytes;
}

juce::MemoryBlock firstBytes (const juce::MemoryBlock& bytes, size_t count)
{
    return { bytes.getData(), count };
}

// soxi -s reports the sample count using a reader that does not share the code under test.
int soxFrames (const juce::MemoryBlock& bytes, const char* extension)
{
    const auto file = freshDir ("soxi").getChildFile (juce::String ("intact.") + extension);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    juce::String frames;
    EXPECT_EQ (runCommand ({ "soxi", "-s", file.getFullPathName() }, &frames), 0);
    return frames.trim().getIntValue();
}
} // namespace

TEST (AudioDecode, LengthsDeclaredPastTheBytesAreReadToTheEndOfTheBytes)
{
    // Recorders that cannot go back to fill in the length (ffmpeg writing to a pipe, a recording
    // cut off) leave 0xFFFFFFFF or a guess; a download cut short leaves a length it never reached.
    const auto wavFile = soxFile ("whole.wav", { "-r", "44100", "-c", "2", "-b", "16" });
    const auto aiffFile = soxFile ("whole.aiff", { "-r", "44100", "-c", "2", "-b", "16" });
    // In AIFF, FORM's length sits at offset 4. COMM's frame count comes 10 bytes into the chunk,
    // after the 4-byte id, the 4-byte length and the 2-byte channel count. SSND's length and the
    // WAV data length each come 4 bytes after their tag.
    const auto wavData = offsetOf (wavFile, "data"), aiffForm = (size_t) 4, aiffComm = offsetOf (aiffFile, "COMM"),
               aiffSound = offsetOf (aiffFile, "SSND");
    ASSERT_GT (wavData, 0u);
    ASSERT_GT (aiffComm, 0u);
    ASSERT_GT (aiffSound, 0u);

    const int wholeFrames = soxFrames (wavFile, "wav");
    ASSERT_EQ (wholeFrames, 22050) << "the independent reader's count";
    ASSERT_EQ (soxFrames (aiffFile, "aiff"), wholeFrames);
    // Cuts the file halfway through its sample bytes, which begin 8 bytes after the "data" tag, so
    // 11025 of the 22050 frames remain.
    const auto halfWav = (wavFile.getSize() - (wavData + 8)) / 2 + wavData + 8;

    struct Case { const char* name; juce::MemoryBlock bytes; juce::MemoryBlock intact; int frames; };
    // Each case pairs edited bytes with the intact file whose decode it must match, plus the frame
    // count it must reach. The 2 GB claim over 4096 bytes must stop at 1024 frames.
    const Case cases[] = {
        { "WAV whose RIFF and data lengths are 0xFFFFFFFF",
          edited (wavFile, [&] (auto& b) { putLe32 (b, 4, 0xffffffffu); putLe32 (b, wavData + 4, 0xffffffffu); }), wavFile, wholeFrames },
        { "WAV whose data claims an hour",
          edited (wavFile, [&] (auto& b) { putLe32 (b, wavData + 4, 44100u * 4u * 3600u); }), wavFile, wholeFrames },
        { "WAV cut off halfway through its data", firstBytes (wavFile, halfWav), wavFile, wholeFrames / 2 },
        { "WAV header claiming 2 GB over 4 KB of samples", wavHeaderOnly (2, 44100, 0x7fffff00u), wavHeaderOnly (2, 44100, 4096), 1024 },
        { "AIFF whose FORM and SSND lengths are 0xFFFFFFFF",
          edited (aiffFile, [&] (auto& b) { putBe32 (b, aiffForm, 0xffffffffu); putBe32 (b, aiffSound + 4, 0xffffffffu); }), aiffFile, wholeFrames },
        { "AIFF whose COMM claims twenty minutes and SSND 0xFFFFFFFF bytes",
          edited (aiffFile, [&] (auto& b) { putBe32 (b, aiffComm + 10, 44100u * 1200u); putBe32 (b, aiffSound + 4, 0xffffffffu); }),
          aiffFile, wholeFrames },
        { "AIFF whose FORM runs 64 bytes past the end", aiff (16, 10, {}, 64), aiff (16, 10), 10 },
        { "AIFF as ffmpeg writes it to a pipe: FORM, frame count and SSND lengths 0",
          edited (aiffFile, [&] (auto& b) { putBe32 (b, aiffForm, 0); putBe32 (b, aiffComm + 10, 0); putBe32 (b, aiffSound + 4, 0); }),
          aiffFile, wholeFrames },
        { "AIFF whose FORM length alone is 0", edited (aiffFile, [&] (auto& b) { putBe32 (b, aiffForm, 0); }), aiffFile, wholeFrames },
        { "AIFF whose frame count alone is 0", edited (aiffFile, [&] (auto& b) { putBe32 (b, aiffComm + 10, 0); }), aiffFile, wholeFrames },
        { "AIFF whose SSND length alone is 0", edited (aiffFile, [&] (auto& b) { putBe32 (b, aiffSound + 4, 0); }), aiffFile, wholeFrames },
    };

    // The intact file is decoded too, so rate, channels and every sample are compared against a
    // reference rather than against fixed numbers.
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> out, expected;
        double rate = 0, expectedRate = 0;
        ASSERT_EQ (zvl::decodeAudio (c.intact.getData(), c.intact.getSize(), expected, expectedRate), zvl::DecodeOutcome::decoded) << c.name;
        ASSERT_EQ (zvl::decodeAudio (c.bytes.getData(), c.bytes.getSize(), out, rate), zvl::DecodeOutcome::decoded) << c.name;
        EXPECT_EQ (rate, expectedRate) << c.name;
        ASSERT_EQ (out.getNumChannels(), expected.getNumChannels()) << c.name;
        ASSERT_EQ (out.getNumSamples(), c.frames) << c.name;
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < c.frames; ++i)
                ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i)) << c.name << " channel " << ch << " frame " << i;
    }
}

TEST (CraftedAudio, HeadersNoRealFileHasAreRefusedBeforeAnyReaderWalksThem)
{
    struct Case { const char* name; juce::MemoryBlock bytes; };
    const Case cases[] = {
        { "AIFF with a sample size of 0xFF7F bits", aiff (0xff7f, 100) },
        { "AIFF with 12-bit samples", aiff (12, 100) },
        { "AIFF with a chunk running past the end", aiff (16, 10, chunk ("APPL", 0x7ffffff0u, {}, true)) },
        { "AIFF marker list longer than its chunk", aiff (16, 10, chunk ("MARK", 2, bytesOf ({ 0xff, 0xff }), true)) },
        { "AIFF comment list longer than its chunk", aiff (16, 10, chunk ("COMT", 2, bytesOf ({ 0x7f, 0xff }), true)) },
        { "WAV with 12-bit samples", wav (12) },
        { "WAV with 0-bit samples", wav (0) },
        { "WAV whose fmt chunk runs past the end", wav (16, {}, 100000) },
        { "WAV with a label shorter than its own header", wav (16, chunk ("LIST", 12, concat ({ bytesOf ({ 'a', 'd', 't', 'l' }), chunk ("labl", 0, {}, false) }), false)) },
        { "FLAC at 0 Hz", editedFlac ([] (juce::uint8* info) { setFlacRate (info, 0); }) },
        { "FLAC at 1 MHz", editedFlac ([] (juce::uint8* info) { setFlacRate (info, 1000000); }) },
        { "FLAC with a second stream-info block at 0 Hz",
          editedFlac ([] (juce::uint8*) {}, concat ({ bytesOf ({ 0x00, 0, 0, 34 }), juce::MemoryBlock (34, true) })) },
        { "MP3 using intensity stereo", mp3Frames ({ stereo, stereo, intensityStereo, stereo }) },
        { "MP3 using intensity stereo after bytes the decoder searches past",
          concat ({ mp3Frames ({ jointStereo }), juce::MemoryBlock (300, true), mp3Frames ({ intensityStereo }) }) },
    };

    for (const auto& c : cases)
    {
        // The shape check must already refuse these, and the decode must then fail without
        // resizing the buffer.
        EXPECT_EQ (zvl::inspectAudioFile (c.bytes.getData(), c.bytes.getSize()).container, zvl::AudioContainer::none) << c.name;
        juce::AudioBuffer<float> out (1, 7);
        double rate = 0;
        EXPECT_FALSE (zvl::decodeAudioBytes (c.bytes.getData(), c.bytes.getSize(), out, rate)) << c.name;
        EXPECT_EQ (out.getNumSamples(), 7) << c.name;
    }
}

TEST (CraftedAudio, RealFilesOfEveryKindTheServiceSendsStillDecode)
{
    struct Case { const char* name; juce::MemoryBlock bytes; zvl::AudioContainer container; int frames; };
    const Case cases[] = {
        { "sox WAV", soxFile ("a.wav", { "-r", "44100", "-c", "2", "-b", "24" }), zvl::AudioContainer::wav, 22050 },
        { "sox AIFF", soxFile ("a.aiff", { "-r", "44100", "-c", "2", "-b", "16" }), zvl::AudioContainer::aiff, 22050 },
        { "sox FLAC", soxFile ("a.flac", { "-r", "48000", "-c", "2", "-b", "16" }), zvl::AudioContainer::flac, 24000 },
        { "sox Ogg Vorbis", soxFile ("a.ogg", { "-r", "44100", "-c", "2" }), zvl::AudioContainer::oggVorbis, 22050 },
        { "MP3 frames", mp3Frames ({ stereo, jointStereo, jointStereo, mono }), zvl::AudioContainer::mp3, -1 },
        { "FLAC after an ID3 tag", concat ({ bytesOf ({ 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 6 }), juce::MemoryBlock (6, true),
                                             soxFile ("b.flac", { "-r", "48000", "-c", "1", "-b", "16" }) }),
          zvl::AudioContainer::flac, 24000 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (zvl::inspectAudioFile (c.bytes.getData(), c.bytes.getSize()).container, c.container) << c.name;
        juce::AudioBuffer<float> out;
        double rate = 0;
        ASSERT_TRUE (zvl::decodeAudioBytes (c.bytes.getData(), c.bytes.getSize(), out, rate)) << c.name;
        // The MP3 decoder's output length is not fixed at 4 × 1152 frames, so only an upper bound
        // with two frames of slack is checked.
        if (c.frames > 0)
            EXPECT_EQ (out.getNumSamples(), c.frames) << c.name;
        else
            EXPECT_LE (out.getNumSamples(), (4 + 2) * 1152) << c.name;
        EXPECT_GT (out.getNumSamples(), 0) << c.name;
        EXPECT_GE (rate, 44100.0) << c.name;
    }
}

TEST (CraftedAudio, CompressedFilesClaimingFarMoreThanTheyHoldAreDecodedOnlyAsFarAsTheirData)
{
    // Half a second of real audio claiming nineteen minutes, and one claiming five hours.
    const auto nineteenMinutes = editedFlac ([] (juce::uint8* info) { setFlacTotalFrames (info, 48000ull * 60 * 19); });
    const auto fiveHours = editedFlac ([] (juce::uint8* info) { setFlacTotalFrames (info, 48000ull * 3600 * 5); });

    juce::AudioBuffer<float> out;
    double rate = 0;
    ASSERT_TRUE (zvl::decodeAudioBytes (nineteenMinutes.getData(), nineteenMinutes.getSize(), out, rate));
    EXPECT_EQ (out.getNumSamples(), 24000) << "what its frames hold, not nineteen minutes";
    EXPECT_EQ (rate, 48000.0);
    EXPECT_FALSE (zvl::decodeAudioBytes (fiveHours.getData(), fiveHours.getSize(), out, rate));

    // MP3: as many frames as the stream holds, however long its header says it is.
    auto claimsMore = mp3Frames ({ stereo, stereo, stereo });
    const auto shape = zvl::inspectAudioFile (claimsMore.getData(), claimsMore.getSize());
    EXPECT_EQ (shape.container, zvl::AudioContainer::mp3);
    // Three frames bounded by (3 × 2 + 2) × 576 = 4608 frames, whatever any header claims.
    EXPECT_LE (shape.maxFrames, (3 * 2 + 2) * 576);
}

namespace
{
/** Sync, block size from the 16 bits after the frame number, 48 kHz, 8 independent channels,
    16 bits, frame number 0, 65,536 frames, and the header's CRC-8 (polynomial 0x07). */
constexpr juce::uint8 flacFrameHeader[] = { 0xff, 0xf8, 0x7a, 0x78, 0x00, 0xff, 0xff, 0xd1 };

/** A stream-info block for 8 channels of 16-bit audio at 48 kHz that gives `total` frames. */
juce::MemoryBlock flacStreamStart (juce::uint64 total)
{
    // Block sizes 16 and 0xffff, then 6 zero bytes for the frame sizes. The packed 64 bits hold
    // the 20-bit rate, channels − 1 in 3 bits, bits − 1 in 5 bits and the total in 36 bits. The
    // last 16 zero bytes fill the block to 34 bytes.
    constexpr int channels = 8, bits = 16, rate = 48000;
    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    out.writeByte ((char) 0x80); // the last metadata block, stream info
    out.writeByte (0);
    out.writeByte (0);
    out.writeByte (34);
    out.writeShortBigEndian (16);
    out.writeShortBigEndian ((short) 0xffff);
    out.writeRepeatedByte (0, 6);
    out.writeInt64BigEndian ((juce::int64) (((juce::uint64) rate << 44) | ((juce::uint64) (channels - 1) << 41)
                                            | ((juce::uint64) (bits - 1) << 36) | (total & 0xfffffffffull)));
    out.writeRepeatedByte (0, 16);
    return out.getMemoryBlock();
}

/** 16 KB of FLAC: flacStreamStart, then the frame header above again and again, each followed by
    `between` (nothing, or bytes a subframe could start with), with nothing a decoder could
    decode as a frame. */
juce::MemoryBlock flacFullOfFrameHeaders (juce::uint64 total, const juce::MemoryBlock& between = {})
{
    constexpr size_t size = 16 * 1024;
    juce::MemoryOutputStream out;
    out << flacStreamStart (total);
    // Repeats header plus filler while another copy fits, then pads with 0xff to exactly 16 KB.
    while (out.getDataSize() + sizeof (flacFrameHeader) + between.getSize() <= size)
    {
        out.write (flacFrameHeader, sizeof (flacFrameHeader));
        out << between;
    }
    out.writeRepeatedByte ((juce::uint8) 0xff, size - out.getDataSize());
    return out.getMemoryBlock();
}
} // namespace

TEST (CraftedAudio, AFlacFullOfFrameHeadersIsRefusedOrDecodedOnlyAsFarAsItsFrames)
{
    // What the limits allow for eight channels, a stream that gives no total, and one whose total
    // the framework's reader would cut to nothing (it keeps 32 of the 36 bits); then headers each
    // followed by what could start eight constant subframes, but no frame that ends.
    const juce::MemoryBlock subframeStarts (24, true);
    struct Case { const char* name; juce::MemoryBlock bytes; };
    const Case cases[] = {
        { "bare headers, total 14,400,000", flacFullOfFrameHeaders (14400000) },
        { "bare headers, no total", flacFullOfFrameHeaders (0) },
        { "bare headers, total 2^32", flacFullOfFrameHeaders (1ull << 32) },
        { "headers and subframe starts, total 14,400,000", flacFullOfFrameHeaders (14400000, subframeStarts) },
    };
    // The work a decode does is the pieces it decodes, each of a fixed number of frames: what
    // those pieces could fill bounds the time the decode takes, on any machine.
    constexpr juce::int64 maxDecodedBytes = 64 * 1024 * 1024;
    // The size of one decoded piece: decodeFramesPerPiece frames × 8 channels × 4 bytes per float.
    constexpr juce::int64 bytesPerPiece = (juce::int64) zvl::decodeFramesPerPiece * 8 * (juce::int64) sizeof (float);

    for (const auto& c : cases)
    {
        ASSERT_EQ (c.bytes.getSize(), 16u * 1024u);
        juce::AudioBuffer<float> out;
        double rate = 0;
        // Counts the decode pieces started while it exists, so it must be created just before the
        // decode it measures.
        const vesk::test::PieceCount pieces;
        const auto outcome = zvl::decodeAudio (c.bytes.getData(), c.bytes.getSize(), out, rate);
        const auto decoded = pieces.started (vesk::test::PieceCount::Job::decode);
        EXPECT_LE (decoded * bytesPerPiece, maxDecodedBytes) << c.name << ": " << decoded << " pieces decoded";
        const auto held = zvl::inspectAudioFile (c.bytes.getData(), c.bytes.getSize()).maxFrames;
        // Every started piece except the last must lie within the frames the bytes could hold, so
        // no piece starts past them.
        EXPECT_LT ((juce::int64) (decoded - 1) * zvl::decodeFramesPerPiece, held) << c.name << ": decoded past its frames";
        if (outcome == zvl::DecodeOutcome::decoded)
        {
            EXPECT_LE ((juce::int64) out.getNumSamples() * out.getNumChannels() * (juce::int64) sizeof (float), maxDecodedBytes) << c.name;
        }
        std::cout << "16 KB of FLAC, " << c.name << ": outcome " << (int) outcome << ", " << decoded << " pieces decoded\n";
    }

    // The header is one a decoder takes: closed into a frame of eight constant subframes with its
    // CRC-16, it decodes to its 65,536 frames of silence.
    auto oneFrame = flacStreamStart (0);
    oneFrame.append (flacFrameHeader, sizeof (flacFrameHeader));
    oneFrame.append (subframeStarts.getData(), subframeStarts.getSize());
    const juce::uint8 crc16[] = { 0x5e, 0x79 };
    oneFrame.append (crc16, sizeof (crc16));
    EXPECT_EQ (zvl::inspectAudioFile (oneFrame.getData(), oneFrame.getSize()).maxFrames, 65536);
    juce::AudioBuffer<float> silence;
    double silenceRate = 0;
    ASSERT_EQ (zvl::decodeAudio (oneFrame.getData(), oneFrame.getSize(), silence, silenceRate), zvl::DecodeOutcome::decoded);
    EXPECT_EQ (silence.getNumSamples(), 65536);
    EXPECT_EQ (silence.getNumChannels(), 8);

    // The same stream info over real frames still decodes whole, with its total or without one
    // (what an encoder writing to a pipe leaves).
    for (const bool known : { true, false })
    {
        // When known is false, the stored total becomes 0; the file must still decode all 24000
        // frames.
        const auto real = editedFlac ([known] (juce::uint8* info) { if (! known) setFlacTotalFrames (info, 0); });
        juce::AudioBuffer<float> out;
        double rate = 0;
        ASSERT_EQ (zvl::decodeAudio (real.getData(), real.getSize(), out, rate), zvl::DecodeOutcome::decoded) << known;
        EXPECT_EQ (out.getNumSamples(), 24000) << known;
        EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.5f) << known;
    }
}

TEST (CraftedAudio, ADecodeUnderAThrownSwitchIsAbandoned)
{
    const auto bytes = soxFile ("long.wav", { "-r", "8000", "-c", "1", "-b", "16" });
    // The abort is thrown before the scope opens, so the decode sees it from the start.
    zvl::RequestAbort stop;
    stop.abort();
    const zvl::AbortScope scope (stop);

    juce::AudioBuffer<float> out (1, 7);
    double rate = 0;
    // Must return false and leave the buffer at 1 by 7.
    EXPECT_FALSE (zvl::decodeAudioBytes (bytes.getData(), bytes.getSize(), out, rate));
    EXPECT_EQ (out.getNumSamples(), 7);
}

TEST (CraftedAudio, Mp3FramesWithRandomContentDecodeOnlyWhereTheDecoderStaysInItsTables)
{
    // Valid frame headers over random side information and data, as fuzzed bytes give them: the
    // ones that would take the decoder outside its tables are refused, the rest decode (this
    // test earns its keep under the address and undefined-behaviour sanitizers). MPEG-2 frames
    // are shorter than these, so there the decoder also finds headers inside the random bytes.
    juce::Random random (22);
    int refused = 0, decoded = 0;
    for (int stream = 0; stream < 600; ++stream)
    {
        juce::MemoryOutputStream out;
        const juce::uint8 version = stream % 2 == 0 ? 0xfb : 0xf3;
        for (int frame = 0; frame < 6; ++frame)
        {
            const juce::uint8 modes[] = { stereo, jointStereo, 0x60 /* joint, mid-side */, intensityStereo, mono };
            const juce::uint8 header[] = { 0xff, version, 0x90, modes[random.nextInt (5)] };
            out.write (header, sizeof (header));
            // 4 header bytes plus 413 random bytes make 417 per frame, the same length as
            // mp3Frames uses.
            for (int i = 0; i < 413; ++i)
                out.writeByte ((char) random.nextInt (256));
        }
        const auto bytes = out.getMemoryBlock();
        juce::AudioBuffer<float> audio;
        double rate = 0;
        if (zvl::decodeAudioBytes (bytes.getData(), bytes.getSize(), audio, rate))
        {
            ++decoded;
            // Six frames can yield far fewer than 16 × 1152 frames, so anything past that bound
            // means the decoder went beyond the stream.
            EXPECT_LE (audio.getNumSamples(), 16 * 1152);
        }
        else
        {
            ++refused;
        }
    }
    // Both outcomes must occur, or the streams did not exercise both paths.
    EXPECT_GT (refused, 0);
    EXPECT_GT (decoded, 0);
}
