#pragma once

// Proof that long work stops when asked, read from what the work reports (the pieces it starts),
// never from how long anything took.
#include <cloud/ServiceRequest.h>
#include <engine/PieceWatch.h>
#include <engine/RenderAbort.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace vesk::test
{
/** Counts the pieces each kind of job starts while it lives. Make it only while no such job runs. */
class PieceCount : private zvl::PieceWatcher
{
public:
    using Job = zvl::PieceWatcher::Job;

    PieceCount() { zvl::watchPieces (this); }
    ~PieceCount() override { zvl::watchPieces (nullptr); }

    int started (Job kind) const { return counts[kind == Job::decode ? 0 : 1].load(); }

private:
    void beforePiece (Job kind, std::int64_t, std::int64_t) override { ++counts[kind == Job::decode ? 0 : 1]; }

    std::array<std::atomic<int>, 2> counts {};
};

/** Holds the first job of one kind that starts a given piece, on its own thread, until that job
    is asked to stop (its thread's request switch for a decode, its abandon switch for a
    conversion), and counts the pieces of every kind started before the hold and after it. A job
    that heeds the request starts no piece after the held one. Watches from construction to
    destruction: make it only while no such job runs. */
class HoldAtPiece : private zvl::PieceWatcher
{
public:
    using Job = zvl::PieceWatcher::Job;

    HoldAtPiece (Job jobToHold, std::int64_t pieceToHoldAt, int askCapMs)
        : job (jobToHold), at (pieceToHoldAt), capMs (askCapMs)
    {
        zvl::watchPieces (this);
    }

    ~HoldAtPiece() override { zvl::watchPieces (nullptr); }

    /** True once the job is being held (or was). */
    bool reached() const { return held.load(); }
    /** Pieces the held job has in all. */
    std::int64_t piecesInAll() const { return inAll.load(); }
    /** Pieces of `kind` started before the hold, the held one not counted. */
    int startedBefore (Job kind) const { return before[index (kind)].load(); }
    /** Pieces of `kind` started once the held job went on. */
    int startedAfter (Job kind) const { return after[index (kind)].load(); }
    /** False when the hold ran out before anyone asked the held job to stop. */
    bool wasAskedToStop() const { return asked.load(); }

private:
    static size_t index (Job kind) { return kind == Job::decode ? 0 : 1; }

    void beforePiece (Job kind, std::int64_t piecesDone, std::int64_t piecesInAll) override
    {
        if (released.load())
        {
            ++after[index (kind)];
            return;
        }
        if (kind != job || piecesDone < at)
        {
            ++before[index (kind)];
            return;
        }

        inAll = piecesInAll;
        held = true;
        // Waits for the request itself; the cap only keeps a test whose quit never comes from
        // hanging, and such a test fails on wasAskedToStop.
        const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (capMs);
        while (! askedToStop (kind) && std::chrono::steady_clock::now() < giveUpAt)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        asked = askedToStop (kind);
        released = true;
    }

    static bool askedToStop (Job kind)
    {
        return kind == Job::decode ? zvl::requestsAborted() : zvl::renderAbandoned();
    }

    const Job job;
    const std::int64_t at;
    const int capMs;
    std::atomic<bool> held { false }, released { false }, asked { false };
    std::atomic<std::int64_t> inAll { 0 };
    std::array<std::atomic<int>, 2> before {}, after {};
};
} // namespace vesk::test
