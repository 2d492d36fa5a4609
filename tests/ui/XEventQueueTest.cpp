// An X event that Xlib has already read off the connection, by a round trip made outside the
// framework's callback for it, must still reach the window: nothing more arrives on the connection
// to wake the event loop, so a loop that waits on the connection alone sleeps over it.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

// Xlib's macros (None, Bool) would break the test framework's headers, so the module header with
// the framework's X declarations comes after them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
/** Counts the paints whose clip is exactly the area an expose named. */
struct ExposeWatch : juce::Component
{
    juce::Rectangle<int> exposed;
    int paints = 0, paintsOfExposed = 0;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkcyan);
        ++paints;
        if (g.getClipBounds() == exposed)
            ++paintsOfExposed;
    }
};

using PutBackEvent = int (*) (::Display*, XEvent*);
} // namespace

TEST (XEventQueue, AnEventXlibHasAlreadyReadReachesTheWindow)
{
    auto putBack = reinterpret_cast<PutBackEvent> (dlsym (dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL), "XPutBackEvent"));
    ASSERT_NE (putBack, nullptr);

    ExposeWatch window;
    window.exposed = { 17, 9, 23, 11 };
    window.setOpaque (true);
    window.setBounds (60, 60, 240, 140);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return window.paints > 0; }, 60000)) << "the window's first paint";

    // What a round trip leaves behind: the event in Xlib's queue, the connection with nothing to read.
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    XEvent event {};
    event.xexpose.type = Expose;
    event.xexpose.display = display;
    event.xexpose.window = (::Window) window.getWindowHandle();
    event.xexpose.x = window.exposed.getX();
    event.xexpose.y = window.exposed.getY();
    event.xexpose.width = window.exposed.getWidth();
    event.xexpose.height = window.exposed.getHeight();
    putBack (display, &event);

    // The cap only ends a run that would otherwise wait for ever.
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return window.paintsOfExposed > 0; }, 30000))
        << "the exposed area was never painted; paints: " << window.paints;
}
