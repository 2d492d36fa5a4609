#pragma once

namespace zvl
{
/** Hands the free pages of every heap arena back to the system. Renders, exports and jobs free
    hundreds of megabytes in pieces the C heap would otherwise keep for later, so the process would
    stay as large as its busiest moment. It walks the whole heap, which takes milliseconds on a
    large one: workers only, never the audio thread; on the message thread it does nothing. */
void returnFreedMemory();

/** Calls `returnFreedMemory` when it goes out of scope: declared first in a function, it runs
    after every buffer the function made has been freed, on every way out. */
struct ReturnFreedMemoryOnExit
{
    ReturnFreedMemoryOnExit() = default;
    ~ReturnFreedMemoryOnExit() { returnFreedMemory(); }
    ReturnFreedMemoryOnExit (const ReturnFreedMemoryOnExit&) = delete;
    ReturnFreedMemoryOnExit& operator= (const ReturnFreedMemoryOnExit&) = delete;
};
} // namespace zvl
