#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <memory>

namespace zvl
{
/** Asks the kernel to back the whole pages of [data, data + bytes) with huge pages where it can.
    A render writes hundreds of megabytes of fresh memory, and with small pages the page faults
    alone cost more than the DSP. Call before the memory is first written. Does nothing for small
    blocks or where the system has no such advice. */
void adviseHugePages (void* data, std::size_t bytes) noexcept;

/** A buffer for whole-stem work, its samples not initialised, advised as above. */
juce::AudioBuffer<float> renderBuffer (int numChannels, int numSamples);

/** Lengthens `buffer` to `numSamples`, keeping its content and silencing the new part, as
    `setSize (channels, numSamples, true, true)` does, but in advised memory. Shorter or equal
    lengths leave it as it is. */
void lengthen (juce::AudioBuffer<float>& buffer, int numSamples);

/** Floats for whole-stem scratch, not initialised, advised as above. Inside a
    `RenderMemoryScope` a block given back by an earlier scratch is used again when it is large
    enough, so the stages of one render share their scratch memory instead of each faulting in
    (and having the kernel clear) fresh pages. */
class RenderScratch
{
public:
    explicit RenderScratch (std::size_t count);
    ~RenderScratch();

    float* data() noexcept { return floats.get(); }
    const float* data() const noexcept { return floats.get(); }
    std::size_t size() const noexcept { return count; }

    RenderScratch (const RenderScratch&) = delete;
    RenderScratch& operator= (const RenderScratch&) = delete;

private:
    std::unique_ptr<float[]> floats;
    std::size_t count;
    std::size_t capacity;
};

/** While alive, the scratch blocks of the constructing thread are kept for reuse; they are
    freed when the scope ends. A render holds one for its whole chain. */
class RenderMemoryScope
{
public:
    RenderMemoryScope();
    ~RenderMemoryScope();

    RenderMemoryScope (const RenderMemoryScope&) = delete;
    RenderMemoryScope& operator= (const RenderMemoryScope&) = delete;

private:
    bool outermost;
};
} // namespace zvl
