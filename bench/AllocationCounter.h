#pragma once

/** Counts the heap allocations of one thread: every allocation of the benchmark binary goes
    through the counting operator new (AllocationCounter.cpp). */
namespace vesk::bench
{
/** Starts counting on the calling thread, from zero. */
void startCountingAllocations();

/** Stops counting and returns how many allocations the calling thread made since the start. */
long stopCountingAllocations();
} // namespace vesk::bench
