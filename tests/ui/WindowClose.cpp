// Asks a window to close the way a window manager does when the user presses its close button:
// a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, sent to the window itself.
//
//     vesk_window_close WINDOW
//     vesk_window_close --hold
//
// WINDOW is an X window id in decimal. Exit code 0 once the message is on its way to the X server,
// 1 when there is no display or the window does not exist.
//
// An application looks the window-manager atoms up once, when it starts, and a window manager has
// made them by then. There is none under Xvfb, and the server forgets its atoms whenever its last
// client leaves, so --hold makes them and stays connected (printing "ready") until its standard
// input closes: started before the application, it stands in for the window manager.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
bool windowExists (Display* d, Window w)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes (d, w, &attributes) != 0;
}

int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int hold (Display* display)
{
    XInternAtom (display, "WM_PROTOCOLS", False);
    XInternAtom (display, "WM_DELETE_WINDOW", False);
    XSync (display, False);
    std::printf ("ready\n");
    std::fflush (stdout);
    while (std::getchar() != EOF)
    {
    }
    XCloseDisplay (display);
    return 0;
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: vesk_window_close WINDOW\n");
        return 1;
    }
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no display\n");
        return 1;
    }
    if (std::strcmp (argv[1], "--hold") == 0)
        return hold (display);
    XSetErrorHandler (ignoreErrors);
    const auto window = (Window) std::strtoul (argv[1], nullptr, 10);
    if (! windowExists (display, window))
    {
        std::fprintf (stderr, "no window %s\n", argv[1]);
        XCloseDisplay (display);
        return 1;
    }

    XEvent event;
    std::memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
    XCloseDisplay (display);
    return 0;
}
