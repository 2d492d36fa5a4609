/*
 * Checks the built-in drum sample library. This covers the embedded resource table and the
 * per-part counts and file prefixes that DrumLibrary uses to turn a part and zero-based index into
 * a resource name. It also covers decoding into a caller's buffer and that the samples span the
 * expected formats, match an external reader, and sound like their part. decodeResource reads a
 * resource through JUCE's WAV reader apart from DrumLibrary::decode. Spectrum gives the share of a
 * sample's power inside a frequency band, which the character test compares with per-part limits.
 */
#include "TestSupport.h"

#include <model/Catalogues.h>
#include <model/DrumLibrary.h>

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <set>

using zvl::DrumLibrary;

namespace
{
// Sample counts for parts 0 to 8 in part order; they sum to 386, the whole resource table.
constexpr int expectedCounts[] = { 64, 64, 55, 13, 25, 64, 64, 30, 7 };

// Decoded audio together with the source format, so tests can check rate, bit depth and float
// encoding.
struct Decoded
{
    juce::AudioBuffer<float> audio;
    double rate = 0;
    unsigned int bits = 0;
    bool isFloat = false;
};

// Returns false for an unknown name or data the WAV reader cannot parse. Otherwise it sizes the
// buffer to the file's channels and length and reads all of it.
bool decodeResource (const char* name, Decoded& out)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (name, size);
    if (data == nullptr)
        return false;
    juce::WavAudioFormat wav;
    // The memory stream wraps the embedded data without copying it, and the reader takes over the
    // stream.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (data, (size_t) size, false), true));
    if (reader == nullptr)
        return false;
    out.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    out.rate = reader->sampleRate;
    out.bits = reader->bitsPerSample;
    out.isFloat = reader->usesFloatingPointData;
    return reader->read (&out.audio, 0, out.audio.getNumSamples(), 0, true, true);
}

/** Share of the sound's energy between two frequencies, from one FFT over the whole sample. */
struct Spectrum
{
    std::vector<float> power;
    double binHz = 0;

    // The FFT size is the smallest power of two not below the length, for example 20000 samples
    // give order 15 (32768). Channels are averaged into one zero-padded signal. The buffer holds
    // twice the FFT size because the frequency-only transform needs that room.
    explicit Spectrum (const Decoded& d)
    {
        const int length = d.audio.getNumSamples();
        int order = 1;
        while ((1 << order) < length)
            ++order;
        juce::dsp::FFT fft (order);
        std::vector<float> data ((size_t) (2 << order), 0.0f);
        for (int n = 0; n < length; ++n)
            for (int c = 0; c < d.audio.getNumChannels(); ++c)
                data[(size_t) n] += d.audio.getSample (c, n) / (float) d.audio.getNumChannels();
        fft.performFrequencyOnlyForwardTransform (data.data());
        // Only the first half of the bins is kept, up to half the sample rate. At 44100 Hz and
        // order 15 each bin spans 44100 / 32768, about 1.35 Hz.
        power.resize ((size_t) (1 << (order - 1)));
        for (size_t i = 0; i < power.size(); ++i)
            power[i] = data[i] * data[i];
        binHz = d.rate / (double) (1 << order);
    }

    // The power in bins from loHz up to but not including hiHz, over all power. It is 0 for a
    // silent sample, and an upper limit of 24000 reaches the last bin at each rate used.
    double share (double loHz, double hiHz) const
    {
        double inBand = 0, total = 0;
        for (size_t i = 0; i < power.size(); ++i)
        {
            const double hz = (double) i * binHz;
            total += power[i];
            if (hz >= loHz && hz < hiHz)
                inBand += power[i];
        }
        return total > 0 ? inBand / total : 0;
    }
};
} // namespace

// Parts outside 0 to 8 have no count, prefix or resource name, and the counts together match the
// size of the resource table.
TEST (DrumLibrary, CountsAndPrefixesPerPart)
{
    const char* prefixes[] = { "kick", "snare", "hihat", "openhat", "808", "clap", "perc", "crash", "rim" };
    int total = 0;
    for (int p = 0; p < 9; ++p)
    {
        EXPECT_EQ (DrumLibrary::count (p), expectedCounts[p]) << p;
        EXPECT_EQ (DrumLibrary::prefixFor (p), prefixes[p]);
        total += expectedCounts[p];
    }
    EXPECT_EQ (BinaryData::namedResourceListSize, total);
    EXPECT_EQ (total, 386);
    for (int p : { 9, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        EXPECT_EQ (DrumLibrary::count (p), 0);
        EXPECT_EQ (DrumLibrary::prefixFor (p), "");
        EXPECT_EQ (DrumLibrary::resourceNameFor (p, 0), "");
    }
}

// For each part the result equals that part's sample count; parts 9 and -1 give 0.
TEST (DrumLibrary, BuiltInSoundCountIsTheLargerOfNamesAndSamples)
{
    for (int p = 0; p < 9; ++p)
        EXPECT_EQ (zvl::builtinDrumSoundCount (p), expectedCounts[p]);
    EXPECT_EQ (zvl::builtinDrumSoundCount (9), 0);
    EXPECT_EQ (zvl::builtinDrumSoundCount (-1), 0);
}

// Resources run part by part, numbered from 01 with two digits, so the last rim sample is resource
// 385, the final one of 386.
TEST (DrumLibrary, ResourceTableIsInPartAndNumberOrder)
{
    EXPECT_STREQ (BinaryData::namedResourceList[0], "kick01_wav");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "kick01.wav");
    EXPECT_STREQ (BinaryData::namedResourceList[385], "rim07_wav");

    int resource = 0;
    for (int p = 0; p < 9; ++p)
    {
        for (int number = 1; number <= expectedCounts[p]; ++number, ++resource)
        {
            const auto file = DrumLibrary::prefixFor (p) + juce::String (number).paddedLeft ('0', 2) + ".wav";
            EXPECT_EQ (juce::String (BinaryData::originalFilenames[resource]), file);
            EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[resource]),
                          file.toRawUTF8());
        }
    }
}

// The 808 resource identifiers begin with an underscore, as a C++ identifier cannot start with a
// digit, while the original file name has none. Index 24 is the last of its 25 samples.
TEST (DrumLibrary, EightOhEightResourcesStartWithAnUnderscoreButMatchByFileName)
{
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("_80801_wav"), "80801.wav");
    EXPECT_EQ (DrumLibrary::resourceNameFor (4, 0), "_80801_wav");
    EXPECT_EQ (DrumLibrary::resourceNameFor (4, 24), "_80825_wav");
    EXPECT_EQ (DrumLibrary::resourceNameFor (4, 25), "");
}

// A known name gives the data pointer and its size. A file name, the empty string, a number past
// the part's samples or a null pointer give nullptr and set the size to 0.
TEST (DrumLibrary, LookupsByName)
{
    int size = -1;
    EXPECT_NE (BinaryData::getNamedResource ("kick01_wav", size), nullptr);
    EXPECT_EQ (size, BinaryData::kick01_wavSize);
    EXPECT_EQ (BinaryData::getNamedResource ("kick01_wav", size), BinaryData::kick01_wav);

    for (const char* unknown : { "kick01.wav", "", "kick65_wav", static_cast<const char*> (nullptr) })
    {
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (unknown, size), nullptr) << (unknown ? unknown : "null");
        EXPECT_EQ (size, 0);
    }
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("kick01.wav"), nullptr);
}

// Index i of a part maps to its prefix, i + 1 padded to two digits, and "_wav", so part 2 index 54
// gives "hihat55_wav". The index equal to the count and index -1 both give "".
TEST (DrumLibrary, SortedIndexRuleSelectsFileNumberIndexPlusOne)
{
    for (int p = 0; p < 9; ++p)
    {
        const auto expectedPrefix = p == 4 ? juce::String ("_808") : DrumLibrary::prefixFor (p);
        for (int i = 0; i < expectedCounts[p]; ++i)
            EXPECT_EQ (DrumLibrary::resourceNameFor (p, i),
                       expectedPrefix + juce::String (i + 1).paddedLeft ('0', 2) + "_wav");
        EXPECT_EQ (DrumLibrary::resourceNameFor (p, expectedCounts[p]), "");
        EXPECT_EQ (DrumLibrary::resourceNameFor (p, -1), "");
    }
}

// On success the buffer is resized and the rate replaced. A failed decode (rim index 7 past its
// seven samples, part 9, index -1, index INT_MAX) leaves the 10-sample buffer and rate 7
// untouched.
TEST (DrumLibrary, DecodeGivesTheSampleOrLeavesTheBufferAlone)
{
    juce::AudioBuffer<float> buffer (1, 10);
    double rate = 1;
    ASSERT_TRUE (DrumLibrary::decode (0, 0, buffer, rate));
    EXPECT_GT (buffer.getNumSamples(), 1000);
    EXPECT_GT (buffer.getMagnitude (0, buffer.getNumSamples()), 0.5f);
    EXPECT_TRUE (rate == 32000 || rate == 44100 || rate == 48000);

    juce::AudioBuffer<float> untouched (1, 10);
    double untouchedRate = 7;
    for (auto [part, index] : { std::pair { 8, 7 }, { 9, 0 }, { 0, -1 }, { 2, std::numeric_limits<int>::max() } })
        EXPECT_FALSE (DrumLibrary::decode (part, index, untouched, untouchedRate));
    EXPECT_EQ (untouched.getNumSamples(), 10);
    EXPECT_EQ (untouchedRate, 7);
}

// Every sample must decode with a peak above 0.5 and not over 1. The sets collect which rates,
// encodings and channel counts occur, to show the library uses exactly these.
TEST (DrumLibrary, EverySampleDecodesInTheMixedFormats)
{
    std::set<double> rates;
    std::set<std::pair<unsigned int, bool>> encodings;
    std::set<int> channelCounts;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        Decoded d;
        ASSERT_TRUE (decodeResource (BinaryData::namedResourceList[i], d)) << BinaryData::namedResourceList[i];
        EXPECT_GT (d.audio.getNumSamples(), 0);
        const auto peak = d.audio.getMagnitude (0, d.audio.getNumSamples());
        EXPECT_GT (peak, 0.5f) << BinaryData::namedResourceList[i];
        EXPECT_LE (peak, 1.0f);
        rates.insert (d.rate);
        encodings.insert ({ d.bits, d.isFloat });
        channelCounts.insert (d.audio.getNumChannels());
    }
    EXPECT_EQ (rates, (std::set<double> { 32000, 44100, 48000 }));
    EXPECT_EQ (encodings, (std::set<std::pair<unsigned int, bool>> { { 16, false }, { 24, false }, { 32, true } }));
    EXPECT_EQ (channelCounts, (std::set<int> { 1, 2 }));
}

TEST (DrumLibrary, SamplesAreReadableByAnIndependentReader)
{
    const auto dir = vesk::test::freshDir ("drums");
    // The first eighteen samples cover every combination of rate, encoding and channels.
    for (int i = 0; i < 18; ++i)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        const auto file = dir.getChildFile (BinaryData::originalFilenames[i]);
        ASSERT_TRUE (file.replaceWithData (data, (size_t) size));

        Decoded d;
        ASSERT_TRUE (decodeResource (BinaryData::namedResourceList[i], d));
        juce::String output;
        // runCommand returning 0 means soxi ran and succeeded; its rate, sample count and channel
        // count must equal JUCE's decode of the same file.
        ASSERT_EQ (vesk::test::runCommand ({ "soxi", "-r", file.getFullPathName() }, &output), 0);
        EXPECT_EQ (output.trim().getIntValue(), (int) d.rate);
        ASSERT_EQ (vesk::test::runCommand ({ "soxi", "-s", file.getFullPathName() }, &output), 0);
        EXPECT_EQ (output.trim().getIntValue(), d.audio.getNumSamples());
        ASSERT_EQ (vesk::test::runCommand ({ "soxi", "-c", file.getFullPathName() }, &output), 0);
        EXPECT_EQ (output.trim().getIntValue(), d.audio.getNumChannels());
    }
}

// A frequency band with the least share of power it must hold, and the allowed sample length in
// seconds.
struct Character
{
    const char* what;
    double loHz, hiHz, minShare;
    double minSeconds, maxSeconds;
};

TEST (DrumLibrary, EachPartSoundsLikeItsPart)
{
    const Character characters[] = {
        { "kick: energy below 150 Hz", 0, 150, 0.5, 0.2, 0.7 },
        { "snare: noise above 1 kHz over its body", 1000, 24000, 0.2, 0.15, 0.5 },
        { "hi hat: above 5 kHz, short", 5000, 24000, 0.6, 0.03, 0.2 },
        { "open hat: above 5 kHz, ringing", 5000, 24000, 0.6, 0.3, 0.9 },
        { "808: energy below 150 Hz, long", 0, 150, 0.6, 0.6, 1.6 },
        { "clap: mid band", 500, 5000, 0.6, 0.15, 0.5 },
        { "percussion: little below 100 Hz", 100, 24000, 0.8, 0.05, 0.5 },
        { "crash: above 3 kHz, long", 3000, 24000, 0.6, 0.8, 2.0 },
        { "rim: short click in the mids", 300, 6000, 0.6, 0.03, 0.2 },
    };
    for (int p = 0; p < 9; ++p)
    {
        const auto& c = characters[p];
        std::set<int> lengths;
        for (int i = 0; i < expectedCounts[p]; ++i)
        {
            const auto name = DrumLibrary::resourceNameFor (p, i);
            Decoded d;
            ASSERT_TRUE (decodeResource (name.toRawUTF8(), d));
            const auto seconds = d.audio.getNumSamples() / d.rate;
            EXPECT_GE (Spectrum (d).share (c.loHz, c.hiHz), c.minShare) << c.what << ": " << name;
            EXPECT_GE (seconds, c.minSeconds) << c.what << ": " << name;
            EXPECT_LE (seconds, c.maxSeconds) << c.what << ": " << name;
            lengths.insert (d.audio.getNumSamples());
        }
        // At least half of a part's samples must differ in length: 64 kicks need 32 distinct
        // lengths, and 7 rims need 4.
        EXPECT_GE ((int) lengths.size() * 2, expectedCounts[p]) << c.what << ": the samples of a part vary";
    }
}
