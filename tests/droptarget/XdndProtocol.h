#pragma once

// What the tests' two XDND programs share: the protocol's atoms, its client messages and a wait
// for the next event. Xlib only.
#include <X11/Xlib.h>

#include <sys/select.h>

#include <chrono>

namespace vesk::xdnd
{
constexpr long version = 5;

struct Atoms
{
    Atom aware, enter, position, status, drop, finished, leave, selection, actionCopy, uriList;

    explicit Atoms (Display* d)
        : aware (XInternAtom (d, "XdndAware", False)),
          enter (XInternAtom (d, "XdndEnter", False)),
          position (XInternAtom (d, "XdndPosition", False)),
          status (XInternAtom (d, "XdndStatus", False)),
          drop (XInternAtom (d, "XdndDrop", False)),
          finished (XInternAtom (d, "XdndFinished", False)),
          leave (XInternAtom (d, "XdndLeave", False)),
          selection (XInternAtom (d, "XdndSelection", False)),
          actionCopy (XInternAtom (d, "XdndActionCopy", False)),
          uriList (XInternAtom (d, "text/uri-list", False))
    {
    }
};

/** Sends one of the protocol's client messages to `target`, its five values in order. */
inline void send (Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent (d, target, False, NoEventMask, &e);
    XFlush (d);
}

/** The next event into `e`; false when none came before `deadline`. */
inline bool waitForEvent (Display* d, XEvent& e, std::chrono::steady_clock::time_point deadline)
{
    while (XPending (d) == 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        fd_set fds;
        FD_ZERO (&fds);
        FD_SET (ConnectionNumber (d), &fds);
        timeval tv { (time_t) (left / 1000000), (suseconds_t) (left % 1000000) };
        select (ConnectionNumber (d) + 1, &fds, nullptr, nullptr, &tv);
    }
    XNextEvent (d, &e);
    return true;
}
} // namespace vesk::xdnd
