#pragma once

// How long the message thread stays away from its event loop, measured in its own CPU time so
// that a busy machine does not count against it. Off unless the environment variable
// `loopwatch::reportVariable` names a file when the application starts; the tests that drive the
// real application switch it on, ask for reports while they drive it and judge the figure.
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

struct pollfd;

namespace zvl
{
/** The stretches of one thread's CPU time between returns to its event loop: the longest, and
    what took the largest part of it. Marks split a stretch into parts: a part that ends at an
    `ended` mark is named by it, else one that starts at a `began` mark is named by that; the rest
    are named after what woke the loop. */
class LoopStretches
{
public:
    struct Stretch
    {
        double ms = 0.0;
        juce::String doing;
    };

    /** The thread is back at its event loop, `cpuMs` into its CPU time. */
    void returned (double cpuMs);
    /** What woke the loop (its ready sources) names the parts of the coming stretch that no mark
        names; until it is told, they are "other". */
    void woke (const juce::String& why);
    /** Work called `what` starts now. */
    void began (double cpuMs, const juce::String& what);
    /** Work called `what` has just ended. */
    void ended (double cpuMs, const juce::String& what);

    /** The longest stretch that ended since the start or the last restart (0 ms when none did). */
    Stretch longest() const { return worst; }
    int count() const { return stretches; }

    /** Forgets every stretch, the one under way too: measuring starts again at the next return. */
    void restart();

private:
    void closePart (double cpuMs, const juce::String& name);

    bool measuring = false;
    double stretchStart = 0.0, partStart = 0.0;
    juce::String partName, unmarked { "other" };
    Stretch largestPart, worst;
    int stretches = 0;
};

namespace loopwatch
{
/** The frontmost visible component, as deep in `root`'s tree as it goes, that holds the whole of
    `area` (in `root`'s coordinates); `root` itself when no child does. */
const juce::Component& innermostHolding (const juce::Component& root, juce::Rectangle<int> area);

/** The environment variable that switches the watch on: the file its reports are written to. */
inline constexpr const char* reportVariable = "VESK_LOOP_REPORT";

namespace detail
{
extern std::atomic<bool> on;
}

/** Whether the watch runs. Cheap enough for every return to the event loop. */
inline bool isOn() noexcept
{
    return detail::on.load (std::memory_order_acquire);
}

/** Reads the environment once, on the message thread; switches the watch on when it names a
    file. From then on SIGUSR1 asks for a report: at its next return to the event loop the message
    thread writes the longest stretch since the last report to the file, as JSON with "sequence",
    "longestMs", "doing" and "stretches", and starts measuring afresh. */
void startFromEnvironment();

/** Called at every return of any thread to an event loop; only the message thread's count. */
void returnedToLoop();
/** Called when the message thread's wait for events returns, with the sources it waited on. */
void woke (const pollfd* sources, unsigned long count);

/** A named piece of work on the message thread, for the report's "doing". */
class Scope
{
public:
    explicit Scope (const char* what);
    ~Scope();

private:
    const char* const what;
    JUCE_DECLARE_NON_COPYABLE (Scope)
};

/** Marks the start of a paint of `root`; call it first in `root`'s paint, which the framework
    skips when opaque children cover the whole area (the paint then starts at the last mark). */
void paintBegan();

/** Marks the end of a paint of `root` with the component under the painted area and the area's
    size, for the report's "doing"; call it from `root`'s paintOverChildren. */
void paintEnded (juce::Component& root, juce::Rectangle<int> clip);
} // namespace loopwatch
} // namespace zvl
