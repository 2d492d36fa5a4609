/*
 * Runs stem renders one at a time on a single worker thread, started by the first request.
 * `request` marks a stem as waiting, and if that stem is the one rendering it also raises the
 * abort flag. `run` takes waiting stems in round-robin order, renders with the lock released and
 * signals `idle` after each render. `shutdown` stops new requests, raises the abort flag and joins
 * the thread. Every member is guarded by `lock` except `abortRunning`, which is atomic so the
 * render can poll it without the lock.
 */
#include "StemRenderQueue.h"

#include <chrono>

namespace zvl
{
StemRenderQueue::StemRenderQueue (RenderFunction renderFunction) : render (std::move (renderFunction)) {}

StemRenderQueue::~StemRenderQueue()
{
    shutdown();
}

void StemRenderQueue::request (int stem)
{
    if (! juce::isPositiveAndBelow (stem, numStems))
        return;

    const std::lock_guard<std::mutex> guard (lock);
    if (stopping)
        return;

    waiting[(size_t) stem] = true;
    // The waiting flag set above makes `run` render this stem again with the current settings once
    // the abandoned render returns.
    if (running == stem)
        abortRunning = true;

    // The thread is only created here, under the lock and never after `stopping`, so `shutdown`
    // joins a thread that can no longer change.
    if (! thread.joinable())
        thread = std::thread ([this] { run(); });
    wake.notify_one();
}

bool StemRenderQueue::isRendering (int stem) const
{
    if (! juce::isPositiveAndBelow (stem, numStems))
        return false;

    const std::lock_guard<std::mutex> guard (lock);
    return waiting[(size_t) stem] || running == stem;
}

void StemRenderQueue::abandon (int stem)
{
    if (! juce::isPositiveAndBelow (stem, numStems))
        return;

    const std::lock_guard<std::mutex> guard (lock);
    waiting[(size_t) stem] = false;
    if (running == stem)
        abortRunning = true;
    idle.notify_all();
}

void StemRenderQueue::abandonAll()
{
    const std::lock_guard<std::mutex> guard (lock);
    waiting.fill (false);
    if (running >= 0)
        abortRunning = true;
    idle.notify_all();
}

bool StemRenderQueue::waitUntilIdle (int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (lock);
    const auto isIdle = [this]
    {
        if (running >= 0)
            return false;
        for (bool w : waiting)
            if (w)
                return false;
        return true;
    };

    if (timeoutMs < 0)
    {
        idle.wait (guard, isIdle);
        return true;
    }
    return idle.wait_for (guard, std::chrono::milliseconds (timeoutMs), isIdle);
}

void StemRenderQueue::shutdown()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        waiting.fill (false);
        abortRunning = true;
        wake.notify_all();
    }
    // No request starts a thread once `stopping` is set, so `thread` no longer changes.
    if (thread.joinable())
        thread.join();
}

void StemRenderQueue::run()
{
    // Stems are served in turn from the one after the last rendered, so a stem edited over and
    // over cannot keep the others waiting.
    int next = 0;
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        int stem = -1;
        // The scan starts at `next`, so with `next` at 4 the order is 4, 5, 0, 1, 2, 3.
        wake.wait (guard, [&]
        {
            if (stopping)
                return true;
            for (int i = 0; i < numStems; ++i)
                if (waiting[(size_t) ((next + i) % numStems)])
                {
                    stem = (next + i) % numStems;
                    return true;
                }
            return false;
        });

        if (stopping)
            break;

        // The flag is cleared before unlocking, so a request that arrives during this render sets
        // it again and causes exactly one more render.
        waiting[(size_t) stem] = false;
        running = stem;
        // This drops an abort that was raised for an earlier render.
        abortRunning = false;
        next = (stem + 1) % numStems;

        // The lock is released so that `request`, `abandon` and `isRendering` never wait for a
        // render to finish.
        guard.unlock();
        try
        {
            render (stem, abortRunning);
        }
        catch (...)
        {
            // A render that cannot finish (out of memory) leaves the stem playing what it had.
        }
        guard.lock();

        running = -1;
        idle.notify_all();
    }

    running = -1;
    idle.notify_all();
}
} // namespace zvl
