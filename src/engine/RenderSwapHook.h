#pragma once

#include <functional>

namespace zvl
{
/** Tests only: when set, every stem render calls it on its rendering thread with the
    stem's number once the render is finished, just before swapping it in, so that a test can hold
    a render there and see what the stem plays meanwhile. Set or clear it only while no render
    runs. */
void setBeforeRenderSwap (std::function<void (int stem)> hook);
} // namespace zvl
