#include "Resample.h"

#include "PieceWatch.h"
#include "RenderAbort.h"

#include <algorithm>
#include <cmath>

namespace zvl
{
namespace
{
static constexpr double kSameRateToleranceHz = 1.0;
/** Output samples between two looks at the abandon switch: well under a millisecond of work. */
static constexpr int kOutputPerAbandonCheck = 1 << 16;
} // namespace

void lagrangeRead (const float* input, int numInput, double speedRatio, float* output, int numOutput)
{
    if (numOutput <= 0)
        return;

    if (numInput <= 0)
    {
        juce::FloatVectorOperations::clear (output, numOutput);
        return;
    }

    // Fed a piece at a time so that an abandoned render stops within a piece; the interpolator
    // keeps its position between pieces, so the pieces give the samples of one read over the
    // whole. Wrap-around 0 feeds zeros once the input runs out, which equals reading a
    // zero-padded copy; past that point it is given silence outright, since it reads one sample
    // before it looks at how many are left.
    static constexpr float silence = 0.0f;
    juce::LagrangeInterpolator interpolator;
    int used = 0;
    const auto pieces = ((std::int64_t) numOutput + kOutputPerAbandonCheck - 1) / kOutputPerAbandonCheck;
    for (int done = 0; done < numOutput; done += kOutputPerAbandonCheck)
    {
        if (renderAbandoned())
            return;
        beforePiece (PieceWatcher::Job::conversion, done / kOutputPerAbandonCheck, pieces);
        const int count = std::min (kOutputPerAbandonCheck, numOutput - done);
        if (used < numInput)
            used += interpolator.process (speedRatio, input + used, output + done, count, numInput - used, 0);
        else
            interpolator.process (speedRatio, &silence, output + done, count, 1, 1);
    }
}

bool needsResampling (double fromRate, double toRate, int numSamples)
{
    return fromRate > 0.0 && toRate > 0.0 && std::abs (fromRate - toRate) >= kSameRateToleranceHz && numSamples > 0;
}

juce::AudioBuffer<float> resampled (const juce::AudioBuffer<float>& buffer, double fromRate, double toRate)
{
    const int numSamples = buffer.getNumSamples();
    if (! needsResampling (fromRate, toRate, numSamples))
        return buffer;

    const double ratio = fromRate / toRate;
    const int newLength = std::max (static_cast<int> (std::ceil (numSamples / ratio)), 1);

    juce::AudioBuffer<float> result (buffer.getNumChannels(), newLength);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        lagrangeRead (buffer.getReadPointer (ch), numSamples, ratio, result.getWritePointer (ch), newLength);
    return result;
}
} // namespace zvl
