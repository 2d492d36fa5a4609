// vesk_uri_list_target --out FILE --ready FILE --x X --y Y [--size S] [--timeout SECONDS]
// A drop target that speaks XDND itself, with no toolkit between it and the X server: it shows an
// S x S window at (X, Y), creates the ready file once the window is mapped, accepts the first
// drag that enters it, asks the source for text/uri-list on the drop and writes the bytes it
// received, exactly as they came, to the out file. Exit code 0 after a drop, 1 when nothing was
// dropped within the timeout, 2 on bad arguments or no display.
#include "XdndProtocol.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
const char* argument (int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

/** The whole of an 8-bit property, however many reads it takes. */
std::string readProperty (Display* d, Window w, Atom property)
{
    std::string bytes;
    for (long offset = 0;;)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (d, w, property, offset, 65536, False, AnyPropertyType, &type, &format, &items, &after, &data) != Success)
            break;
        if (data != nullptr)
        {
            if (format == 8)
                bytes.append (reinterpret_cast<const char*> (data), items);
            XFree (data);
        }
        if (format != 8 || after == 0)
            break;
        offset += (long) items / 4;
    }
    XDeleteProperty (d, w, property);
    return bytes;
}
} // namespace

int main (int argc, char** argv)
{
    const char* outPath = argument (argc, argv, "--out", nullptr);
    if (outPath == nullptr)
        return 2;
    const int x = std::atoi (argument (argc, argv, "--x", "0"));
    const int y = std::atoi (argument (argc, argv, "--y", "0"));
    const int size = std::atoi (argument (argc, argv, "--size", "200"));
    const int timeoutSeconds = std::atoi (argument (argc, argv, "--timeout", "60"));

    Display* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return 2;
    const vesk::xdnd::Atoms atoms (d);
    const Atom property = XInternAtom (d, "VESK_URI_LIST_DROP", False);

    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x2F4F4F;
    const Window self = XCreateWindow (d, DefaultRootWindow (d), x, y, (unsigned) size, (unsigned) size, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    const long version = vesk::xdnd::version;
    XChangeProperty (d, self, atoms.aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&version), 1);
    XSelectInput (d, self, StructureNotifyMask);
    XMapRaised (d, self);
    XFlush (d);

    bool ready = false;
    Window source = None;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds);

    while (std::chrono::steady_clock::now() < deadline)
    {
        XEvent e;
        if (! vesk::xdnd::waitForEvent (d, e, deadline))
            break;
        if (e.type == MapNotify && ! ready)
        {
            ready = true;
            if (const char* readyPath = argument (argc, argv, "--ready", nullptr))
                if (FILE* f = std::fopen (readyPath, "w"))
                    std::fclose (f);
        }
        else if (e.type == ClientMessage && e.xclient.message_type == atoms.enter)
        {
            source = (Window) e.xclient.data.l[0];
        }
        else if (e.type == ClientMessage && e.xclient.message_type == atoms.position)
        {
            source = (Window) e.xclient.data.l[0];
            vesk::xdnd::send (d, source, atoms.status, (long) self, 1, 0, 0, (long) atoms.actionCopy);
        }
        else if (e.type == ClientMessage && e.xclient.message_type == atoms.drop)
        {
            source = (Window) e.xclient.data.l[0];
            XConvertSelection (d, atoms.selection, atoms.uriList, property, self, (Time) e.xclient.data.l[2]);
            XFlush (d);
        }
        else if (e.type == SelectionNotify && e.xselection.property != None)
        {
            const auto bytes = readProperty (d, self, property);
            if (FILE* f = std::fopen (outPath, "wb"))
            {
                std::fwrite (bytes.data(), 1, bytes.size(), f);
                std::fclose (f);
            }
            vesk::xdnd::send (d, source, atoms.finished, (long) self, 1, (long) atoms.actionCopy, 0, 0);
            XCloseDisplay (d);
            return 0;
        }
    }

    XCloseDisplay (d);
    return 1;
}
