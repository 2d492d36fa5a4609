#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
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

void onQuitSignal (int)
{
    const auto savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request, so a failed write loses nothing.
    [[maybe_unused]] const auto written = ::write (wakePipe[1], &byte, 1);
    errno = savedErrno;
}

void quitRequested (int fd)
{
    char bytes[64];
    while (::read (fd, bytes, sizeof (bytes)) > 0)
    {
    }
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
