#include "../TestSupport.h"

#include <cloud/AudioDownload.h>
#include <engine/IncomingAudio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace vesk::test;

namespace
{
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
    const auto nineChannels = soxFile ("nine.wav", { "-r", "8000", "-c", "9", "-b", "16" });
    const auto claimsTwoGigabytes = wavHeaderOnly (2, 44100, 0x7FFFFF00u);
    const auto claimsAnHour = wavHeaderOnly (1, 8000, 8000u * 2u * 3600u);
    const juce::String garbage ("definitely not audio, just text that goes on for a while");

    juce::AudioBuffer<float> out (1, 7);
    double rate = 0;
    EXPECT_FALSE (zvl::decodeAudioBytes (nineChannels.getData(), nineChannels.getSize(), out, rate));
    EXPECT_FALSE (zvl::decodeAudioBytes (claimsTwoGigabytes.getData(), claimsTwoGigabytes.getSize(), out, rate));
    EXPECT_FALSE (zvl::decodeAudioBytes (claimsAnHour.getData(), claimsAnHour.getSize(), out, rate));
    EXPECT_FALSE (zvl::decodeAudioBytes (garbage.toRawUTF8(), garbage.getNumBytesAsUTF8(), out, rate));
    EXPECT_FALSE (zvl::decodeAudioBytes (garbage.toRawUTF8(), 0, out, rate));
    EXPECT_EQ (out.getNumSamples(), 7);
    EXPECT_EQ (out.getNumChannels(), 1);
}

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

    juce::AudioBuffer<float> empty;
    zvl::addStemInto (empty, acoustic);
    EXPECT_EQ (empty.getNumChannels(), 2);
    EXPECT_FLOAT_EQ (empty.getSample (1, 3), 0.4f);
}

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
    EXPECT_EQ (zvl::framesTheBytesCanHold (*flac, 100), 100 * zvl::maxCompressedFramesPerByte);
    EXPECT_GE (zvl::framesTheBytesCanHold (*flac, (juce::int64) bytes.getSize()), flac->lengthInSamples)
        << "a real file is never cut";

    const auto wav = wavHeaderOnly (2, 44100, 4096);
    std::unique_ptr<juce::AudioFormatReader> pcm (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (wav.getData(), wav.getSize(), false)));
    ASSERT_NE (pcm, nullptr);
    EXPECT_EQ (zvl::framesTheBytesCanHold (*pcm, 4000), 1000);
    EXPECT_EQ (zvl::framesTheBytesCanHold (*pcm, 0), 0);
}

TEST (IncomingAudio, OnlyBytesThatStartLikeMp3GoToItsDecoder)
{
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
