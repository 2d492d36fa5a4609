#include "WorkerGroup.h"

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

    const auto started = juce::Thread::launch ([this, work = std::move (work)]
    {
        {
            const AbortScope scope (abort);
            work();
        }
        finishOne();
    });

    if (! started)
        finishOne();

    return started;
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
