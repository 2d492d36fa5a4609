/*
 * Runs posted jobs one at a time on a thread started by the first post. post queues under the
 * mutex and wakes run, which pops a job and runs it outside the lock with the shared stopping
 * flag. stopAndWait sets that flag, empties the queue and joins.
 */
#include "RenderWorker.h"

namespace zvl
{
RenderWorker::~RenderWorker()
{
    stopAndWait();
}

void RenderWorker::post (Job job)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (stopping.load() || job == nullptr)
        return;
    queue.push_back (std::move (job));
    if (! thread.joinable())
        thread = std::thread ([this] { run(); });
    wake.notify_one();
}

void RenderWorker::stopAndWait()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        queue.clear();
        wake.notify_one();
    }
    // The join is skipped when the worker calls this on itself, since a thread cannot join itself.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

bool RenderWorker::busy() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return running || ! queue.empty();
}

void RenderWorker::run()
{
    juce::Thread::setCurrentThreadName ("VESK render");
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return stopping.load() || ! queue.empty(); });
            if (stopping.load())
                return;
            job = std::move (queue.front());
            queue.pop_front();
            running = true;
        }
        job (stopping);
        const std::lock_guard<std::mutex> guard (lock);
        running = false;
    }
}
} // namespace zvl
