/*
 * Runs the benchmarks inside the framework's GUI environment. It first checks that the allocation
 * counter sees the heap calls it should, and exits with 1 before any benchmark if it does not.
 */
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    // Initialize takes out the flags it knows; any argument left over is reported and ends the
    // run.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // An allocation counter that misses heap calls would report a clean audio callback falsely.
    const auto seen = vesk::bench::countSelfTestCalls();
    const auto expected = vesk::bench::expectedSelfTestCalls();
    if (seen.allocations < expected.allocations || seen.releases < expected.releases)
    {
        std::cerr << "The allocation counter saw " << seen.allocations << " allocations and " << seen.releases
                  << " releases of at least " << expected.allocations << " and " << expected.releases << ".\n";
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
