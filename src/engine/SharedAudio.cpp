#include "SharedAudio.h"

#include <memory>
#include <utility>

namespace zvl
{
std::atomic<bool> SharedAudio::measuring { false };
std::atomic<juce::int64> SharedAudio::longestHoldTicks { 0 };
std::atomic<void (*) (bool)> SharedAudio::holdWatcher { nullptr };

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
} // namespace

SharedAudio::SharedAudio (juce::SpinLock& lock) : audioLock (lock) {}

SharedAudio::~SharedAudio()
{
    // Every reader has gone by now (the owner stops its threads first), so nothing is pinned.
    jassert (pins == nullptr);
    freeAll (std::exchange (retired, nullptr));
}

//==================================================================================================
SharedAudio::Hold::Hold (SharedAudio& shared) : lock (shared.audioLock)
{
    lock.enter();
    if (measuring.load (std::memory_order_relaxed))
    {
        startTicks = juce::Time::getHighResolutionTicks();
        if (auto* watcher = holdWatcher.load())
            watcher (true);
    }
}

SharedAudio::Hold::~Hold()
{
    if (startTicks != 0)
    {
        if (auto* watcher = holdWatcher.load())
            watcher (false);
        const auto held = juce::Time::getHighResolutionTicks() - startTicks;
        lock.exit();
        auto longest = longestHoldTicks.load (std::memory_order_relaxed);
        while (held > longest && ! longestHoldTicks.compare_exchange_weak (longest, held, std::memory_order_relaxed))
        {
        }
        return;
    }
    lock.exit();
}

void SharedAudio::measureHolds (bool on)
{
    if (on)
        longestHoldTicks = 0;
    measuring = on;
}

void SharedAudio::watchHolds (void (*watcher) (bool holding))
{
    holdWatcher = watcher;
}

double SharedAudio::longestHoldMs()
{
    return juce::Time::highResolutionTicksToSeconds (longestHoldTicks.load()) * 1000.0;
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
