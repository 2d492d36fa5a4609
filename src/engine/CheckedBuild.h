#pragma once

// Set by the build when it compiles everything with a sanitizer (see the top CMakeLists.txt).
#ifndef VESK_CPU_TIME_SCALE
 #define VESK_CPU_TIME_SCALE 1
#endif

namespace zvl
{
/** How many times the processor time of the same work this build costs against a release build:
    a sanitizer checks every memory access, and ThreadSanitizer every lock and atomic operation of
    every thread as well. Budgets measured in time for a fixed piece of work (a lock's hold, a
    freeze bound) stretch by it, so that a checked build judges the same work as a release build. */
inline constexpr double checkedBuildSlowdown = VESK_CPU_TIME_SCALE;
} // namespace zvl
