// Drags files onto a window by the XDND protocol (version 5, or the target's lower one) and drops them there, as a file
// manager would.
//
//     vesk_xdnd_source WINDOW X Y HOLD_MS FILE...
//
// It enters WINDOW (an X window id in decimal; the test names its own window, so other windows on
// a shared display cannot come between), moves to the screen point (X, Y), waits until the
// target answers, keeps the drag there for HOLD_MS milliseconds, then drops and serves the files
// as text/uri-list. Exit code 0 when the target accepted and finished the drop, 2 when it
// refused the drag, 1 on any other failure or after 90 seconds without an answer.
#include "../droptarget/XdndProtocol.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/select.h>

#include <cctype>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
// A cap far above what an idle target needs; a target slowed by a sanitizer on a busy machine can
// take tens of seconds to answer.
constexpr int answerTimeoutSeconds = 90;
constexpr int moveEveryMs = 100;
constexpr int wakeEveryMs = 500;

using vesk::xdnd::send;
using vesk::xdnd::waitForEvent;

/** The protocol's atoms and the one this program sets to wake the target. */
struct Atoms : vesk::xdnd::Atoms
{
    Atom wake;

    explicit Atoms (Display* d) : vesk::xdnd::Atoms (d), wake (XInternAtom (d, "VESK_XDND_SOURCE_WAKE", False)) {}
};

/** The XDND version a window announces in its XdndAware property; 0 when it takes no drops. */
long awareVersion (Display* d, Window w, const Atoms& atoms)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    if (XGetWindowProperty (d, w, atoms.aware, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success
        && type != None && format == 32 && items == 1)
        version = (long) *reinterpret_cast<unsigned long*> (data);
    if (data != nullptr)
        XFree (data);
    return version;
}

/** A file URI: bytes other than unreserved ones and slashes are percent-encoded. */
std::string fileUri (const char* path)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string uri ("file://");
    for (auto* p = reinterpret_cast<const unsigned char*> (path); *p != 0; ++p)
    {
        const auto c = *p;
        if (std::isalnum (c) || std::strchr ("/-._~", c) != nullptr)
            uri += (char) c;
        else
            uri += std::string ("%") + hex[c >> 4] + hex[c & 15];
    }
    return uri;
}

std::string uriListOf (int count, char** paths)
{
    std::string list;
    for (int i = 0; i < count; ++i)
        list += fileUri (paths[i]) + "\r\n";
    return list;
}

void serveSelection (Display* d, const XSelectionRequestEvent& request, const std::string& data, const Atoms& atoms)
{
    XEvent reply {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == atoms.uriList && request.property != None)
    {
        XChangeProperty (d, request.requestor, request.property, atoms.uriList, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (data.data()), (int) data.size());
        reply.xselection.property = request.property;
    }
    XSendEvent (d, request.requestor, False, NoEventMask, &reply);
    XFlush (d);
}

/** Sets a property that means nothing to the target on its window. The framework's X11 loop reads
    events only when its connection has new data, so a message that came in while it was painting
    can wait in its queue until some later event arrives; a target slowed by a sanitizer held the
    drag's first messages that way for over a minute. The property's change notice is such a later
    event, outside the drag's own conversation. */
void wake (Display* d, Window target, const Atoms& atoms)
{
    const long value = 1;
    XChangeProperty (d, target, atoms.wake, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&value), 1);
    XFlush (d);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 6)
    {
        std::fprintf (stderr, "usage: %s WINDOW X Y HOLD_MS FILE...\n", argv[0]);
        return 1;
    }
    const auto target = (Window) std::strtoul (argv[1], nullptr, 10);
    const int x = std::atoi (argv[2]), y = std::atoi (argv[3]), holdMs = std::atoi (argv[4]);
    const auto data = uriListOf (argc - 5, argv + 5);

    Display* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return 1;
    const Atoms atoms (d);
    const auto root = DefaultRootWindow (d);
    const auto source = XCreateSimpleWindow (d, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner (d, atoms.selection, source, CurrentTime);

    const auto theirs = target == None ? 0 : awareVersion (d, target, atoms);
    if (theirs < 3)
    {
        std::fprintf (stderr, "window %lu does not take XDND drops\n", (unsigned long) target);
        return 1;
    }

    // Both sides speak the lower of their versions, as the protocol asks.
    const auto version = theirs < vesk::xdnd::version ? theirs : vesk::xdnd::version;
    send (d, target, atoms.enter, (long) source, version << 24, (long) atoms.uriList, None, None);
    send (d, target, atoms.position, (long) source, 0, ((long) x << 16) | (long) y, CurrentTime, (long) atoms.actionCopy);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (answerTimeoutSeconds);
    bool dropped = false;
    XEvent e {};
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (! waitForEvent (d, e, std::min (deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds (wakeEveryMs))))
        {
            wake (d, target, atoms);
            continue;
        }
        if (e.type == SelectionRequest)
        {
            serveSelection (d, e.xselectionrequest, data, atoms);
        }
        else if (e.type == ClientMessage && e.xclient.message_type == atoms.status && ! dropped)
        {
            if ((e.xclient.data.l[1] & 1) == 0)
            {
                send (d, target, atoms.leave, (long) source, 0, 0, 0, 0);
                return 2;
            }
            // The pointer rests over the target but, as a hand does, moves by a pixel now and
            // then; each move is a new position, which the target answers.
            const auto holdEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds (holdMs);
            for (int step = 1; std::chrono::steady_clock::now() < holdEnd; ++step)
            {
                const auto next = std::min (holdEnd, std::chrono::steady_clock::now() + std::chrono::milliseconds (moveEveryMs));
                XEvent held {};
                while (waitForEvent (d, held, next))
                    if (held.type == SelectionRequest)
                        serveSelection (d, held.xselectionrequest, data, atoms);
                send (d, target, atoms.position, (long) source, 0, ((long) x << 16) | (long) (y + step % 2), CurrentTime,
                      (long) atoms.actionCopy);
            }
            send (d, target, atoms.drop, (long) source, 0, CurrentTime, 0, 0);
            dropped = true;
        }
        else if (e.type == ClientMessage && e.xclient.message_type == atoms.finished)
        {
            XCloseDisplay (d);
            return 0;
        }
    }
    std::fprintf (stderr, "no answer from the target\n");
    return 1;
}
