#pragma once

#include "StemState.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zvl
{
/** Runs the offline renders of the stems on one background thread, so that an edit on the
    message thread only asks for a render and returns.

    Requests coalesce: however many arrive for a stem while it waits or renders, it is rendered
    once more, and that render reads the settings as they are when it starts. A request for the
    stem that is rendering also abandons that render, whose settings are out of date anyway.

    The queue knows nothing of what a render does: it is given a function that renders one stem
    and checks the abort flag it is handed between stages, returning early when it is set. */
class StemRenderQueue
{
public:
    /** Renders stem `stem`; gives up (installing nothing) soon after `abort` becomes true. */
    using RenderFunction = std::function<void (int stem, const std::atomic<bool>& abort)>;

    explicit StemRenderQueue (RenderFunction render);
    /** Abandons everything and waits for the thread. */
    ~StemRenderQueue();

    /** Asks for one more render of `stem` (0 to 5; others are ignored). Returns at once; starts
        the thread on first use. Refused after `shutdown`. */
    void request (int stem);

    /** True while a render of `stem` is waiting or running. */
    bool isRendering (int stem) const;

    /** Drops the waiting render of `stem` and abandons the running one; does not wait. */
    void abandon (int stem);

    /** Drops every waiting render and abandons the running one; does not wait. */
    void abandonAll();

    /** Blocks until nothing waits or runs, or `timeoutMs` passes (-1: no limit); true when idle. */
    bool waitUntilIdle (int timeoutMs) const;

    /** Refuses new requests, abandons everything and waits for the thread to end. The render
        function is never called again once this returns. */
    void shutdown();

private:
    void run();

    RenderFunction render;

    mutable std::mutex lock;
    mutable std::condition_variable wake;
    mutable std::condition_variable idle;
    std::array<bool, numStems> waiting {};   // lock
    int running = -1;                        // lock
    bool stopping = false;                   // lock
    std::atomic<bool> abortRunning { false };
    std::thread thread;                      // started and joined under lock's owner rules, see request/shutdown

    JUCE_DECLARE_NON_COPYABLE (StemRenderQueue)
};
} // namespace zvl
