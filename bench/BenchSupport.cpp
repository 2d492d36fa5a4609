#include "BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>
#include <time.h>
#include <vector>

// Every heap call of the benchmark binary is counted here, so a benchmark can see the ones the
// audio callback makes. The C allocator itself is replaced (JUCE's containers and HeapBlock call
// malloc, realloc and free directly, bypassing operator new), and operator new goes through it.
// Only the thread that switched counting on is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // A sanitizer brings its own allocator, which must stay in charge: only operator new is counted.
 #define VESK_COUNT_C_HEAP 0
#else
 #define VESK_COUNT_C_HEAP 1
#endif

#if VESK_COUNT_C_HEAP
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}
#endif

namespace
{
std::atomic<long> allocationCount { 0 };
std::atomic<long> releaseCount { 0 };
// Initial-exec thread-local storage in the executable: reading it never allocates.
thread_local bool countHeapCalls = false;

inline void countAllocation() noexcept
{
    if (countHeapCalls)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

inline void countRelease (void* p) noexcept
{
    if (countHeapCalls && p != nullptr)
        releaseCount.fetch_add (1, std::memory_order_relaxed);
}

// Without the C allocator replaced, operator new and delete count for themselves.
void* newOrThrow (std::size_t size, std::size_t alignment = 0)
{
    if (! VESK_COUNT_C_HEAP)
        countAllocation();
    size = size == 0 ? 1 : size;
    void* p = alignment > alignof (std::max_align_t) ? aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
                                                     : malloc (size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* newOrNull (std::size_t size) noexcept
{
    if (! VESK_COUNT_C_HEAP)
        countAllocation();
    return malloc (size == 0 ? 1 : size);
}

void release (void* p) noexcept
{
    if (! VESK_COUNT_C_HEAP)
        countRelease (p);
    free (p);
}
} // namespace

#if VESK_COUNT_C_HEAP
extern "C"
{
void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    countRelease (p);
    __libc_free (p);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    countAllocation();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

void* operator new (std::size_t size) { return newOrThrow (size); }
void* operator new[] (std::size_t size) { return newOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return newOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return newOrThrow (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return newOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return newOrNull (size); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace vesk::bench
{
void startCountingAllocations()
{
    allocationCount = 0;
    releaseCount = 0;
    countHeapCalls = true;
}

HeapCalls stopCountingAllocations()
{
    countHeapCalls = false;
    return { allocationCount.load(), releaseCount.load() };
}

HeapCalls countSelfTestCalls()
{
    startCountingAllocations();
    {
        void* p = std::malloc (64);                   // 1 allocation
        benchmark::DoNotOptimize (p);
        p = std::realloc (p, 4096);                   // 2
        benchmark::DoNotOptimize (p);
        std::free (p);                                // 1 release

        juce::HeapBlock<float> block (256);           // 3: HeapBlock calls malloc directly
        benchmark::DoNotOptimize (block.get());
        juce::Array<int> array;
        array.add (1);                                // 4: ArrayBase grows with realloc
        benchmark::DoNotOptimize (array.getRawDataPointer());
        auto boxed = std::make_unique<int> (3);       // 5: operator new
        benchmark::DoNotOptimize (boxed.get());
    }                                                 // 2, 3 and 4 released
    return stopCountingAllocations();
}

HeapCalls expectedSelfTestCalls()
{
    // Under a sanitizer only operator new and delete are seen.
    return VESK_COUNT_C_HEAP ? HeapCalls { 5, 4 } : HeapCalls { 1, 1 };
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

void reportShares (benchmark::State& state, std::vector<double>& seconds, double budgetSeconds, const std::string& prefix)
{
    if (seconds.empty())
        return;

    double total = 0.0;
    for (double s : seconds)
        total += s;
    std::sort (seconds.begin(), seconds.end());
    static constexpr double kTailShare = 0.999;
    const auto blocks = (double) seconds.size();
    const auto tailIndex = std::min (seconds.size() - 1, (size_t) (kTailShare * (blocks - 1.0) + 0.5));

    state.counters[prefix + "fraction"] = total / blocks / budgetSeconds;
    state.counters[prefix + "p999"] = seconds[tailIndex] / budgetSeconds;
    state.counters[prefix + "worst"] = seconds.back() / budgetSeconds;
}

void measureProcessBlock (benchmark::State& state, juce::AudioProcessor& processor, int blockSize,
                          double sampleRate, int warmUpBlocks)
{
    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < warmUpBlocks; ++i)
        processor.processBlock (out, midi);

    // Room for every block's time before counting starts, so recording them allocates nothing.
    static constexpr size_t kMaxRecordedBlocks = 1 << 22;
    std::vector<double> blockSeconds, blockCpuSeconds;
    blockSeconds.reserve (kMaxRecordedBlocks);
    blockCpuSeconds.reserve (kMaxRecordedBlocks);
    startCountingAllocations();

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        processor.processBlock (out, midi);
        const double cpuSeconds = threadCpuSeconds() - cpuStart;
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (out.getReadPointer (0));
        if (blockSeconds.size() < kMaxRecordedBlocks)
        {
            blockSeconds.push_back (seconds);
            blockCpuSeconds.push_back (cpuSeconds);
        }
    }

    const auto heapCalls = stopCountingAllocations();
    const double budgetSeconds = blockSize / sampleRate;
    const auto blocks = (double) blockSeconds.size();
    if (blockSeconds.empty())
        return;

    reportShares (state, blockSeconds, budgetSeconds, "budget_");
    reportShares (state, blockCpuSeconds, budgetSeconds, "cpu_");
    state.counters["allocs_per_block"] = (double) heapCalls.allocations / blocks;
    state.counters["frees_per_block"] = (double) heapCalls.releases / blocks;
}
} // namespace vesk::bench
