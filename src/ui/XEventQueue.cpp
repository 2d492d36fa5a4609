// The framework's X declarations come only with the module header read with this switch on, so
// it comes before any other include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XEventQueue.h"

#include <poll.h>

namespace zvl::xqueue
{
int connectionWithHeldEvents (const pollfd* sources, unsigned long count)
{
    // Only the message thread waits on the connection, and only it opens and closes the display:
    // other threads' waits (MIDI input, sockets) never look at what they could race with.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return -1;
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr)
        return -1;
    auto* display = windowSystem->getDisplay();
    if (display == nullptr)
        return -1;

    auto* x = juce::X11Symbols::getInstance();
    const auto connection = x->xConnectionNumber (display);
    for (unsigned long i = 0; i < count; ++i)
        if (sources[i].fd == connection && (sources[i].events & POLLIN) != 0)
            // QueuedAlready only counts what Xlib holds: it neither reads nor flushes the connection.
            return x->xEventsQueued (display, QueuedAlready) > 0 ? (int) i : -1;
    return -1;
}

int reportHeldEvents (pollfd* sources, unsigned long count, int held, int polled)
{
    if (held < 0 || (unsigned long) held >= count)
        return polled;
    // A wait cut short by a signal says nothing of the other sources: only the held events are news.
    if (polled < 0)
    {
        for (unsigned long i = 0; i < count; ++i)
            sources[i].revents = 0;
        polled = 0;
    }
    auto& source = sources[held];
    if (source.revents == 0)
        ++polled;
    source.revents |= POLLIN;
    return polled;
}
} // namespace zvl::xqueue
