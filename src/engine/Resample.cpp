#include "Resample.h"

#include "PieceWatch.h"
#include "RenderAbort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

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

int resampledLength (int numSamples, double fromRate, double toRate)
{
    if (! needsResampling (fromRate, toRate, numSamples))
        return numSamples;
    return std::max (static_cast<int> (std::ceil (numSamples / (fromRate / toRate))), 1);
}

namespace
{
/** Hands the whole pages inside `samples` back to the system: they are no longer needed, and the
    allocation they belong to is about to be freed. They read as zeros until then. */
void releasePages (float* samples, int count)
{
    const auto page = (std::uintptr_t) ::sysconf (_SC_PAGESIZE);
    const auto begin = ((std::uintptr_t) samples + page - 1) & ~(page - 1);
    const auto end = ((std::uintptr_t) (samples + count)) & ~(page - 1);
    if (end > begin)
        ::madvise (reinterpret_cast<void*> (begin), end - begin, MADV_DONTNEED);
}

/** Converts each channel of `source` into `result`; with `releasing` (the source itself), each
    source channel's pages go back to the system once it is converted. */
void convertChannels (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& result, double ratio,
                      juce::AudioBuffer<float>* releasing)
{
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
    {
        lagrangeRead (source.getReadPointer (ch), source.getNumSamples(), ratio, result.getWritePointer (ch), result.getNumSamples());
        if (releasing != nullptr)
            releasePages (releasing->getWritePointer (ch), releasing->getNumSamples());
    }
}
} // namespace

juce::AudioBuffer<float> resampled (const juce::AudioBuffer<float>& buffer, double fromRate, double toRate)
{
    if (! needsResampling (fromRate, toRate, buffer.getNumSamples()))
        return buffer;

    juce::AudioBuffer<float> result (buffer.getNumChannels(), resampledLength (buffer.getNumSamples(), fromRate, toRate));
    convertChannels (buffer, result, fromRate / toRate, nullptr);
    return result;
}

void resampleInPlace (juce::AudioBuffer<float>& buffer, double fromRate, double toRate)
{
    if (! needsResampling (fromRate, toRate, buffer.getNumSamples()))
        return;

    juce::AudioBuffer<float> result (buffer.getNumChannels(), resampledLength (buffer.getNumSamples(), fromRate, toRate));
    convertChannels (buffer, result, fromRate / toRate, &buffer);
    buffer = std::move (result);
}
} // namespace zvl
