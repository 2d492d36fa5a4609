// Drops files on whatever X window lies under a screen point, speaking the XDND protocol as a
// file manager does: enter, position, drop, then hands over the paths as text/uri-list when
// the target asks for them, and waits for the target to say it has finished.
//
//     vesk_xdnd_drop X Y PATH...
//
// Exits 0 when the target accepted and finished the drop, 1 otherwise.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cctype>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/select.h>

namespace
{
// Shifted into bits 24 to 31 of the enter message's second word, so 3 becomes 0x03000000; bit 0 of
// that word stays clear, which tells the target to take the single type in the third word instead
// of fetching a type list.
constexpr long xdndVersion = 3; // the newest the framework's target takes
// Bounds the whole exchange, retries included; each wait in the main loop is also capped by it.
constexpr int timeoutSeconds = 15;

// Interned once on the open display and used both to build outgoing messages and to recognise
// replies by their message type.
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

// Reads only the first item of XdndAware and counts any window that has the property, of any type,
// as a target; the version it announces is not checked, and the returned buffer is freed whether
// or not the read succeeded.
bool isAware (Display* d, Window w, const Atoms& atoms)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const auto ok = XGetWindowProperty (d, w, atoms.aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) == Success
                 && type != None;
    if (data != nullptr)
        XFree (data);
    return ok;
}

/** The topmost XDND-aware window under the point, searching down from the root. */
Window targetAt (Display* d, int x, int y, const Atoms& atoms)
{
    const auto root = DefaultRootWindow (d);
    Window current = root, found = None;
    // Each pass asks for the child of the current window that contains the root point and descends
    // into it; found is overwritten at every aware level, so an aware window nested inside another
    // aware window wins, and None comes back if no window on the path is aware.
    for (;;)
    {
        Window child = None;
        int cx = 0, cy = 0;
        if (! XTranslateCoordinates (d, root, current, x, y, &cx, &cy, &child) || child == None)
            return found;
        if (isAware (d, child, atoms))
            found = child;
        current = child;
    }
}

// Keeps ASCII letters, digits and / - _ . ~ and escapes every other byte as %XY in upper case; for
// example a space, 0x20, gives 2 and 0 as the two nibbles, so "a b" becomes "a%20b".
std::string percentEncoded (const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path)
    {
        if (std::isalnum (c) || std::strchr ("/-_.~", c) != nullptr)
            out += (char) c;
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Sends a 32-bit client message carrying five longs; with an empty event mask it goes to the
// client that created the target window, and the flush matters because the caller may next block
// in select.
void send (Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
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

// Only text/uri-list and STRING requests get data; any other target gets a notify with property
// None, which refuses the conversion.
void answerSelectionRequest (Display* d, const XSelectionRequestEvent& request, const std::string& uris, const Atoms& atoms)
{
    XEvent reply {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == atoms.uriList || request.target == XA_STRING)
    {
        // A requestor that names no property gets the data in a property named after the target.
        const auto property = request.property != None ? request.property : request.target;
        XChangeProperty (d, request.requestor, property, request.target, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (uris.data()), (int) uris.size());
        reply.xselection.property = property;
    }
    XSendEvent (d, request.requestor, False, NoEventMask, &reply);
    XFlush (d);
}

/** The next event, or false when the deadline passed. */
bool nextEvent (Display* d, XEvent& e, std::chrono::steady_clock::time_point deadline)
{
    // Waits on the connection in slices of at most 50 ms so the deadline is checked often; the
    // select result is ignored because XPending is asked again on each pass.
    while (XPending (d) == 0)
    {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        fd_set fds;
        FD_ZERO (&fds);
        FD_SET (ConnectionNumber (d), &fds);
        timeval tv { 0, 50000 };
        select (ConnectionNumber (d) + 1, &fds, nullptr, nullptr, &tv);
    }
    XNextEvent (d, &e);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s X Y PATH...\n", argv[0]);
        return 1;
    }
    const int x = std::atoi (argv[1]), y = std::atoi (argv[2]);
    std::string uris;
    for (int i = 3; i < argc; ++i)
        uris += "file://" + percentEncoded (argv[i]) + "\r\n";

    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return 1;
    const Atoms atoms (d);
    // An unmapped 1x1 window serves as the drag source; owning XdndSelection with it routes the
    // target's conversion requests here as SelectionRequest events.
    const auto source = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner (d, atoms.selection, source, CurrentTime);

    const auto target = targetAt (d, x, y, atoms);
    if (target == None)
    {
        std::fprintf (stderr, "no drop target at %d,%d\n", x, y);
        return 1;
    }

    if (std::getenv ("VESK_XDND_TRACE") != nullptr)
        std::fprintf (stderr, "target 0x%lx\n", (unsigned long) target);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds);
    send (d, target, atoms.enter, (long) source, xdndVersion << 24, (long) atoms.uriList, 0, 0);
    // Root coordinates are packed with x in the high 16 bits and y in the low 16 bits, so (100,
    // 200) gives 0x006400C8.
    send (d, target, atoms.position, (long) source, 0, ((long) x << 16) | (long) y, CurrentTime, (long) atoms.actionCopy);

    bool accepted = false, dropped = false;
    XEvent e;
    for (;;)
    {
        // A target that is still busy (a window just mapped) may miss the first messages: say
        // enter and position again after a quiet second, until the drop went out.
        const auto quiet = std::min (deadline, std::chrono::steady_clock::now() + std::chrono::seconds (1));
        // Timeouts here are either the end of the deadline or just a quiet second.
        if (! nextEvent (d, e, quiet))
        {
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            if (! dropped)
            {
                send (d, target, atoms.enter, (long) source, xdndVersion << 24, (long) atoms.uriList, 0, 0);
                send (d, target, atoms.position, (long) source, 0, ((long) x << 16) | (long) y, CurrentTime, (long) atoms.actionCopy);
            }
            continue;
        }
        if (std::getenv ("VESK_XDND_TRACE") != nullptr)
            std::fprintf (stderr, "event %d %s\n", e.type, e.type == ClientMessage ? XGetAtomName (d, e.xclient.message_type) : "");
        // Requests are answered at every stage, because a target may read the list while it is
        // still deciding whether to accept.
        if (e.type == SelectionRequest)
        {
            answerSelectionRequest (d, e.xselectionrequest, uris, atoms);
        }
        else if (e.type == ClientMessage && e.xclient.message_type == atoms.status && ! dropped)
        {
            // Bit 0 of the status message's second word is the accept flag.
            accepted = (e.xclient.data.l[1] & 1) != 0;
            if (! accepted)
            {
                // The target may still be reading the list; it answers the next position.
                send (d, target, atoms.position, (long) source, 0, ((long) x << 16) | (long) y, CurrentTime, (long) atoms.actionCopy);
                continue;
            }
            // Once the drop has been sent, later status messages and the quiet-second resends are
            // ignored.
            send (d, target, atoms.drop, (long) source, 0, CurrentTime, 0, 0);
            dropped = true;
        }
        else if (e.type == ClientMessage && e.xclient.message_type == atoms.finished)
        {
            // Any XdndFinished counts as success; its data words are not inspected.
            XCloseDisplay (d);
            return 0;
        }
    }
    // Reached only once the deadline has passed; accepted tells whether the target refused the
    // drop or never finished it.
    std::fprintf (stderr, accepted ? "the drop never finished\n" : "the target did not accept the drop\n");
    // Leave tells the target to discard its drag state before the connection closes.
    send (d, target, atoms.leave, (long) source, 0, 0, 0, 0);
    XCloseDisplay (d);
    return 1;
}
