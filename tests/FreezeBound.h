#pragma once

#include <engine/CheckedBuild.h>

namespace vesk::test
{
/** How long the message thread may stay away from its event loop before a test calls the window
    frozen. Tests judge what happened, not how fast: this lies far above any healthy run on a busy
    machine (and widens with a sanitizer's slowdown, zvl::checkedBuildSlowdown), so that it fails
    only for a freeze a user would see. How quickly the thread answers is the benchmarks' to
    measure. */
inline constexpr double freezeMs = 2000.0 * zvl::checkedBuildSlowdown;
} // namespace vesk::test
