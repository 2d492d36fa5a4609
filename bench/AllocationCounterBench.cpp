#include "BenchSupport.h"

#include <benchmark/benchmark.h>

// The allocation counter checks itself: the audio-callback cases report zero heap calls only if
// the counter would have seen them.
namespace
{
void allocationCounterSelfTest (benchmark::State& state)
{
    vesk::bench::HeapCalls seen;
    for (auto _ : state)
        seen = vesk::bench::countSelfTestCalls();

    const auto expected = vesk::bench::expectedSelfTestCalls();
    state.counters["allocations_seen"] = (double) seen.allocations;
    state.counters["releases_seen"] = (double) seen.releases;
    if (seen.allocations < expected.allocations || seen.releases < expected.releases)
        state.SkipWithError ("the allocation counter misses heap calls");
}
} // namespace

BENCHMARK (allocationCounterSelfTest)->Iterations (1);
