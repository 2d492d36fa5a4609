#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

// Keeps the benchmark target non-empty until the engine benchmarks land.
static void bufferClear (benchmark::State& state)
{
    juce::AudioBuffer<float> buffer (2, 512);
    for (auto _ : state)
    {
        buffer.clear();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (bufferClear);
