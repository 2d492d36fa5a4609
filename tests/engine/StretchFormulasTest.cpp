// The time-stretch, the pitch stage and the resampler against plain models of their steps: a
// frame-by-frame overlap-add with an exhaustive similarity search, and interpolators reading
// explicitly zero-padded copies.

#include "SignalFixtures.h"

#include <engine/Resample.h>
#include <engine/TimeStretch.h>
#include <gtest/gtest.h>

using namespace vesk::test;

namespace
{
// Models the time-stretch as a plain overlap-add. Frames of 2048 samples are read about 1024/ratio
// apart and written 1024 apart. Each frame after the first is shifted by up to 128 samples to the
// best match for the frame before it. The summed frames are then divided by the summed windows.
juce::AudioBuffer<float> modelStretch (const juce::AudioBuffer<float>& source, double ratio)
{
    const int n = source.getNumSamples(), k = source.getNumChannels(), m = std::max (k, 1);
    // The analysis hop is 512 for ratio 2.0 and 2048 for ratio 0.5, and it never drops below 1.
    const int ha = std::max (1, (int) std::lround (1024.0 / ratio));
    // The output length rounds up; 30000 samples at ratio 0.75 give exactly 22500.
    const auto total = (int) std::ceil (n * ratio);

    std::vector<double> w (2048);
    // A raised-cosine window over 2048 points, zero at both i = 0 and i = 2047.
    for (int i = 0; i < 2048; ++i)
        w[(size_t) i] = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / 2047.0);

    std::vector<float> guide ((size_t) n, 0.0f);
    for (int ch = 0; ch < k; ++ch)
        for (int i = 0; i < n; ++i)
            guide[(size_t) i] += source.getSample (ch, i);
    // A single channel is used as it is; with two or more channels the guide is their average.
    if (k >= 2)
        for (auto& g : guide)
            g /= (float) k;
    // Reads outside the source count as silence, so the similarity search can look past either
    // end.
    auto at = [&] (int i) { return i >= 0 && i < n ? (double) guide[(size_t) i] : 0.0; };

    std::vector<std::vector<double>> out ((size_t) m, std::vector<double> ((size_t) total + 2048, 0.0));
    std::vector<double> sum ((size_t) total + 2048, 0.0);
    int previous = 0;
    for (int f = 0;; ++f)
    {
        const int nominal = f * ha;
        int delta = 0;
        if (f > 0)
        {
            double best = 0;
            bool found = false;
            // Every offset whose 1024-sample window fits is scored against the samples 1024 past
            // the previous frame's start. The score is normalised by the candidate's energy, and
            // only every fourth sample is used. On a tie the earliest offset is kept, because only
            // a strictly higher score replaces it.
            for (int d = -128; d <= 128; ++d)
            {
                const int q = nominal + d;
                if (q < 0 || q >= n - 1024)
                    continue;
                double dot = 0, energy = 0;
                for (int j = 0; j < 1024; j += 4)
                {
                    dot += at (q + j) * at (previous + 1024 + j);
                    energy += at (q + j) * at (q + j);
                }
                const double score = dot / std::sqrt (energy + 1e-9);
                if (! found || score > best)
                    best = score, delta = d, found = true;
            }
        }
        // The start is clamped so a full frame fits where the source allows, and to zero for
        // sources shorter than 2048 samples.
        const int p = std::max (std::min (nominal + delta, n - 2048), 0);
        for (int ch = 0; ch < k; ++ch)
            for (int i = 0; i < 2048 && p + i < n; ++i)
                out[(size_t) ch][(size_t) (f * 1024 + i)] += source.getSample (ch, p + i) * w[(size_t) i];
        for (int i = 0; i < 2048; ++i)
            sum[(size_t) (f * 1024 + i)] += w[(size_t) i];
        previous = p;
        // The loop stops once the next frame would be written past the output or its nominal read
        // position reaches the source's end.
        if ((f + 1) * 1024 > total || (f + 1) * ha >= n)
            break;
    }

    juce::AudioBuffer<float> result (m, total);
    for (int ch = 0; ch < m; ++ch)
        for (int i = 0; i < total; ++i)
            result.setSample (ch, i, (float) (sum[(size_t) i] > 1e-6 ? out[(size_t) ch][(size_t) i] / sum[(size_t) i]
                                                                     : out[(size_t) ch][(size_t) i]));
    return result;
}

/** A fresh framework interpolator reading `input` zero-padded by `padding` samples. */
std::vector<float> lagrangeOverPadded (const float* input, int numInput, int padding, double ratio, int numOutput)
{
    // The zero tail lets the interpolator's look-ahead read silence instead of running past the
    // vector.
    std::vector<float> padded ((size_t) (numInput + padding), 0.0f);
    std::copy (input, input + numInput, padded.begin());
    std::vector<float> out ((size_t) numOutput);
    juce::LagrangeInterpolator interpolator;
    interpolator.process (ratio, padded.data(), out.data(), numOutput);
    return out;
}
} // namespace

TEST (StretchFormulas, OverlapAddFollowsItsSteps)
{
    // A tone with some noise gives the similarity search clear winners; three channels check the
    // guide's average.
    for (int channels : { 1, 3 })
        for (double ratio : { 2.0, 1.4983, 0.75, 0.5 })
        {
            auto source = noise (30000, channels, 0.1f, 5);
            const auto tone = sine (311.0, 48000.0, 30000, channels, 0.4f);
            for (int ch = 0; ch < channels; ++ch)
                source.addFrom (ch, 0, tone, ch, 0, 30000);

            const auto actual = zvl::TimeStretch::stretch (source, ratio);
            const auto expected = modelStretch (source, ratio);
            ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples()) << ratio;
            ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
            EXPECT_LT (worstDifference (actual, expected), 1e-5) << channels << " channels x " << ratio;
        }
}

TEST (StretchFormulas, PitchStageReadsTheStretchBackAtTheRatio)
{
    for (int semitones : { 7, -5, 12 })
    {
        auto buffer = noise (20000, 2, 0.5f, 3);
        const auto source = buffer;
        zvl::applyPitchShift (buffer, semitones);

        // The pitch stage is modelled as a stretch by 2^(n/12) that is read back at the same
        // ratio. For 12 semitones the ratio is 2, so the 20000 samples stretch to 40000 and every
        // second one is read, giving 20000 again.
        const double ratio = std::pow (2.0, semitones / 12.0);
        const auto stretched = zvl::TimeStretch::stretch (source, ratio);
        // Padding to ceil(ratio × 20000) + 4 samples makes the reads near the last output land on
        // zeros.
        const int padTo = (int) std::ceil (ratio * 20000) + 4;
        ASSERT_EQ (buffer.getNumSamples(), 20000);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto expected = lagrangeOverPadded (stretched.getReadPointer (ch), stretched.getNumSamples(),
                                                      std::max (0, padTo - stretched.getNumSamples()), ratio, 20000);
            for (int i = 0; i < 20000; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected[(size_t) i]) << semitones << " at " << i;
        }
    }
}

TEST (StretchFormulas, ResamplingReadsAZeroPaddedCopy)
{
    struct Case
    {
        double from, to;
        int length;
    };
    for (const auto& c : { Case { 44100.0, 48000.0, 44100 }, Case { 48000.0, 22050.0, 3001 }, Case { 32000.0, 96000.0, 7 },
                           Case { 96000.0, 8000.0, 5 } })
    {
        const auto source = noise (c.length, 2, 0.5f, 9);
        const auto out = zvl::resampled (source, c.from, c.to);
        const double ratio = c.from / c.to;
        // The output is the source length divided by the ratio, rounded up and at least 1. Going
        // from 96 kHz to 8 kHz is ratio 12, so 5 samples give ceil(5/12) = 1.
        const int expectedLength = std::max ((int) std::ceil (c.length / ratio), 1);
        ASSERT_EQ (out.getNumSamples(), expectedLength) << c.from << " to " << c.to;
        ASSERT_EQ (out.getNumChannels(), 2);
        for (int ch = 0; ch < 2; ++ch)
        {
            // Padding with ceil(ratio) + 4 zeros covers what the interpolator reads past the end,
            // for example 16 zeros for ratio 12.
            const auto expected = lagrangeOverPadded (source.getReadPointer (ch), c.length, (int) std::ceil (ratio) + 4,
                                                      ratio, expectedLength);
            for (int i = 0; i < expectedLength; ++i)
                ASSERT_EQ (out.getSample (ch, i), expected[(size_t) i]) << c.from << " to " << c.to << " at " << i;
        }
    }
}
