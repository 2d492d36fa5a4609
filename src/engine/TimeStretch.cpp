#include "TimeStretch.h"

#include "RenderAbort.h"
#include "RenderMemory.h"
#include "Resample.h"
#include "VectorMath.h"

#include <array>
#include <cmath>
#include <vector>

namespace zvl
{
namespace
{
static constexpr int kWindow = 2048;
static constexpr int kSynthesisHop = 1024;
static constexpr int kMaxOffset = 128;
// The similarity search compares every fourth sample of a hop-long stretch.
static constexpr int kCompareStride = 4;
static constexpr int kCompareTerms = kSynthesisHop / kCompareStride;
static constexpr double kScoreFloor = 1.0e-9;
static constexpr double kWindowSumFloor = 1.0e-6;
// Enough source past the last frame a head needs: the analysis hop, the search reach, one window
// and the one-hop continuation the search compares against, rounded up.
static constexpr int kHeadMargin = 4096;
// An abandoned render stops stretching after at most this many frames (about a second of audio).
static constexpr int kFramesPerAbandonCheck = 64;

const std::array<float, kWindow>& hannWindow()
{
    static const auto window = []
    {
        std::array<float, kWindow> w {};
        for (int i = 0; i < kWindow; ++i)
            w[(size_t) i] = static_cast<float> (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (kWindow - 1)));
        return w;
    }();
    return window;
}

int roundHalfAway (double x)
{
    return static_cast<int> (x < 0.0 ? std::ceil (x - 0.5) : std::floor (x + 0.5));
}

/** The mono guide split into its four phases (guide[4t + r] at phases[r][t]) so that the
    every-fourth-sample comparisons read contiguous memory. */
struct Guide
{
    RenderScratch memory;
    std::array<float*, kCompareStride> phases {};
    std::array<int, kCompareStride> phaseLengths {};
    int length = 0;

    Guide (const juce::AudioBuffer<float>& source, int numSamples)
        : memory ((size_t) numSamples + kCompareStride), length (numSamples)
    {
        const int numChannels = source.getNumChannels();
        const float scale = numChannels >= 2 ? 1.0f / static_cast<float> (numChannels) : 1.0f;
        float* next = memory.data();
        for (int r = 0; r < kCompareStride; ++r)
        {
            phaseLengths[(size_t) r] = (numSamples - r + kCompareStride - 1) / kCompareStride;
            phases[(size_t) r] = next;
            std::fill (next, next + phaseLengths[(size_t) r], 0.0f);
            next += phaseLengths[(size_t) r];
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* src = source.getReadPointer (ch);
            for (int i = 0; i < numSamples; ++i)
                phases[(size_t) (i % kCompareStride)][(size_t) (i / kCompareStride)] += src[i];
        }
        if (numChannels >= 2)
            for (int r = 0; r < kCompareStride; ++r)
                juce::FloatVectorOperations::multiply (phases[(size_t) r], scale, phaseLengths[(size_t) r]);
    }

    float at (int i) const
    {
        return i >= 0 && i < length ? phases[(size_t) (i % kCompareStride)][(size_t) (i / kCompareStride)] : 0.0f;
    }
};

/** The offset in -128..128 whose frame best continues the previous frame; 0 when none is allowed. */
int bestOffset (const Guide& guide, int nominal, int previousPosition)
{
    std::array<float, kCompareTerms> reference {};
    for (int u = 0; u < kCompareTerms; ++u)
        reference[(size_t) u] = guide.at (previousPosition + kSynthesisHop + u * kCompareStride);

    const int lowest = std::max (nominal - kMaxOffset, 0);
    const int highest = std::min (nominal + kMaxOffset, guide.length - kSynthesisHop - 1);
    if (lowest > highest)
        return 0;

    double bestScore = 0.0;
    int best = 0;
    bool found = false;

    // Candidates of one phase slide along one phase array, so their energies slide too.
    for (int r = 0; r < kCompareStride; ++r)
    {
        int first = lowest + ((r - lowest % kCompareStride) + kCompareStride) % kCompareStride;
        if (first > highest)
            continue;

        const float* phase = guide.phases[(size_t) r];
        int t = first / kCompareStride;
        double energy = 0.0;
        for (int u = 0; u < kCompareTerms; ++u)
            energy += (double) phase[(size_t) (t + u)] * phase[(size_t) (t + u)];

        for (int q = first; q <= highest; q += kCompareStride, ++t)
        {
            if (q != first)
            {
                const double leaving = phase[(size_t) (t - 1)];
                const double entering = phase[(size_t) (t + kCompareTerms - 1)];
                energy = std::max (0.0, energy - leaving * leaving + entering * entering);
            }

            const double score = dotProduct (phase + t, reference.data(), kCompareTerms) / std::sqrt (energy + kScoreFloor);
            const int offset = q - nominal;
            if (! found || score > bestScore || (score == bestScore && offset < best))
            {
                found = true;
                bestScore = score;
                best = offset;
            }
        }
    }
    return best;
}

/** The stretch of the first `numSource` samples of `source`, computing output only up to `maxOutput`. */
juce::AudioBuffer<float> stretchPart (const juce::AudioBuffer<float>& source, int numSource, double ratio, int maxOutput)
{
    const int numChannels = std::max (source.getNumChannels(), 1);
    const auto totalLength = static_cast<int> (std::ceil (numSource * ratio));
    const int outLength = std::min (totalLength, maxOutput);
    const int analysisHop = std::max (1, roundHalfAway (kSynthesisHop / ratio));
    const auto& window = hannWindow();

    // An abandoned render is not worth the guide's or the output's memory.
    if (renderAbandoned())
        return {};
    const Guide guide (source, numSource);
    auto output = renderBuffer (numChannels, outLength + kWindow);
    output.clear();
    RenderScratch windowSum ((size_t) (outLength + kWindow));
    std::fill (windowSum.data(), windowSum.data() + windowSum.size(), 0.0f);

    int previous = 0;
    for (int k = 0;; ++k)
    {
        const int nominal = k * analysisHop;
        const int offset = k == 0 ? 0 : bestOffset (guide, nominal, previous);
        const int position = std::max (std::min (nominal + offset, numSource - kWindow), 0);
        const int writeAt = k * kSynthesisHop;
        // A source shorter than one window reads silence past its end.
        const int readable = std::min (kWindow, numSource - position);

        for (int ch = 0; ch < source.getNumChannels(); ++ch)
        {
            const float* src = source.getReadPointer (ch, position);
            float* dst = output.getWritePointer (ch, writeAt);
            for (int i = 0; i < readable; ++i)
                dst[i] += src[i] * window[(size_t) i];
        }
        for (int i = 0; i < kWindow; ++i)
            windowSum.data()[writeAt + i] += window[(size_t) i];

        previous = position;
        const int nextWrite = (k + 1) * kSynthesisHop;
        if (nextWrite > totalLength || nextWrite >= outLength || (k + 1) * analysisHop >= numSource)
            break;
        if (k % kFramesPerAbandonCheck == 0 && renderAbandoned())
            break;
    }

    for (int ch = 0; ch < source.getNumChannels() && ! renderAbandoned(); ++ch)
    {
        float* dst = output.getWritePointer (ch);
        for (int i = 0; i < outLength; ++i)
            if (windowSum.data()[i] > kWindowSumFloor)
                dst[i] /= windowSum.data()[i];
    }

    // Shortened in place: a shorter buffer keeps its memory, nothing is copied.
    output.setSize (numChannels, outLength, true, false, true);
    return output;
}
} // namespace

juce::AudioBuffer<float> TimeStretch::stretch (const juce::AudioBuffer<float>& source, double ratio)
{
    const int numSamples = source.getNumSamples();
    if (ratio <= 0.0 || numSamples <= 3)
        return source;
    return stretchPart (source, numSamples, ratio, static_cast<int> (std::ceil (numSamples * ratio)));
}

juce::AudioBuffer<float> TimeStretch::stretchHead (const juce::AudioBuffer<float>& source, double ratio, int length)
{
    const int numSamples = source.getNumSamples();
    if (ratio <= 0.0 || numSamples <= 3)
    {
        juce::AudioBuffer<float> copy (source);
        copy.setSize (copy.getNumChannels(), std::min (std::max (length, 0), numSamples), true);
        return copy;
    }

    const int analysisHop = std::max (1, roundHalfAway (kSynthesisHop / ratio));
    const auto needed = static_cast<long long> (std::ceil (std::max (length, 0) / ratio)) + analysisHop + kHeadMargin;
    const int numSource = static_cast<int> (std::min<long long> (needed, numSamples));
    const auto fullLength = static_cast<int> (std::ceil (numSamples * ratio));
    return stretchPart (source, numSource, ratio, std::min (std::max (length, 0), fullLength));
}
} // namespace zvl

namespace zvl
{
void applyHalfTime (juce::AudioBuffer<float>& buffer)
{
    static constexpr double kHalfSpeed = 2.0;
    const int length = buffer.getNumSamples();
    // Only the first half of the stretched material is kept, so only that much is stretched.
    auto stretched = TimeStretch::stretchHead (buffer, kHalfSpeed, length);
    stretched.setSize (stretched.getNumChannels(), length, true, true, true);
    buffer = std::move (stretched);
}

void applyPitchShift (juce::AudioBuffer<float>& buffer, int semitones)
{
    const int length = buffer.getNumSamples();
    if (semitones == 0 || length <= 3)
        return;

    const double ratio = std::pow (2.0, semitones / 12.0);
    const auto stretched = TimeStretch::stretch (buffer, ratio);
    if (renderAbandoned())
        return;
    const int numChannels = std::max (stretched.getNumChannels(), 1);

    // Reading the stretch back at `ratio` restores the length and moves the pitch; reads past its
    // end see silence, as the zero extension to ceil(ratio x n) + 4 samples would give. The source
    // is no longer needed, so the result overwrites it (every sample is written).
    if (buffer.getNumChannels() != numChannels)
    {
        buffer = renderBuffer (numChannels, length);
        buffer.clear();
    }
    for (int ch = 0; ch < stretched.getNumChannels(); ++ch)
        lagrangeRead (stretched.getReadPointer (ch), stretched.getNumSamples(), ratio, buffer.getWritePointer (ch), length);
}
} // namespace zvl
