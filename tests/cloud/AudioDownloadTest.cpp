#include "../TestSupport.h"

#include <cloud/AudioDownload.h>

#include <gtest/gtest.h>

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
