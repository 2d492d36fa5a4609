#include "WorkerGroup.h"

#include <system_error>
#include <thread>

namespace zvl
{
WorkerGroup::~WorkerGroup()
{
    stopAll (-1);
}

bool WorkerGroup::launch (std::function<void()> work)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (stopping)
            return false;

        ++count;
    }

    // A thread of our own rather than the framework's Thread::launch: that one starts a thread
    // object which deletes itself when its work ends while the starter still holds a lock inside
    // it, so a worker that ended at once freed that lock before the starter had let go of it.
    try
    {
        std::thread ([this, work = std::move (work)]() mutable
        {
            {
                const AbortScope scope (abort);
                work();
                // What the work captured goes before the owner may be told that nothing runs.
                work = nullptr;
            }
            finishOne();
        }).detach();
    }
    catch (const std::system_error&)
    {
        finishOne();
        return false;
    }

    return true;
}

void WorkerGroup::finishOne()
{
    const std::lock_guard<std::mutex> guard (lock);
    --count;
    allDone.notify_all();
}

bool WorkerGroup::stopAll (int timeoutMs)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    abort.abort();


    std::unique_lock<std::mutex> guard (lock);
    const auto none = [this] { return count == 0; };

    if (timeoutMs < 0)
    {
        allDone.wait (guard, none);
        return true;
    }

    return allDone.wait_for (guard, std::chrono::milliseconds (timeoutMs), none);
}

int WorkerGroup::running() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return count;
}
} // namespace zvl
