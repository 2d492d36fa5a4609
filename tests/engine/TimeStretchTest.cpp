/*
 * Checks the engine's time stretching, its half-time and pitch-shift stages, and sample-rate
 * conversion against lengths, dominant frequencies and exact sample equality on noise and sine
 * fixtures. Every test builds its own source, so the tests share no state and need no order.
 */
#include "SignalFixtures.h"

#include <engine/RenderAbort.h>
#include <engine/Resample.h>
#include <engine/TimeStretch.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

using namespace vesk::test;

namespace
{
constexpr double kRate = 48000.0;
}

TEST (TimeStretch, LengthFollowsTheRatio)
{
    struct Case
    {
        int length;
        double ratio;
        int expected;
    };
    // The output length is the input length times the ratio, rounded up: 10001 x 1.5 = 15001.5
    // gives 15002. A 3-sample input at 2.0 keeps its length, and a zero or negative ratio leaves
    // the length unchanged.
    for (const auto& c : { Case { 48000, 1.0, 48000 }, Case { 48000, 2.0, 96000 }, Case { 48000, 0.5, 24000 },
                           Case { 10001, 1.5, 15002 }, Case { 3, 2.0, 3 }, Case { 100, 0.0, 100 }, Case { 100, -1.0, 100 } })
    {
        const auto out = zvl::TimeStretch::stretch (noise (c.length), c.ratio);
        EXPECT_EQ (out.getNumSamples(), c.expected) << c.length << " x " << c.ratio;
        // Both mono and stereo sources are expected to come out with two channels.
        EXPECT_EQ (out.getNumChannels(), 2);
    }
}

TEST (TimeStretch, BuffersShorterThanOneWindowStayInBounds)
{
    // The source sits inside a larger block whose other samples are huge: any read past either
    // end of the source would show up in the output. Samples past its end must read as silence.
    constexpr float kPoison = 1.0e30f;
    constexpr int kGuard = 8192;
    for (int length : { 4, 5, 100, 1023, 1024, 2047, 2048, 2049, 5000 })
    {
        // The guard of 8192 poison samples lies on each side of the source, so an out-of-range
        // read picks up 1e30 instead of failing quietly.
        std::vector<float> block ((size_t) (length + 2 * kGuard), kPoison);
        const auto source = noise (length, 1);
        std::copy (source.getReadPointer (0), source.getReadPointer (0) + length, block.begin() + kGuard);
        float* channels[] = { block.data() + kGuard };
        // This constructor refers to the block's memory instead of copying it, so the stretcher
        // reads the source where it sits inside the poison.
        const juce::AudioBuffer<float> guarded (channels, 1, length);

        for (double ratio : { 0.5, 1.0, 2.0, 1.4983 })
        {
            const auto out = zvl::TimeStretch::stretch (guarded, ratio);
            // The ceil matches the rounding in the length test: 1023 x 1.4983 = 1532.76 gives
            // 1533.
            EXPECT_EQ (out.getNumSamples(), (int) std::ceil (length * ratio));
            EXPECT_TRUE (allFinite (out));
            // A single poison read would push the peak far past this bound, so staying under it
            // shows every read stayed inside the source.
            EXPECT_LE (out.getMagnitude (0, out.getNumSamples()), 0.5f + 1e-4f) << length << " x " << ratio;
        }
        for (int semitones : { -12, 7, 12 })
        {
            juce::AudioBuffer<float> copy (guarded);
            zvl::applyPitchShift (copy, semitones);
            EXPECT_LE (copy.getMagnitude (0, copy.getNumSamples()), 1.0f) << length << " pitch " << semitones;
        }
    }
}

TEST (TimeStretch, HeadMatchesTheFullStretch)
{
    const auto source = noise (100000);
    for (double ratio : { 2.0, 1.5, 0.75 })
    {
        const auto full = zvl::TimeStretch::stretch (source, ratio);
        const int length = 100000;
        // For the 0.75 ratio the full stretch is 75000 samples, so the head asked for is 75000,
        // not 100000.
        const auto head = zvl::TimeStretch::stretchHead (source, ratio, std::min (length, full.getNumSamples()));
        ASSERT_EQ (head.getNumSamples(), std::min (length, full.getNumSamples()));
        juce::AudioBuffer<float> prefix (full);
        // Passing true keeps the existing samples, so this cuts the full stretch down to the
        // head's length for a sample-exact comparison.
        prefix.setSize (2, head.getNumSamples(), true);
        EXPECT_TRUE (identical (head, prefix)) << ratio;
    }
}

TEST (TimeStretch, HalfTimeKeepsThePitchAndDoublesTheLength)
{
    const auto source = sine (440.0, kRate, (int) kRate * 2);
    const auto out = zvl::TimeStretch::stretch (source, 2.0);
    EXPECT_EQ (out.getNumSamples(), source.getNumSamples() * 2);
    EXPECT_NEAR (peakFrequency (out, kRate, 20000), 440.0, 4.4);
}

TEST (TimeStretch, HalfTimeStageKeepsLengthAndPitch)
{
    auto buffer = sine (523.25, kRate, (int) kRate * 2);
    zvl::applyHalfTime (buffer);
    EXPECT_EQ (buffer.getNumSamples(), (int) kRate * 2);
    EXPECT_NEAR (peakFrequency (buffer, kRate, 20000), 523.25, 5.2);
}

TEST (TimeStretch, PitchStageTransposesAtTheSameLength)
{
    struct Case
    {
        int semitones;
        double expected;
    };
    // Seven semitones up from 440 Hz is about 659.26 Hz. The tolerance is 1 % of the expected
    // frequency.
    for (const auto& c : { Case { 12, 880.0 }, Case { 7, 440.0 * std::pow (2.0, 7.0 / 12.0) }, Case { -12, 220.0 } })
    {
        auto buffer = sine (440.0, kRate, (int) kRate * 2);
        zvl::applyPitchShift (buffer, c.semitones);
        EXPECT_EQ (buffer.getNumSamples(), (int) kRate * 2);
        EXPECT_NEAR (peakFrequency (buffer, kRate, 20000), c.expected, c.expected * 0.01) << c.semitones;
    }
}

TEST (TimeStretch, PitchStageLeavesTinyBuffersAlone)
{
    juce::AudioBuffer<float> tiny (1, 3);
    tiny.setSample (0, 0, 0.1f);
    tiny.setSample (0, 1, 0.2f);
    tiny.setSample (0, 2, 0.3f);
    const juce::AudioBuffer<float> before (tiny);
    // Three samples must come back bit-identical, with no processing at all.
    zvl::applyPitchShift (tiny, 5);
    EXPECT_TRUE (identical (tiny, before));
}

TEST (Resample, ConvertsLengthAndKeepsFrequency)
{
    const auto source = sine (1000.0, 44100.0, 44100);
    const auto out = zvl::resampled (source, 44100.0, 48000.0);
    // One second at 44100 Hz becomes one second at 48000 Hz.
    EXPECT_EQ (out.getNumSamples(), 48000);
    EXPECT_EQ (out.getNumChannels(), 2);
    EXPECT_NEAR (peakFrequency (out, 48000.0, 0), 1000.0, 2.0);
}

TEST (Resample, AConversionReadInPiecesEqualsOneReadOverTheWhole)
{
    // Long enough for many pieces, up and down, with output reaching past the input's end.
    const auto source = noise (150001, 1);
    for (const double ratio : { 1000.0 / 48000.0, 48000.0 / 44100.0, 3.7 })
    {
        // At 3.7 this is ceil(150001 / 3.7) + 7 = 40548 outputs, so the last few read past the
        // input's end.
        const int length = (int) std::ceil (source.getNumSamples() / ratio) + 7;
        std::vector<float> pieces ((size_t) length), whole ((size_t) length);
        zvl::lagrangeRead (source.getReadPointer (0), source.getNumSamples(), ratio, pieces.data(), length);
        juce::LagrangeInterpolator once;
        once.process (ratio, source.getReadPointer (0), whole.data(), length, source.getNumSamples(), 0);
        // Vector equality demands the piecewise read match the single interpolator pass bit for
        // bit.
        EXPECT_EQ (pieces, whole) << ratio;
    }
}

TEST (Resample, AnAbandonedConversionStopsWithinAPiece)
{
    const auto source = noise (100000, 1);
    std::atomic<bool> abandoned { false };
    const zvl::AbandonScope scope (&abandoned);
    // At 1000/48000 these 4800000 outputs need the whole 100000-sample source, so the last one is
    // written only if the read runs to the end.
    std::vector<float> out (4800000, 1.0f);
    // The flag is raised before the call, so the read should stop inside its first piece and leave
    // the prefilled 1.0 values behind.
    abandoned = true;
    zvl::lagrangeRead (source.getReadPointer (0), source.getNumSamples(), 1000.0 / 48000.0, out.data(), (int) out.size());
    EXPECT_EQ (out.back(), 1.0f) << "the rest is left unwritten";
}

TEST (Resample, NearlyEqualRatesAndBadRatesChangeNothing)
{
    const auto source = noise (1000);
    // 48000.5 against 48000 counts as equal rates, and a zero or negative rate returns the source
    // unchanged.
    for (auto rates : { std::pair { 48000.5, 48000.0 }, std::pair { 0.0, 48000.0 }, std::pair { 44100.0, -1.0 } })
        EXPECT_TRUE (identical (zvl::resampled (source, rates.first, rates.second), source));
}
