#include "HeapCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// Every heap call of the binary is counted here, so a benchmark can see the ones the
// audio callback makes. The C allocator itself is replaced (JUCE's containers and HeapBlock call
// malloc, realloc and free directly, bypassing operator new), and operator new goes through it.
// Each thread's calls are counted apart from every other's.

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
// Each thread counts its own heap calls, all the time, so that counts taken on two threads at once
// (the callback's, and a holder's inside a hold) never mix, and a count inside a count works.
// Initial-exec thread-local storage in the executable: reaching it never allocates.
thread_local long allocationsOfThisThread = 0;
thread_local long releasesOfThisThread = 0;
thread_local vesk::bench::HeapCalls countedFrom;

inline void countAllocation() noexcept
{
    ++allocationsOfThisThread;
}

inline void countRelease (void* p) noexcept
{
    if (p != nullptr)
        ++releasesOfThisThread;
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
HeapCalls heapCallsOfThisThread() noexcept
{
    return { allocationsOfThisThread, releasesOfThisThread };
}

void startCountingAllocations()
{
    countedFrom = heapCallsOfThisThread();
}

HeapCalls stopCountingAllocations()
{
    const auto now = heapCallsOfThisThread();
    return { now.allocations - countedFrom.allocations, now.releases - countedFrom.releases };
}
} // namespace vesk::bench
