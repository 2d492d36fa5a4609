/*
 * Each thread keeps a pointer to its current abandon flag; a scope sets it and, on ending,
 * restores the previous one, so scopes nest.
 */
#include "RenderAbort.h"

namespace zvl
{
namespace
{
thread_local const std::atomic<bool>* abandonFlagOfThisThread = nullptr;
} // namespace

AbandonScope::AbandonScope (const std::atomic<bool>* flag) noexcept : previous (abandonFlagOfThisThread)
{
    abandonFlagOfThisThread = flag;
}

AbandonScope::~AbandonScope()
{
    abandonFlagOfThisThread = previous;
}

bool renderAbandoned() noexcept
{
    // No scope, or a null flag, means never abandoned.
    const auto* flag = abandonFlagOfThisThread;
    return flag != nullptr && flag->load (std::memory_order_relaxed);
}
} // namespace zvl
