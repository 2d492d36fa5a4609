#pragma once

#include <atomic>

namespace zvl
{
/** While alive, the renders on the constructing thread can be abandoned through `flag` (null: they
    cannot). Long stages ask `renderAbandoned` between blocks, so an abandoned render ends within
    a block instead of a whole stage; what it leaves behind is then thrown away by its caller. */
class AbandonScope
{
public:
    explicit AbandonScope (const std::atomic<bool>* flag) noexcept;
    ~AbandonScope();

    AbandonScope (const AbandonScope&) = delete;
    AbandonScope& operator= (const AbandonScope&) = delete;

private:
    const std::atomic<bool>* previous;
};

/** True when the render running on this thread has been abandoned. Cheap: a thread-local read
    and, inside a scope, one relaxed atomic load. */
bool renderAbandoned() noexcept;
} // namespace zvl
