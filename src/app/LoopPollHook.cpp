// Every call of poll() in the application's own code (the framework's event loop among it) passes
// through here: the application is linked with --wrap=poll. The event loop calls poll() each time
// it comes back to look for work, so this is where the message thread's stretches away from its
// loop end. Nothing else links this file: the tests never reference the wrapper.
#include <ui/LoopWatch.h>

#include <poll.h>

extern "C" int __real_poll (pollfd* fds, nfds_t count, int timeoutMs);

extern "C" int __wrap_poll (pollfd* fds, nfds_t count, int timeoutMs)
{
    if (! zvl::loopwatch::isOn())
        return __real_poll (fds, count, timeoutMs);
    zvl::loopwatch::returnedToLoop();
    const auto result = __real_poll (fds, count, timeoutMs);
    if (result > 0)
        zvl::loopwatch::woke (fds, count);
    return result;
}
