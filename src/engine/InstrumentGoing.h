#pragma once

#include <juce_events/juce_events.h>

namespace zvl
{
/** Tells whoever shows a stem's hosted instrument (its editor window) that the instance is about
    to go, while it is still alive: an editor must be deleted before its plug-in instance. Every
    removal and replacement of an instance announces it here first. Message thread only. */
class InstrumentGoingNotifier
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        /** The instrument hosted on `stem` goes as soon as this returns. */
        virtual void instrumentGoing (int stem) = 0;
    };

    void add (Listener* listener) { listeners.add (listener); }
    void remove (Listener* listener) { listeners.remove (listener); }

    void announce (int stem)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        listeners.call ([stem] (Listener& l) { l.instrumentGoing (stem); });
    }

private:
    juce::ListenerList<Listener> listeners;
};
} // namespace zvl
