#include "JackProbe.h"

#include <engine/CheckedBuild.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zvl
{
namespace
{
/** A second or two, as long as a user waits for a window without wondering. */
constexpr double probeLimitMs = 2000.0;
/** How often the wait looks whether the probe has ended: small beside the limit, large enough to
    leave the processor to the probe. */
constexpr long lookIntervalNs = 2'000'000;

/** The probe's exit statuses (src/app/JackProbeTool.c). */
constexpr int exitAnswered = 0, exitNoServer = 1, exitNoLibrary = 2, exitUnusableLibrary = 3;

JackAnswer fromStatus (int status)
{
    // Dying inside the library is no answer, and this process would die the same way.
    if (WIFSIGNALED (status))
        return JackAnswer::silent;
    if (! WIFEXITED (status))
        return JackAnswer::unknown;
    switch (WEXITSTATUS (status))
    {
        case exitAnswered: return JackAnswer::answered;
        case exitNoServer: return JackAnswer::noServer;
        case exitNoLibrary: return JackAnswer::noLibrary;
        case exitUnusableLibrary: return JackAnswer::unusable;
        default: return JackAnswer::unknown;
    }
}

pid_t startProbe (const juce::File& probe)
{
    const auto path = probe.getFullPathName().toStdString();
    std::vector<char> program (path.begin(), path.end());
    program.push_back (0);
    char* argv[] = { program.data(), nullptr };

    // The library's own complaints about a missing server belong to the framework's scan, which
    // makes them again; the probe's would only repeat them.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init (&quiet);
    posix_spawn_file_actions_addopen (&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn (&pid, program.data(), &quiet, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&quiet);
    return pid;
}

void killAndReap (pid_t pid)
{
    ::kill (pid, SIGKILL);
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

double jackProbeLimitMs()
{
    return probeLimitMs * checkedBuildSlowdown;
}

JackAnswer askJackServer (const juce::File& probe, double limitMs, const std::atomic<bool>* giveUp)
{
    if (! probe.existsAsFile())
        return JackAnswer::unknown;
    const auto pid = startProbe (probe);
    if (pid <= 0)
        return JackAnswer::unknown;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + limitMs;
    for (;;)
    {
        int status = 0;
        const auto ended = ::waitpid (pid, &status, WNOHANG);
        if (ended == pid)
            return fromStatus (status);
        if (ended < 0 && errno != EINTR)
            return JackAnswer::unknown;

        if (giveUp != nullptr && giveUp->load())
        {
            killAndReap (pid);
            return JackAnswer::unknown;
        }
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            killAndReap (pid);
            return JackAnswer::silent;
        }

        const timespec interval { 0, lookIntervalNs };
        ::nanosleep (&interval, nullptr);
    }
}

bool leavesJackOut (JackAnswer answer)
{
    return answer == JackAnswer::silent || answer == JackAnswer::unusable;
}

bool jackServerAnswers (JackAnswer answer)
{
    return answer == JackAnswer::answered;
}

juce::String jackLeftOutNotice()
{
    return "The JACK audio server did not answer; VESK is using ALSA.";
}

bool namesJackLibrary (const char* file)
{
    if (file == nullptr)
        return false;
    const auto* slash = std::strrchr (file, '/');
    const auto* name = slash != nullptr ? slash + 1 : file;
    static constexpr char stem[] = "libjack.so";
    static constexpr auto stemLength = sizeof (stem) - 1;
    return std::strncmp (name, stem, stemLength) == 0 && (name[stemLength] == 0 || name[stemLength] == '.');
}
} // namespace zvl
