#pragma once

#include "HeapCounter.h"

#include <engine/SharedAudio.h>

namespace vesk::bench
{
/** While one lives, every hold of the audio lock is measured (`zvl::SharedAudio::measureHolds`) and
    watched: the heap calls its holder makes inside it are counted by kind of hold, on whichever
    thread holds it, and so are the holds taken on a thread marked as the audio callback's (which
    only ever tries the lock, so there must be none). One at a time; needs the heap counter. */
class HoldWatch
{
public:
    HoldWatch();
    ~HoldWatch();

    /** Heap calls (allocations and frees) made inside holds of `kind`, or of every kind. */
    static HeapCalls heapCallsInside (zvl::SharedAudio::HoldKind kind);
    static HeapCalls heapCallsInside();

    /** Marks the calling thread as the audio callback's, for as long as it runs. */
    static void markCallbackThread();
    /** Holds taken by a thread marked as the callback's. */
    static long holdsOnCallbackThread();

    HoldWatch (const HoldWatch&) = delete;
    HoldWatch& operator= (const HoldWatch&) = delete;
};
} // namespace vesk::bench
