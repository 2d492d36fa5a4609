#pragma once

namespace vesk::test
{
/** Child processes this test process has started so far, by any of fork, vfork, posix_spawn,
    posix_spawnp, system or popen called from our code or the framework's (the test binary is
    linked with --wrap for each, see tests/CMakeLists.txt). A test reads it before and after an
    action to see whether the action started one. */
int childProcessesStarted();
} // namespace vesk::test
