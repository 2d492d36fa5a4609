#include <app/PluginProcessor.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

// Every heap allocation in this binary goes through these, so the benchmark can count the ones
// the audio callback makes. Only the thread that switched counting on is counted.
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

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr int songSeconds = 180;
constexpr int warmUpBlocks = 64;
/** The time one block of 512 samples lasts at 48 kHz: what the callback must stay well under. */
constexpr double budgetSeconds = benchBlock / benchRate;

/** Six stereo stems of three minutes of quiet noise, playing, with the preview sounding too. */
struct PlayingSong
{
    PlayingSong()
    {
        processor.prepareToPlay (benchRate, benchBlock);
        const int length = (int) benchRate * songSeconds;
        juce::Random random (42);

        const juce::SpinLock::ScopedLockType lock (processor.audioLock);
        for (size_t i = 0; i < processor.stems.size(); ++i)
        {
            auto& rendered = processor.stems[i].rendered;
            rendered.setSize (2, length);
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < length; ++k)
                    rendered.setSample (ch, k, (random.nextFloat() - 0.5f) * 0.1f);
            processor.stems[i].pan = -1.0f + 0.4f * (float) i;
        }
        processor.stems[2].mute = true;
        processor.songLength = length;
        processor.stemsReady = true;
        processor.playing = true;
    }

    ZarvelAudioProcessor processor;
};

void processBlockSixStems (benchmark::State& state)
{
    static PlayingSong song; // built once: 400 MB of stems take a while to fill
    auto& p = song.processor;
    p.startPreview (juce::AudioBuffer<float> (2, (int) benchRate * 2));

    juce::AudioBuffer<float> out (2, benchBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < warmUpBlocks; ++i)
        p.processBlock (out, midi);

    allocationCount = 0;
    long blocks = 0;
    double seconds = 0.0;
    countAllocations = true;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        p.processBlock (out, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (out.getReadPointer (0));
        ++blocks;
    }

    countAllocations = false;
    state.counters["budget_fraction"] = seconds / (double) blocks / budgetSeconds;
    state.counters["allocs_per_block"] = (double) allocationCount.load() / (double) blocks;
}
} // namespace

BENCHMARK (processBlockSixStems)->Unit (benchmark::kMicrosecond);
