#include "Resample.h"

#include <cmath>

namespace zvl
{
namespace
{
static constexpr double kSameRateToleranceHz = 1.0;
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

    juce::LagrangeInterpolator interpolator;
    // Wrap-around 0 feeds zeros once the input runs out, which equals reading a zero-padded copy.
    interpolator.process (speedRatio, input, output, numOutput, numInput, 0);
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
