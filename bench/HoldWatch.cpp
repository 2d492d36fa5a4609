/*
 * Counts the heap calls made inside each hold of the audio lock, and the holds taken on a thread
 * marked as the callback's. While a HoldWatch lives, SharedAudio calls `watch` at each hold's
 * start and end. The start records the holder thread's heap counts, and the end adds the
 * difference to that kind's atomic totals.
 */
#include "HoldWatch.h"

#include <array>
#include <atomic>

namespace vesk::bench
{
namespace
{
using Kind = zvl::SharedAudio::HoldKind;

struct Counted
{
    std::atomic<long> allocations { 0 };
    std::atomic<long> releases { 0 };
};

std::array<Counted, zvl::SharedAudio::numHoldKinds> insideHolds;
std::atomic<long> callbackHolds { 0 };
// Read inside holds: thread-local storage of the executable, which never allocates.
thread_local bool onCallbackThread = false;
// Per thread, so holds on different threads keep separate start readings.
thread_local HeapCalls atHoldStart;

void watch (Kind kind, bool holding)
{
    if (holding)
    {
        if (onCallbackThread)
            ++callbackHolds;
        atHoldStart = heapCallsOfThisThread();
        return;
    }
    // At release: with 10 allocations at start and 13 now, 3 are added.
    const auto now = heapCallsOfThisThread();
    auto& counted = insideHolds[(size_t) kind];
    counted.allocations += now.allocations - atHoldStart.allocations;
    counted.releases += now.releases - atHoldStart.releases;
}
} // namespace

HoldWatch::HoldWatch()
{
    // Totals are reset before `watch` is registered, so no earlier watch's counts carry over.
    for (auto& counted : insideHolds)
    {
        counted.allocations = 0;
        counted.releases = 0;
    }
    callbackHolds = 0;
    zvl::SharedAudio::watchHolds (watch);
    zvl::SharedAudio::measureHolds (true);
}

HoldWatch::~HoldWatch()
{
    // Undoes the constructor in reverse order.
    zvl::SharedAudio::measureHolds (false);
    zvl::SharedAudio::watchHolds (nullptr);
}

HeapCalls HoldWatch::heapCallsInside (Kind kind)
{
    const auto& counted = insideHolds[(size_t) kind];
    return { counted.allocations.load(), counted.releases.load() };
}

HeapCalls HoldWatch::heapCallsInside()
{
    HeapCalls all;
    for (int kind = 0; kind < zvl::SharedAudio::numHoldKinds; ++kind)
    {
        const auto some = heapCallsInside ((Kind) kind);
        all.allocations += some.allocations;
        all.releases += some.releases;
    }
    return all;
}

void HoldWatch::markCallbackThread()
{
    onCallbackThread = true;
}

long HoldWatch::holdsOnCallbackThread()
{
    return callbackHolds.load();
}
} // namespace vesk::bench
