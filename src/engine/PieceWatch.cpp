/*
 * Passes each piece report to the one watcher set by watchPieces, if any.
 */
#include "PieceWatch.h"

#include <atomic>

namespace zvl
{
namespace
{
std::atomic<PieceWatcher*> watcherOfPieces { nullptr };
} // namespace

void watchPieces (PieceWatcher* watcher) noexcept
{
    watcherOfPieces.store (watcher, std::memory_order_release);
}

void beforePiece (PieceWatcher::Job job, std::int64_t piecesDone, std::int64_t piecesInAll) noexcept
{
    // Acquire pairs with the release store in watchPieces, so the watcher is seen fully built.
    if (auto* watcher = watcherOfPieces.load (std::memory_order_acquire))
        watcher->beforePiece (job, piecesDone, piecesInAll);
}
} // namespace zvl
