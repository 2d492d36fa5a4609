#include "BenchSupport.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <new>

// Every heap allocation in the benchmark binary goes through these, so a benchmark can count the
// ones the audio callback makes. Only the thread that switched counting on is counted.
namespace
{
std::atomic<long> allocationCount { 0 };
thread_local bool countAllocations = false;

void* allocate (std::size_t size, std::size_t alignment = 0)
{
    if (countAllocations)
        ++allocationCount;

    size = size == 0 ? 1 : size;
    void* p = alignment > alignof (std::max_align_t)
                  ? std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc (size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* allocateOrNull (std::size_t size) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace vesk::bench
{
void startCountingAllocations()
{
    allocationCount = 0;
    countAllocations = true;
}

long stopCountingAllocations()
{
    countAllocations = false;
    return allocationCount.load();
}

void measureProcessBlock (benchmark::State& state, juce::AudioProcessor& processor, int blockSize,
                          double sampleRate, int warmUpBlocks)
{
    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < warmUpBlocks; ++i)
        processor.processBlock (out, midi);

    long blocks = 0;
    double seconds = 0.0;
    startCountingAllocations();

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (out, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (out.getReadPointer (0));
        ++blocks;
    }

    const auto allocations = stopCountingAllocations();
    const double budgetSeconds = blockSize / sampleRate;
    state.counters["budget_fraction"] = blocks > 0 ? seconds / (double) blocks / budgetSeconds : 0.0;
    state.counters["allocs_per_block"] = blocks > 0 ? (double) allocations / (double) blocks : 0.0;
}

} // namespace vesk::bench
