// Counts every child process the test binary starts. The linker sends each call of these
// functions in our objects and the framework's to the __wrap_ one here, which counts and passes
// it on to the C library (__real_).
#include "ChildProcessCounter.h"

#include <atomic>
#include <cstdio>
#include <spawn.h>
#include <unistd.h>

namespace
{
std::atomic<int> started { 0 };
}

extern "C"
{
pid_t __real_fork();
int __real_posix_spawn (pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                        char* const[], char* const[]);
int __real_posix_spawnp (pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                         char* const[], char* const[]);
int __real_system (const char*);
FILE* __real_popen (const char*, const char*);

pid_t __wrap_fork()
{
    started.fetch_add (1);
    return __real_fork();
}

// A vfork child borrows its parent's stack frame, which a wrapper's return would tear down under
// it: the counted call becomes a fork, which every correct vfork caller also works with.
pid_t __wrap_vfork()
{
    started.fetch_add (1);
    return __real_fork();
}

int __wrap_posix_spawn (pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    started.fetch_add (1);
    return __real_posix_spawn (pid, path, actions, attributes, argv, envp);
}

int __wrap_posix_spawnp (pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                         const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    started.fetch_add (1);
    return __real_posix_spawnp (pid, file, actions, attributes, argv, envp);
}

int __wrap_system (const char* command)
{
    started.fetch_add (1);
    return __real_system (command);
}

FILE* __wrap_popen (const char* command, const char* mode)
{
    started.fetch_add (1);
    return __real_popen (command, mode);
}
}

namespace vesk::test
{
int childProcessesStarted()
{
    return started.load();
}
} // namespace vesk::test
