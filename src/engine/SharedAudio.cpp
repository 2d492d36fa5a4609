#include "SharedAudio.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>

namespace zvl
{
std::atomic<bool> SharedAudio::measuring { false };
std::array<SharedAudio::Measured, SharedAudio::numHoldKinds> SharedAudio::measured;
std::atomic<SharedAudio::HoldWatcher> SharedAudio::holdWatcher { nullptr };

/** Storage an installer swapped out while a reader still had it pinned. */
struct SharedAudio::Retired
{
    juce::AudioBuffer<float> buffer;
    const float* key = nullptr;
    Retired* next = nullptr;
};

namespace
{
/** Storage is known by where its first channel's samples live: unique while it is allocated,
    and a pin keeps it allocated. Nothing without samples needs pinning. */
const float* storageKey (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0 ? buffer.getReadPointer (0) : nullptr;
}

/** A clock's time in nanoseconds: the thread's processor time, or the time of day. System calls
    made only while holds are measured. */
juce::int64 clockNs (clockid_t clock) noexcept
{
    timespec now {};
    clock_gettime (clock, &now);
    return (juce::int64) now.tv_sec * 1000000000 + now.tv_nsec;
}
} // namespace

SharedAudio::SharedAudio (juce::SpinLock& lock) : audioLock (lock) {}

SharedAudio::~SharedAudio()
{
    // Every reader has gone by now (the owner stops its threads first), so nothing is pinned.
    jassert (pins == nullptr);
    freeAll (std::exchange (retired, nullptr));
}

//==================================================================================================
const char* SharedAudio::holdKindName (HoldKind kind)
{
    switch (kind)
    {
        case HoldKind::pin:        return "pin";
        case HoldKind::renderSwap: return "render_swap";
        case HoldKind::replace:    return "replace";
        case HoldKind::notes:      return "notes";
        case HoldKind::exportPin:  return "export";
        case HoldKind::instrument: return "instrument";
        case HoldKind::newSong:    return "new_song";
        case HoldKind::newProject: return "new_project";
        case HoldKind::prepare:    return "prepare";
        case HoldKind::unnamed:    break;
    }
    return "unnamed";
}

SharedAudio::Hold::Hold (SharedAudio& shared, HoldKind holdKind) : lock (shared.audioLock), kind (holdKind)
{
    lock.enter();
    if (measuring.load (std::memory_order_relaxed))
    {
        if (auto* watcher = holdWatcher.load())
            watcher (kind, true);
        startCpuNs = clockNs (CLOCK_THREAD_CPUTIME_ID);
        startNs = clockNs (CLOCK_MONOTONIC);
    }
}

SharedAudio::Hold::~Hold()
{
    if (startNs == 0)
    {
        lock.exit();
        return;
    }

    const auto held = clockNs (CLOCK_MONOTONIC) - startNs;
    const auto ran = clockNs (CLOCK_THREAD_CPUTIME_ID) - startCpuNs;
    if (auto* watcher = holdWatcher.load())
        watcher (kind, false);
    lock.exit();

    auto& figures = measured[(size_t) kind];
    const juce::SpinLock::ScopedLockType measuredLock (figures.lock);
    ++figures.holds;
    if (held > figures.longestNs)
    {
        figures.longestNs = held;
        figures.cpuNsOfLongest = ran;
    }
    figures.mostCpuNs = std::max (figures.mostCpuNs, ran);
}

void SharedAudio::measureHolds (bool on)
{
    if (on)
    {
        for (auto& figures : measured)
        {
            const juce::SpinLock::ScopedLockType measuredLock (figures.lock);
            figures.holds = 0;
            figures.longestNs = 0;
            figures.cpuNsOfLongest = 0;
            figures.mostCpuNs = 0;
        }
    }
    measuring = on;
}

void SharedAudio::watchHolds (HoldWatcher watcher)
{
    holdWatcher = watcher;
}

SharedAudio::HoldFigures SharedAudio::measuredHolds (HoldKind kind)
{
    auto& figures = measured[(size_t) kind];
    const juce::SpinLock::ScopedLockType measuredLock (figures.lock);
    constexpr double nsPerMs = 1.0e6;
    return { figures.holds, (double) figures.longestNs / nsPerMs, (double) figures.cpuNsOfLongest / nsPerMs,
             (double) figures.mostCpuNs / nsPerMs };
}

double SharedAudio::longestHoldMs()
{
    double longest = 0.0;
    for (int kind = 0; kind < numHoldKinds; ++kind)
        longest = std::max (longest, measuredHolds ((HoldKind) kind).longestMs);
    return longest;
}

//==================================================================================================
void SharedAudio::pin (Pin& pin, const juce::AudioBuffer<float>& buffer)
{
    // Releasing may free retired storage, which must not happen under the hold: a pin is
    // released by its owner, outside the hold, before it is used again.
    jassert (pin.owner == nullptr);

    const auto key = storageKey (buffer);
    if (key == nullptr)
        return;

    // A buffer that refers to the samples: up to 31 channels its pointer table lives inside it.
    pin.view.setDataToReferTo (const_cast<float* const*> (buffer.getArrayOfReadPointers()),
                               buffer.getNumChannels(), buffer.getNumSamples());
    pin.key = key;
    pin.owner = this;

    const juce::SpinLock::ScopedLockType lists (listLock);
    pin.previous = nullptr;
    pin.next = pins;
    if (pins != nullptr)
        pins->previous = &pin;
    pins = &pin;
}

void SharedAudio::Pin::release()
{
    if (owner != nullptr)
        owner->unpin (*this);
    view = juce::AudioBuffer<float>(); // the view owns nothing, so this neither frees nor allocates
}

void SharedAudio::unpin (Pin& pin)
{
    Retired* freed = nullptr;
    {
        const juce::SpinLock::ScopedLockType lists (listLock);
        if (pin.previous != nullptr)
            pin.previous->next = pin.next;
        else
            pins = pin.next;
        if (pin.next != nullptr)
            pin.next->previous = pin.previous;

        if (! isPinnedLocked (pin.key))
        {
            // The last pin of this storage: what was retired under it goes with it.
            for (Retired** link = &retired; *link != nullptr;)
            {
                if ((*link)->key == pin.key)
                {
                    auto* node = *link;
                    *link = node->next;
                    node->next = freed;
                    freed = node;
                }
                else
                    link = &(*link)->next;
            }
        }
    }

    pin.owner = nullptr;
    pin.key = nullptr;
    pin.next = pin.previous = nullptr;
    freeAll (freed);
}

void SharedAudio::retire (juce::AudioBuffer<float>& old)
{
    // Made before the list lock is taken, so that nothing is allocated under it.
    auto node = std::make_unique<Retired>();
    std::swap (node->buffer, old);
    ++installs; // installing into an empty place is an install too
    node->key = storageKey (node->buffer);
    if (node->key == nullptr)
        return;

    {
        const juce::SpinLock::ScopedLockType lists (listLock);
        if (isPinnedLocked (node->key))
        {
            node->next = retired;
            retired = node.release();
        }
    }
    // Not pinned: `node` frees the storage here, on the installer's thread.
}

bool SharedAudio::isPinnedLocked (const float* key) const
{
    for (auto* p = pins; p != nullptr; p = p->next)
        if (p->key == key)
            return true;
    return false;
}

void SharedAudio::freeAll (Retired* list)
{
    while (list != nullptr)
        delete std::exchange (list, list->next);
}
} // namespace zvl
