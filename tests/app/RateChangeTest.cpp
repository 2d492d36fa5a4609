// A change of the device's sample rate with a song installed: the device is prepared at once, the
// song is converted in the background, nothing plays at the wrong rate meanwhile, and what the user
// does meanwhile is kept.

#include "AppTestSupport.h"
#include "ConversionHold.h"
#include "TestSupport.h"
#include "engine/SignalFixtures.h"

#include <engine/Resample.h>
#include <ui/ConversionNotice.h>

#include <gtest/gtest.h>

using vesk::test::ConversionHold;
using vesk::test::identical;
using vesk::test::installStems;

namespace
{
constexpr double firstRate = 48000.0;
constexpr double secondRate = 44100.0;
constexpr double thirdRate = 96000.0;
constexpr int block = 512;
constexpr int songSamples = 3 * 48000;
/** Pan 0 puts 1.4142 x cos(pi/4) on each side. */
constexpr float centreGain = 0.99999f;
constexpr int reverseEffect = 3;

/** A sine whose frequency names its stem, on both channels. */
juce::AudioBuffer<float> sine (double hz, int numSamples, double rate)
{
    juce::AudioBuffer<float> b (2, numSamples);
    for (int k = 0; k < numSamples; ++k)
    {
        const auto v = (float) (0.1 * std::sin (juce::MathConstants<double>::twoPi * hz * k / rate));
        b.setSample (0, k, v);
        b.setSample (1, k, v);
    }
    return b;
}

double stemHz (int stem)
{
    return 220.0 * (stem + 1);
}

std::array<juce::AudioBuffer<float>, 6> sineStems (double rate)
{
    std::array<juce::AudioBuffer<float>, 6> stems;
    for (int s = 0; s < zvl::numStems; ++s)
        stems[(size_t) s] = sine (stemHz (s), songSamples, rate);
    return stems;
}

/** How closely `buffer` follows a sine of `hz` at `rate` (1 is exactly), at the best of a few
    samples' delay, which the conversion's interpolation adds. */
double likenessToSine (const juce::AudioBuffer<float>& buffer, double hz, double rate)
{
    static constexpr int maxDelay = 16;
    const int n = buffer.getNumSamples() - maxDelay;
    double best = 0.0;
    for (int delay = 0; delay <= maxDelay; ++delay)
    {
        double dot = 0.0, energy = 0.0, reference = 0.0;
        for (int k = 0; k < n; ++k)
        {
            const double r = std::sin (juce::MathConstants<double>::twoPi * hz * k / rate);
            const double v = buffer.getSample (0, k + delay);
            dot += v * r;
            energy += v * v;
            reference += r * r;
        }
        if (energy > 0.0)
            best = std::max (best, dot / std::sqrt (energy * reference));
    }
    return best;
}

bool conversionEnds (ZarvelAudioProcessor& p)
{
    return vesk::test::pumpUntil ([&p]
    {
        if (p.songConversionRate() > 0.0)
            return false;
        for (int s = 0; s < zvl::numStems; ++s)
            if (p.isStemRendering (s))
                return false;
        return true;
    }, vesk::test::waitCapMs (60000));
}

juce::AudioBuffer<float> playBlock (ZarvelAudioProcessor& p)
{
    juce::AudioBuffer<float> out (2, block);
    juce::MidiBuffer midi;
    p.processBlock (out, midi);
    return out;
}

/** A processor playing at the first rate. */
struct PlayingAtTheFirstRate : ::testing::Test
{
    PlayingAtTheFirstRate() { p.prepareToPlay (firstRate, block); }

    juce::AudioBuffer<float> copyOf (juce::AudioBuffer<float>& installed)
    {
        const zvl::SharedAudio::Hold hold (p.sharedAudio);
        return installed;
    }

    /** Changes the device to the second rate while the song plays and holds the conversion at its
        first piece: what plays still waits for it, so the device plays silence, not the old
        rate. Then stops playback and lets the conversion finish. */
    void changeRateHearingSilenceUntilConverted()
    {
        ConversionHold hold (1);
        p.prepareToPlay (secondRate, block);
        ASSERT_TRUE (hold.waitUntilHolding());

        EXPECT_EQ (p.songConversionRate(), secondRate);
        EXPECT_EQ (p.songLength.load(), zvl::resampledLength (songSamples, firstRate, secondRate));
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ (playBlock (p).getMagnitude (0, block), 0.0f) << "block " << b;

        p.playing = false;
        hold.release();
        ASSERT_TRUE (conversionEnds (p));
    }

    ZarvelAudioProcessor p;
};

/** With six stems playing. */
struct RateChange : PlayingAtTheFirstRate
{
    RateChange()
    {
        installStems (p, original);
        p.playing = true;
    }

    std::array<juce::AudioBuffer<float>, 6> original = sineStems (firstRate);
};

/** With the full mix playing: the stems are still being separated, or none came back. */
struct RateChangeOfTheFullMix : PlayingAtTheFirstRate
{
    RateChangeOfTheFullMix()
    {
        vesk::test::installFullMix (p, mix);
        p.playing = true;
    }

    juce::AudioBuffer<float> mix = sine (330.0, songSamples, firstRate);
};
} // namespace

TEST_F (RateChangeOfTheFullMix, NothingPlaysAtTheOldRateAndTheConvertedFullMixPlaysAfterwards)
{
    ASSERT_GT (playBlock (p).getMagnitude (0, block), 0.0f) << "the full mix plays before the change";
    ASSERT_NO_FATAL_FAILURE (changeRateHearingSilenceUntilConverted());

    const auto converted = zvl::resampled (mix, firstRate, secondRate);
    EXPECT_TRUE (identical (copyOf (p.fullMix), converted));

    p.seekTo (0);
    p.playing = true;
    const auto out = playBlock (p);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < block; ++k)
            ASSERT_EQ (out.getSample (ch, k), converted.getSample (ch, k)) << "channel " << ch << " sample " << k;
}

TEST_F (RateChange, NothingPlaysAtTheOldRateAndTheConvertedSongPlaysAfterwards)
{
    ASSERT_NO_FATAL_FAILURE (changeRateHearingSilenceUntilConverted());

    juce::AudioBuffer<float> expectedMix (2, block);
    expectedMix.clear();
    for (int s = 0; s < zvl::numStems; ++s)
    {
        const auto converted = zvl::resampled (original[(size_t) s], firstRate, secondRate);
        EXPECT_TRUE (identical (copyOf (p.stems[(size_t) s].rendered), converted)) << "stem " << s;
        EXPECT_TRUE (identical (copyOf (p.stems[(size_t) s].audio), converted)) << "stem " << s;
        for (int ch = 0; ch < 2; ++ch)
            expectedMix.addFrom (ch, 0, converted, ch, 0, block, centreGain);
    }

    p.seekTo (0);
    p.playing = true;
    const auto out = playBlock (p);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < block; ++k)
            ASSERT_NEAR (out.getSample (ch, k), expectedMix.getSample (ch, k), 1.0e-5f) << "channel " << ch << " sample " << k;
}

TEST_F (RateChange, EditsAndExportsMadeDuringTheConversionAreKeptAndAtTheNewRate)
{
    constexpr int replacedStem = 2, reversedStem = 3, exportedStem = 4;
    const auto replacement = sine (1000.0, 2 * (int) secondRate, secondRate);

    ConversionHold hold (1);
    p.prepareToPlay (secondRate, block);
    ASSERT_TRUE (hold.waitUntilHolding());

    p.replaceStemAudio (replacedStem, juce::AudioBuffer<float> (replacement), true, secondRate);
    p.stems[(size_t) reversedStem].fxOn[(size_t) reverseEffect] = true;
    p.requestStemRender (reversedStem);

    // An export while its stem waits is written from a converted copy, at the new rate.
    const auto wav = p.writeStemWavTemp (exportedStem);
    ASSERT_TRUE (wav.existsAsFile());
    juce::String rate, samples;
    ASSERT_EQ (vesk::test::runCommand ({ "soxi", "-r", wav.getFullPathName() }, &rate), 0);
    ASSERT_EQ (vesk::test::runCommand ({ "soxi", "-s", wav.getFullPathName() }, &samples), 0);
    EXPECT_EQ (rate.trim().getIntValue(), (int) secondRate);
    EXPECT_EQ (samples.trim().getIntValue(), zvl::resampledLength (songSamples, firstRate, secondRate));

    hold.release();
    ASSERT_TRUE (conversionEnds (p));

    // The replacement arrived at the new rate and stays as it came.
    EXPECT_TRUE (identical (copyOf (p.stems[(size_t) replacedStem].audio), replacement));
    EXPECT_TRUE (identical (copyOf (p.stems[(size_t) replacedStem].rendered), replacement));

    // The effect switched on meanwhile applies to the converted source.
    auto reversed = zvl::resampled (original[(size_t) reversedStem], firstRate, secondRate);
    EXPECT_TRUE (identical (copyOf (p.stems[(size_t) reversedStem].audio), reversed));
    for (int ch = 0; ch < reversed.getNumChannels(); ++ch)
        reversed.reverse (ch, 0, reversed.getNumSamples());
    EXPECT_TRUE (identical (copyOf (p.stems[(size_t) reversedStem].rendered), reversed));

    EXPECT_TRUE (identical (copyOf (p.stems[(size_t) exportedStem].rendered),
                              zvl::resampled (original[(size_t) exportedStem], firstRate, secondRate)));
}

TEST_F (RateChange, ASecondChangeDuringTheConversionStartsFromWhatIsInstalledNow)
{
    // Held in the middle: some buffers are at the second rate by then, the others still at the first.
    ConversionHold hold (20);
    p.prepareToPlay (secondRate, block);
    ASSERT_TRUE (hold.waitUntilHolding());

    p.prepareToPlay (thirdRate, block);
    EXPECT_TRUE (hold.conversionWasStopped());
    EXPECT_EQ (hold.piecesStartedAfterStop(), 0);
    ASSERT_TRUE (conversionEnds (p));

    const int expected = zvl::resampledLength (songSamples, firstRate, thirdRate);
    EXPECT_EQ (p.songLength.load(), expected);
    for (int s = 0; s < zvl::numStems; ++s)
    {
        for (auto* installed : { &p.stems[(size_t) s].rendered, &p.stems[(size_t) s].audio })
        {
            const auto audio = copyOf (*installed);
            EXPECT_NEAR (audio.getNumSamples(), expected, 2) << "stem " << s;
            EXPECT_GT (likenessToSine (audio, stemHz (s), thirdRate), 0.99) << "stem " << s;
        }
    }
}

TEST_F (RateChange, ARestartAtTheSameRateDuringTheConversionFinishesIt)
{
    ConversionHold hold (3);
    p.prepareToPlay (secondRate, block);
    ASSERT_TRUE (hold.waitUntilHolding());

    // The device comes back with a larger block only: what still waits is converted all the same.
    p.prepareToPlay (secondRate, 4 * block);
    EXPECT_TRUE (hold.conversionWasStopped());
    ASSERT_TRUE (conversionEnds (p));

    for (int s = 0; s < zvl::numStems; ++s)
    {
        const auto converted = zvl::resampled (original[(size_t) s], firstRate, secondRate);
        EXPECT_TRUE (identical (copyOf (p.stems[(size_t) s].rendered), converted)) << "stem " << s;
        EXPECT_TRUE (identical (copyOf (p.stems[(size_t) s].audio), converted)) << "stem " << s;
    }
}

TEST_F (RateChange, QuittingDuringTheConversionStopsItWithinAPiece)
{
    auto processor = std::make_unique<ZarvelAudioProcessor>();
    processor->prepareToPlay (firstRate, block);
    installStems (*processor, original);

    ConversionHold hold (2);
    processor->prepareToPlay (secondRate, block);
    ASSERT_TRUE (hold.waitUntilHolding());

    processor.reset();
    EXPECT_TRUE (hold.conversionWasStopped());
    EXPECT_EQ (hold.piecesStartedAfterStop(), 0);
}

TEST (RateChangeNotice, SaysTheRateAsPeopleReadIt)
{
    const std::pair<double, const char*> cases[] {
        { 44100.0, "44.1 kHz" }, { 48000.0, "48 kHz" }, { 22050.0, "22.05 kHz" },
        { 88200.0, "88.2 kHz" }, { 96000.0, "96 kHz" }, { 8000.0, "8 kHz" },
    };
    for (const auto& [rate, text] : cases)
        EXPECT_EQ (zvl::rateInKilohertz (rate), text) << rate;
    EXPECT_EQ (zvl::conversionNotice (44100.0), juce::String::fromUTF8 ("Converting the song to 44.1 kHz\xe2\x80\xa6"));
}
