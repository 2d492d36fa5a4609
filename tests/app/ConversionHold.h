#pragma once

#include "TestSupport.h"

#include <engine/PieceWatch.h>
#include <engine/RenderAbort.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace vesk::test
{
inline bool onConversionThread()
{
    char name[16] {};
    pthread_getname_np (pthread_self(), name, sizeof (name));
    return std::strcmp (name, "VESKRateChange") == 0;
}

/** Holds the background conversion at its `holdAt`-th piece until the test lets it go or the
    conversion is asked to stop, and counts what that conversion starts after being asked. */
struct ConversionHold : zvl::PieceWatcher
{
    explicit ConversionHold (int piece) : holdAt (piece) { zvl::watchPieces (this); }
    ~ConversionHold() override
    {
        release();
        zvl::watchPieces (nullptr);
    }

    void beforePiece (Job job, std::int64_t, std::int64_t) override
    {
        if (job != Job::conversion || ! onConversionThread())
            return;

        std::unique_lock<std::mutex> lock (mutex);
        if (std::this_thread::get_id() == stoppedThread)
            ++startedAfterStop;
        if (++started != holdAt)
            return;

        holding = true;
        changed.notify_all();
        // Polls the conversion's own stop switch, which only the conversion's thread can read.
        while (! letGo && ! zvl::renderAbandoned())
            changed.wait_for (lock, std::chrono::milliseconds (1));
        if (zvl::renderAbandoned())
            stoppedThread = std::this_thread::get_id();
        holding = false;
    }

    bool waitUntilHolding()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (vesk::test::waitCapMs (60000)), [this] { return holding; });
    }

    void release()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        letGo = true;
        changed.notify_all();
    }

    int piecesStartedAfterStop()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return startedAfterStop;
    }

    bool conversionWasStopped()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return stoppedThread != std::thread::id();
    }

    const int holdAt;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool holding = false;
    bool letGo = false;
    std::thread::id stoppedThread;
    int startedAfterStop = 0;
};

} // namespace vesk::test
