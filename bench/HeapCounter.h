#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // A sanitizer brings its own allocator, which must stay in charge: only operator new is counted.
 #define VESK_COUNT_C_HEAP 0
#else
 #define VESK_COUNT_C_HEAP 1
#endif

namespace vesk::bench
{
/** Counts the heap calls of one thread: a binary linking HeapCounter.cpp replaces malloc, calloc,
    realloc, the aligned allocators and free, and operator new and delete go through them (under a
    sanitizer, which keeps its own allocator, only operator new and delete are counted). Starts
    counting on the calling thread, from zero; other threads' calls are never counted with them. */
void startCountingAllocations();

struct HeapCalls
{
    /** malloc, calloc, realloc, aligned allocations and operator new. */
    long allocations = 0;
    /** free and operator delete of a non-null pointer. */
    long releases = 0;
};

/** Stops counting and returns the heap calls the calling thread made since the start. */
HeapCalls stopCountingAllocations();

/** Every heap call the calling thread has made so far; the difference of two readings is what it
    made between them. Allocates nothing, so it may be read anywhere, inside a hold of a lock too. */
HeapCalls heapCallsOfThisThread() noexcept;
} // namespace vesk::bench
