#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk::bench
{
/** Counts the heap allocations of one thread: every allocation of the benchmark binary goes
    through the counting operator new (BenchSupport.cpp). Starts counting on the calling thread,
    from zero. */
void startCountingAllocations();

/** Stops counting and returns how many allocations the calling thread made since the start. */
long stopCountingAllocations();

/** Measures an audio callback: `processor.processBlock` on stereo blocks of `blockSize` runs
    `warmUpBlocks` times untimed, then once per benchmark iteration. Reports "budget_fraction" (the
    mean time of one call over the time a block lasts at `sampleRate`) and "allocs_per_block" after
    the warm-up. */
void measureProcessBlock (benchmark::State& state, juce::AudioProcessor& processor, int blockSize,
                          double sampleRate, int warmUpBlocks);
} // namespace vesk::bench
