// Windows in a test process. A framework application installs an X error handler that lets
// harmless errors pass; a test process is not such an application, so Xlib's default handler
// would end the process at the first one. On a bare X server without a window manager, creating
// any top-level window sends one: the window-manager protocol atoms do not exist yet. The handler
// below does what the framework's does, and is installed before any test runs.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
using ErrorHandler = int (*) (void*, void*);
using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

int ignoreXError (void*, void*)
{
    return 0;
}

const bool xErrorsIgnored = []
{
    if (auto* lib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto set = reinterpret_cast<SetErrorHandler> (dlsym (lib, "XSetErrorHandler")))
        {
            set (ignoreXError);
            return true;
        }
    return false;
}();
} // namespace

TEST (DesktopWindow, TopLevelWindowsOpenOnABareServer)
{
    ASSERT_TRUE (xErrorsIgnored);
    juce::DocumentWindow window ("probe", juce::Colours::black, juce::DocumentWindow::closeButton);
    window.setBounds (10, 10, 200, 100);
    window.setVisible (true);
    EXPECT_TRUE (window.isOnDesktop());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
