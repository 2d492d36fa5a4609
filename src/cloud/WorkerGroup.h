#pragma once

#include "ServiceRequest.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zvl
{
/** Short-lived detached workers (one request, one scan) that their owner stops and waits for
    before it is destroyed, so that no worker outlives the members it uses. Each worker runs under
    the group's request switch, so stopping the group cuts its sleeps and requests short. */
class WorkerGroup
{
public:
    WorkerGroup() = default;
    ~WorkerGroup();

    /** Runs `work` on a new thread; false when the group is stopping or no thread could start. */
    bool launch (std::function<void()> work);

    /** Refuses new workers from now on, aborts the running ones' requests and sleeps and waits up
        to `timeoutMs` (-1: no limit) for them to end. True when none runs any more. */
    bool stopAll (int timeoutMs);

    int running() const;

    /** True once `stopAll` was called: long-running workers check it and end early. */
    bool isStopping() const noexcept { return stopping.load(); }
    /** The flag behind isStopping, for work that is handed a flag to watch. */
    const std::atomic<bool>& stopFlag() const noexcept { return stopping; }

private:
    void finishOne();

    RequestAbort abort;
    // A plain mutex and condition: the last worker notifies while it still holds the mutex, so a
    // waiting owner cannot wake (and destroy the group) before that worker has let go of it.
    mutable std::mutex lock;
    std::condition_variable allDone;
    int count = 0;
    std::atomic<bool> stopping { false };

    JUCE_DECLARE_NON_COPYABLE (WorkerGroup)
};
} // namespace zvl
