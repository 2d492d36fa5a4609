#include "RenderMemory.h"

#include <algorithm>
#include <cstdint>

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

namespace zvl
{
namespace
{
// Below a few huge pages the advice gains nothing.
static constexpr std::size_t kMinAdvisedBytes = std::size_t { 8 } << 20;
static constexpr std::uintptr_t kPageBytes = 4096;
} // namespace

void adviseHugePages (void* data, std::size_t bytes) noexcept
{
#if JUCE_LINUX && defined(MADV_HUGEPAGE)
    if (data == nullptr || bytes < kMinAdvisedBytes)
        return;
    const auto start = reinterpret_cast<std::uintptr_t> (data);
    const auto first = (start + kPageBytes - 1) & ~(kPageBytes - 1);
    const auto last = (start + bytes) & ~(kPageBytes - 1);
    if (last > first)
        madvise (reinterpret_cast<void*> (first), last - first, MADV_HUGEPAGE); // advice only: failure changes nothing
#else
    juce::ignoreUnused (data, bytes);
#endif
}

juce::AudioBuffer<float> renderBuffer (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    if (numChannels > 0 && numSamples > 0)
    {
        // The channels lie one after another in one block.
        float* first = buffer.getWritePointer (0);
        const float* end = buffer.getWritePointer (numChannels - 1) + numSamples;
        adviseHugePages (first, (std::size_t) (end - first) * sizeof (float));
    }
    return buffer;
}

void lengthen (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int oldLength = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples <= oldLength || numChannels <= 0)
        return;

    auto longer = renderBuffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* dest = longer.getWritePointer (ch);
        std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + oldLength, dest);
        std::fill (dest + oldLength, dest + numSamples, 0.0f);
    }
    std::swap (buffer, longer);
}

RenderScratch::RenderScratch (std::size_t size) : floats (new float[size]), count (size)
{
    adviseHugePages (floats.get(), size * sizeof (float));
}
} // namespace zvl
