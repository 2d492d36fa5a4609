#pragma once

#include <cstdint>

namespace zvl
{
/** Tests only. The long jobs that work a piece at a time look whether they were asked to stop
    before each piece, and when they go on, tell a watcher on their own thread which piece they
    start and how many there are. A test learns from it how far a job got, and can hold a job at a
    piece while it asks the job to stop: a job that heeds the request starts no piece after that
    one, which the job itself reports, with no clock to judge it. */
class PieceWatcher
{
public:
    enum class Job
    {
        decode,     ///< the decode of audio bytes (decodeAudio)
        conversion  ///< the sample-rate conversion of one channel (lagrangeRead)
    };

    virtual ~PieceWatcher() = default;
    virtual void beforePiece (Job job, std::int64_t piecesDone, std::int64_t piecesInAll) = 0;
};

/** Sets the watcher (null: none). Set or clear it only while no such job runs; it must outlive
    its setting. */
void watchPieces (PieceWatcher* watcher) noexcept;

/** What the jobs call as they start a piece: nothing but one atomic load while no one watches. */
void beforePiece (PieceWatcher::Job job, std::int64_t piecesDone, std::int64_t piecesInAll) noexcept;
} // namespace zvl
