#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zvl
{
/** Makes a file on a worker (a render to drag or export): it is given the worker's stopping flag
    and should give up soon once that is set. When it makes no file although there was something
    to make, it puts why in `whyNone` ("the disk is full"); with nothing to make it leaves that
    empty. */
using RenderToFile = std::function<juce::File (const std::atomic<bool>& stopping, juce::String& whyNone)>;

/** One background thread that runs its owner's long jobs (renders, copies) in the order they
    were posted, so that the message thread only posts and later takes the results. The thread
    starts with the first job. Stopping never kills it: queued jobs are dropped, the running one
    is told through its `stopping` flag (it checks the flag between its steps), and the owner
    waits until it has returned. */
class RenderWorker
{
public:
    using Job = std::function<void (const std::atomic<bool>& stopping)>;

    RenderWorker() = default;
    /** Stops and waits (see stopAndWait). */
    ~RenderWorker();

    /** Queues `job`; ignored once the worker is stopping. */
    void post (Job job);

    /** Drops the queued jobs, signals the running one and waits for it to return. Later posts
        are ignored. */
    void stopAndWait();

    /** True while a job runs or waits. */
    bool busy() const;

private:
    void run();

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool running = false;
    std::atomic<bool> stopping { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (RenderWorker)
};
} // namespace zvl
