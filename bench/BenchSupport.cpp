/*
 * Helpers the benchmarks share: reading the process's memory figures, sizing buffers, making long
 * test songs, loading a song into a processor, checking the allocation counter, and timing an
 * audio callback. measureProcessBlock is the main path. It warms the processor up, counts heap
 * calls on the calling thread around the timed loop, and hands the recorded times to reportShares,
 * which turns them into shares of a block's real-time budget. The caller compares the self-test
 * pair's results against what the counter must see.
 */
#include "BenchSupport.h"

#include <cloud/BackendClient.h>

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

namespace vesk::bench
{
double statusMegabytes (const char* field)
{
    // Each field's line reads like "VmRSS:    1234 kB". The text after the colon is trimmed and
    // its leading number is taken as kilobytes, then divided by 1024, so 1234 gives about 1.21. A
    // field that is not found gives 0.
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith (juce::String (field) + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024.0;
    return 0.0;
}

double bufferMegabytes (const juce::AudioBuffer<float>& buffer)
{
    constexpr double megabyte = 1024.0 * 1024.0;
    // Two channels of 8,640,000 samples (three minutes at 48 kHz) hold 69,120,000 bytes, about
    // 65.9 MB.
    return (double) buffer.getNumChannels() * (double) buffer.getNumSamples() * sizeof (float) / megabyte;
}

juce::AudioBuffer<float> repeatedNoise (int seconds, double sampleRate, int seed, float amplitude)
{
    // One period is one second of samples. Only that period is drawn from the random generator;
    // the rest of each channel is copies of it, with the last copy cut to what remains.
    const int period = (int) sampleRate;
    const int length = period * seconds;
    juce::AudioBuffer<float> song (2, length);
    juce::Random random (seed);
    for (int ch = 0; ch < 2; ++ch)
    {
        float* samples = song.getWritePointer (ch);
        for (int k = 0; k < period; ++k)
            samples[k] = (random.nextFloat() - 0.5f) * amplitude;
        for (int start = period; start < length; start += period)
            std::copy (samples, samples + juce::jmin (period, length - start), samples + start);
    }
    return song;
}

} // namespace vesk::bench

struct JobInstallAccess
{
    static void install (BackendClient& client, juce::AudioBuffer<float>&& instrumental,
                         std::array<juce::AudioBuffer<float>, zvl::numStems>& stems, double rate)
    {
        client.installInstrumental (std::move (instrumental), 0, 0, rate);
        client.installStems (stems, rate);
    }
};

namespace vesk::bench
{
void installSongAsJobDoes (ZarvelAudioProcessor& processor, juce::AudioBuffer<float>&& instrumental,
                           std::array<juce::AudioBuffer<float>, zvl::numStems>&& stems)
{
    // Made at the device's rate, as a job's downloads are.
    JobInstallAccess::install (*processor.backend, std::move (instrumental), stems, processor.sampleRate.load());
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
    // Counting stops only after the inner scope has closed, so the three releases at its end are
    // part of the result.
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
    // The 99.9th percentile is the sorted index nearest to 0.999 of the way from first to last.
    // For 1000 blocks that is 998.5, cut to 998; one block gives 0.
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
    // Counting starts after the warm-up, so buffers a processor makes on its first blocks are left
    // out.
    startCountingAllocations();

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        processor.processBlock (out, midi);
        const double cpuSeconds = threadCpuSeconds() - cpuStart;
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (out.getReadPointer (0));
        // Past the reserved room, times are no longer recorded, so push_back never grows the
        // vectors while counting runs.
        if (blockSeconds.size() < kMaxRecordedBlocks)
        {
            blockSeconds.push_back (seconds);
            blockCpuSeconds.push_back (cpuSeconds);
        }
    }

    const auto heapCalls = stopCountingAllocations();
    // The budget is one block's length in real time: 512 samples at 48000 Hz is about 10.7 ms.
    const double budgetSeconds = blockSize / sampleRate;
    const auto blocks = (double) blockSeconds.size();
    // If no block was recorded, no counter is set.
    if (blockSeconds.empty())
        return;

    reportShares (state, blockSeconds, budgetSeconds, "budget_");
    reportShares (state, blockCpuSeconds, budgetSeconds, "cpu_");
    state.counters["allocs_per_block"] = (double) heapCalls.allocations / blocks;
    state.counters["frees_per_block"] = (double) heapCalls.releases / blocks;
}
} // namespace vesk::bench
