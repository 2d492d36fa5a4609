/*
 * Provides whole-stem buffers and scratch arrays in memory advised for huge pages, plus a
 * per-thread pool that recycles scratch arrays during a render. A RenderMemoryScope activates its
 * thread's pool; while active, each RenderScratch takes the smallest kept block that fits and
 * returns its block on destruction, with at most four kept. Ending the outermost scope frees every
 * kept block.
 */
#include "RenderMemory.h"

#include <algorithm>
#include <array>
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
    // Start rounds up and end rounds down to 4096-byte boundaries so only whole pages are advised;
    // e.g. start 0x1010 with 0x900000 bytes advises 0x2000 up to 0x901000.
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

    // A fresh advised buffer is filled by copying rather than resizing in place; the tail is
    // zeroed explicitly because renderBuffer leaves samples uninitialised.
    auto longer = renderBuffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* dest = longer.getWritePointer (ch);
        std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + oldLength, dest);
        std::fill (dest + oldLength, dest + numSamples, 0.0f);
    }
    std::swap (buffer, longer);
}

namespace
{
struct Block
{
    std::unique_ptr<float[]> floats;
    std::size_t capacity = 0;
};

// A render's stages need at most a few whole-stem scratch blocks at once.
static constexpr std::size_t kKeptBlocks = 4;

struct ScratchPool
{
    bool active = false;
    std::array<Block, kKeptBlocks> kept;
};

// One pool per thread, so renders on different threads never share blocks and need no locking.
thread_local ScratchPool poolOfThisThread;
} // namespace

RenderScratch::RenderScratch (std::size_t size) : count (size), capacity (size)
{
    auto& pool = poolOfThisThread;
    if (pool.active)
    {
        // The smallest kept block that is large enough.
        Block* best = nullptr;
        for (auto& block : pool.kept)
            if (block.floats != nullptr && block.capacity >= size && (best == nullptr || block.capacity < best->capacity))
                best = &block;
        if (best != nullptr)
        {
            floats = std::move (best->floats);
            capacity = best->capacity;
            // The moved-from slot now holds a null pointer, which the destructor treats as a free
            // slot.
            best->capacity = 0;
            return;
        }
    }

    // Used outside a scope or when no kept block fits; at least one float, so a size of 0 still
    // gets a valid pointer.
    floats.reset (new float[std::max<std::size_t> (size, 1)]);
    adviseHugePages (floats.get(), size * sizeof (float));
}

RenderScratch::~RenderScratch()
{
    auto& pool = poolOfThisThread;
    // Outside a scope the block is simply freed by its unique_ptr.
    if (! pool.active || floats == nullptr)
        return;

    // Kept in a free slot, or in place of the smallest kept block when this one is larger.
    Block* slot = nullptr;
    for (auto& block : pool.kept)
    {
        if (block.floats == nullptr)
        {
            slot = &block;
            break;
        }
        if (slot == nullptr || block.capacity < slot->capacity)
            slot = &block;
    }
    // With all four slots full, a block no larger than the smallest kept one is dropped; e.g. kept
    // 10, 20, 30 and 40 MB with 5 MB returned leaves the pool unchanged.
    if (slot->floats == nullptr || slot->capacity < capacity)
    {
        slot->floats = std::move (floats);
        slot->capacity = capacity;
    }
}

// Only the scope that found the pool inactive ends it, so nested scopes keep the blocks until the
// outermost one ends.
RenderMemoryScope::RenderMemoryScope() : outermost (! poolOfThisThread.active)
{
    poolOfThisThread.active = true;
}

RenderMemoryScope::~RenderMemoryScope()
{
    if (! outermost)
        return;
    poolOfThisThread.active = false;
    for (auto& block : poolOfThisThread.kept)
    {
        block.floats.reset();
        block.capacity = 0;
    }
}
} // namespace zvl
