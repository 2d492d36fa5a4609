#pragma once

#include "HeapCounter.h"

#include <benchmark/benchmark.h>
#include <app/PluginProcessor.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

#include <string>
#include <vector>

namespace juce
{
// One turn of the framework's event loop: what its dispatch loop runs between two waits.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vesk::bench
{
/** `seconds` of stereo noise at `sampleRate`, peaks within +-amplitude / 2: one second of it
    repeated, so that three-minute songs are quick to make and never silent for a block. */
juce::AudioBuffer<float> repeatedNoise (int seconds, double sampleRate, int seed, float amplitude);

/** A line of /proc/self/status in megabytes ("VmRSS", "VmHWM"). */
double statusMegabytes (const char* field);

/** The samples a buffer holds, in megabytes. */
double bufferMegabytes (const juce::AudioBuffer<float>& buffer);

/** Loads a song into `processor` the way a finished job does, through the job's own installs:
    the instrumental, then the separated stems (which also renders the Guitar stem's Remove Bleed).
    Takes the buffers. */
void installSongAsJobDoes (ZarvelAudioProcessor& processor, juce::AudioBuffer<float>&& instrumental,
                           std::array<juce::AudioBuffer<float>, zvl::numStems>&& stems);

/** Makes known heap calls in each of the ways the code under test makes them (C allocator,
    JUCE's containers, operator new) and returns what the counter saw of them; see
    `expectedSelfTestCalls` for what it must see. */
HeapCalls countSelfTestCalls();
/** At least what `countSelfTestCalls` must count: a counter that sees less misses heap calls. */
HeapCalls expectedSelfTestCalls();

/** CPU time the calling thread has used, in seconds. Unlike wall time it leaves out the time the
    thread waited for a core on a busy machine, though not a stall of the virtual machine itself,
    which the guest counts as the running thread's time. */
double threadCpuSeconds();

/** Reports the mean, the 99.9th percentile and the largest of `seconds`, as shares of
    `budgetSeconds`, as the counters `prefix` + "fraction", "p999" and "worst". Sorts `seconds`. */
void reportShares (benchmark::State& state, std::vector<double>& seconds, double budgetSeconds, const std::string& prefix);

/** Measures an audio callback: `processor.processBlock` on stereo blocks of `blockSize` runs
    `warmUpBlocks` times untimed, then once per benchmark iteration. Reports, as shares of the time
    a block lasts at `sampleRate`, the mean call ("budget_fraction"), the 99.9th percentile
    ("budget_p999") and the worst call ("budget_worst"); the same of the calling thread's CPU time
    ("cpu_fraction", "cpu_p999", "cpu_worst"), which a busy machine does not inflate; and the heap
    calls per block after the warm-up ("allocs_per_block", "frees_per_block"). */
void measureProcessBlock (benchmark::State& state, juce::AudioProcessor& processor, int blockSize,
                          double sampleRate, int warmUpBlocks);
} // namespace vesk::bench
