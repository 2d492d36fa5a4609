#pragma once

#include <atomic>

namespace zvl
{
/** A jump of the play position asked for by the message thread and taken over by the audio
    callback at the start of its next block. The callback reads the position when a block starts
    and writes the next one when it ends, so a position stored in between would be overwritten;
    a request waits here until a block begins and is never lost that way. Lock-free on both sides. */
class SeekRequest
{
public:
    static constexpr int none = -1;

    /** Message thread: asks for `position` (0 or more); a later request replaces an earlier one. */
    void post (int position) noexcept { pending.store (position, std::memory_order_release); }

    /** Audio thread: the position asked for since the last call, or `none`. */
    int take() noexcept { return pending.exchange (none, std::memory_order_acq_rel); }

private:
    std::atomic<int> pending { none };
};
} // namespace zvl
