// Every call of poll() in the code linked with --wrap=poll (the framework's event loop among it)
// passes through here: the application and the tests are. The event loop calls poll() each time
// it comes back to look for work, so this is where it must not sleep over X events that Xlib has
// already read, and where the message thread's stretches away from its loop end.
#include <ui/LoopWatch.h>
#include <ui/XEventQueue.h>

#include <poll.h>

extern "C" int __real_poll (pollfd* fds, nfds_t count, int timeoutMs);
extern "C" int __wrap_poll (pollfd* fds, nfds_t count, int timeoutMs);

extern "C" int __wrap_poll (pollfd* fds, nfds_t count, int timeoutMs)
{
    // Held events are waiting work: the wait only looks at what else is ready.
    const auto held = zvl::xqueue::connectionWithHeldEvents (fds, count);
    if (held >= 0)
        timeoutMs = 0;

    const auto watched = zvl::loopwatch::isOn();
    if (watched)
        zvl::loopwatch::returnedToLoop();
    const auto result = zvl::xqueue::reportHeldEvents (fds, count, held, __real_poll (fds, count, timeoutMs));
    if (watched && result > 0)
        zvl::loopwatch::woke (fds, count);
    return result;
}
