#include "QuitSignals.h"

#include <engine/CheckedBuild.h>

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace zvl
{
namespace
{
// The handler may only call what is safe in a signal handler, so it writes a byte into this pipe
// and the message thread, which watches the other end, asks the application to quit. Written by
// the handler, read by the message thread; set once before either signal is handled.
std::array<int, 2> wakePipe { -1, -1 };

constexpr std::array<int, 2> quitSignals { SIGTERM, SIGINT };

/** How long the message thread has to take a signalled quit. It takes one within milliseconds
    whenever it runs its loop; one that has not after this long is held somewhere it may never
    come back from (a library that does not return), and the process ends without it. */
constexpr std::chrono::milliseconds takeLimit { (long long) (3000 * zvl::checkedBuildSlowdown) };
/** How long a quit the message thread has taken may last: the workers' own stops wait up to 12 s
    in all, and what lies beyond that is a device or a plug-in that does not let go. */
constexpr std::chrono::milliseconds quitLimit { (long long) (30000 * zvl::checkedBuildSlowdown) };

/** Posted by the handler (sem_post is safe there), awaited by the watchdog. */
sem_t signalled;

/** The message thread has taken the quit; guarded by its mutex, for the watchdog's wait. */
struct Taken
{
    std::mutex lock;
    std::condition_variable changed;
    bool taken = false;
};
Taken& taken()
{
    // Never destroyed: the watchdog may still be waiting on it while the process exits.
    static auto* t = new Taken();
    return *t;
}

/** Ends the process as the signal's own default would have, saving nothing. */
[[noreturn]] void endNow()
{
    ::signal (SIGTERM, SIG_DFL);
    ::kill (::getpid(), SIGTERM);
    // Only if the signal could not end it.
    ::_exit (128 + SIGTERM);
}

/** Sleeps until the first signal, then gives the message thread its time to take the quit and
    the quit its time to finish; whichever runs out ends the process. */
void watchQuit()
{
    while (::sem_wait (&signalled) != 0)
    {
    }
    auto& t = taken();
    std::unique_lock<std::mutex> lock (t.lock);
    if (! t.changed.wait_for (lock, takeLimit, [&t] { return t.taken; }))
        endNow();
    lock.unlock();
    std::this_thread::sleep_for (quitLimit);
    endNow();
}

void onQuitSignal (int)
{
    const auto savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request, so a failed write loses nothing.
    [[maybe_unused]] const auto written = ::write (wakePipe[1], &byte, 1);
    ::sem_post (&signalled);
    errno = savedErrno;
}

void quitRequested (int fd)
{
    char bytes[64];
    while (::read (fd, bytes, sizeof (bytes)) > 0)
    {
    }
    {
        auto& t = taken();
        const std::lock_guard<std::mutex> lock (t.lock);
        t.taken = true;
    }
    taken().changed.notify_all();
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace

void quitOnTerminationSignals()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! juce::JUCEApplicationBase::isStandaloneApp() || wakePipe[0] >= 0)
        return;
    if (::pipe2 (wakePipe.data(), O_NONBLOCK | O_CLOEXEC) != 0)
    {
        wakePipe = { -1, -1 };
        return;
    }
    juce::LinuxEventLoop::registerFdCallback (wakePipe[0], quitRequested);

    // The quit goes through the message thread, which may be held where no signal reaches it;
    // this thread sleeps until a signal comes and then makes sure the process ends.
    ::sem_init (&signalled, 0, 0);
    taken();
    std::thread (watchQuit).detach();

    // This replaces the framework's own SIGINT handler, which only raised a flag that the event
    // loop looked at after its next wake and then quit without saving anything.
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (auto s : quitSignals)
        sigaction (s, &action, nullptr);
}
} // namespace zvl
