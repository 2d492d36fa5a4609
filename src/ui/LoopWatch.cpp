/*
 * Measures how long the message thread stays away from its event loop, in thread CPU time.
 * LoopStretches keeps the current stretch, splits it into named parts at marks, and keeps the
 * longest finished stretch with the name of its largest part. The loopwatch functions feed it from
 * hooks: returnedToLoop ends one stretch, woke names the coming one, and Scope, the paint marks
 * and the global mouse listener close named parts. Each hook ignores calls from any thread but the
 * one startFromEnvironment recorded. A SIGUSR1 only sets a flag; the report is written at the
 * message thread's next return to the loop.
 */
#include "LoopWatch.h"

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <cxxabi.h>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <typeinfo>

namespace zvl
{
// Example: a stretch from 100 to 130 ms, with began "paint" at 110 and a paint end at 125, has
// parts of 10 ms (the woken reason), 15 ms (the paint) and 5 ms (the woken reason again); it
// counts as 30 ms doing the paint.
void LoopStretches::returned (double cpuMs)
{
    // The first return after construction or a restart only opens a stretch; nothing is counted
    // for the time before it.
    if (measuring)
    {
        closePart (cpuMs, partName.isNotEmpty() ? partName : unmarked);
        ++stretches;
        const auto ms = cpuMs - stretchStart;
        if (ms > worst.ms)
            worst = { ms, largestPart.doing };
    }
    measuring = true;
    stretchStart = partStart = cpuMs;
    partName = {};
    // Each stretch starts as "other" until woke names what woke it.
    unmarked = "other";
    largestPart = {};
}

void LoopStretches::woke (const juce::String& why)
{
    unmarked = why;
}

void LoopStretches::began (double cpuMs, const juce::String& what)
{
    // Marks before the first return are dropped, since no stretch is open for them.
    if (! measuring)
        return;
    closePart (cpuMs, partName.isNotEmpty() ? partName : unmarked);
    partName = what;
}

void LoopStretches::ended (double cpuMs, const juce::String& what)
{
    if (! measuring)
        return;
    closePart (cpuMs, what);
    partName = {};
}

void LoopStretches::restart()
{
    measuring = false;
    worst = {};
    stretches = 0;
}

void LoopStretches::closePart (double cpuMs, const juce::String& name)
{
    const auto ms = cpuMs - partStart;
    // The first part of a stretch is always taken, even at 0 ms; after that only a strictly longer
    // part replaces it, so ties keep the earlier one.
    if (largestPart.doing.isEmpty() || ms > largestPart.ms)
        largestPart = { ms, name };
    partStart = cpuMs;
}

namespace loopwatch
{
namespace detail
{
// Stored with release in startFromEnvironment and loaded with acquire in isOn.
std::atomic<bool> on { false };
}

namespace
{
// Set from the signal handler, read on the message thread.
std::atomic<bool> reportAsked { false };
pthread_t messageThread {};
juce::File reportFile;
int reportsWritten = 0;

LoopStretches& stretches()
{
    static LoopStretches s;
    return s;
}

double threadCpuMs()
{
    timespec t {};
    // This is the calling thread's own CPU time, so time spent waiting or preempted is not
    // counted.
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

bool onMessageThread()
{
    return pthread_equal (pthread_self(), messageThread) != 0;
}

void askForReport (int)
{
    reportAsked.store (true);
}

juce::String classOf (const juce::Component& c)
{
    const auto* mangled = typeid (c).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so the unique_ptr frees it with std::free; on
    // failure the mangled name is returned as it is.
    const std::unique_ptr<char, void (*) (void*)> readable (abi::__cxa_demangle (mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && readable != nullptr ? juce::String (readable.get()) : juce::String (mangled);
}

/** Every component's mouse handlers, in every window: the desktop calls its listeners right
    after the component's own handler has returned. */
struct MouseMarks : juce::MouseListener
{
    static void mark (const char* what, const juce::MouseEvent& e)
    {
        if (onMessageThread() && e.eventComponent != nullptr)
            stretches().ended (threadCpuMs(), juce::String (what) + " " + classOf (*e.eventComponent));
    }
    void mouseMove (const juce::MouseEvent& e) override { mark ("mouse move", e); }
    void mouseDown (const juce::MouseEvent& e) override { mark ("mouse down", e); }
    void mouseDrag (const juce::MouseEvent& e) override { mark ("mouse drag", e); }
    void mouseUp (const juce::MouseEvent& e) override { mark ("mouse up", e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { mark ("double-click", e); }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) override { mark ("mouse wheel", e); }
};

/** What a source of the event loop is: the X server's connection, or an unnamed socket pair
    (the framework's queue of posted messages and timer callbacks). */
juce::String sourceKind (int fd)
{
    sockaddr_un peer {};
    socklen_t length = sizeof (peer);
    if (getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) != 0 || peer.sun_family != AF_UNIX)
        return "source " + juce::String (fd);
    // An unnamed peer has no bytes past the family field, which is how the message socket pair is
    // told apart.
    const auto pathLength = length > offsetof (sockaddr_un, sun_path) ? (int) (length - offsetof (sockaddr_un, sun_path)) : 0;
    if (pathLength == 0)
        return "messages";
    // An abstract address starts with a zero byte.
    const auto abstract = peer.sun_path[0] == 0 ? 1 : 0;
    const juce::String path (peer.sun_path + abstract, (size_t) (pathLength - abstract));
    return path.contains (".X11-unix") ? "X events" : "source " + juce::String (fd);
}

void writeReport()
{
    const auto longest = stretches().longest();
    auto* report = new juce::DynamicObject();
    // The sequence number rises with each report, so a reader can tell a new report from one it
    // has already read.
    report->setProperty ("sequence", ++reportsWritten);
    report->setProperty ("longestMs", longest.ms);
    report->setProperty ("doing", longest.doing);
    report->setProperty ("stretches", stretches().count());
    // Written whole under a temporary name and then renamed, so a reader never sees half of it.
    reportFile.replaceWithText (juce::JSON::toString (juce::var (report)));
}
} // namespace

void startFromEnvironment()
{
    static bool read = false;
    // Later calls return at once, so the handler and the mouse listener are installed at most
    // once.
    if (read)
        return;
    read = true;

    const auto path = juce::SystemStats::getEnvironmentVariable (reportVariable, {});
    // A relative or empty path leaves the watch off, and every hook then stays inert.
    if (! juce::File::isAbsolutePath (path))
        return;
    reportFile = juce::File (path);
    messageThread = pthread_self();

    struct sigaction action {};
    action.sa_handler = askForReport;
    sigemptyset (&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume rather than fail.
    action.sa_flags = SA_RESTART;
    sigaction (SIGUSR1, &action, nullptr);

    // Static, so the listener outlives its registration with the desktop.
    static MouseMarks marks;
    juce::Desktop::getInstance().addGlobalMouseListener (&marks);
    // Switched on last, once the file, the thread and the handlers are in place.
    detail::on.store (true, std::memory_order_release);
}

void returnedToLoop()
{
    if (! onMessageThread())
        return;
    auto& s = stretches();
    s.returned (threadCpuMs());
    // The exchange clears the request, so one signal yields one report even when several returns
    // follow.
    if (reportAsked.exchange (false))
    {
        writeReport();
        // The restart drops the stretch that held the report's writing; the next call then opens a
        // fresh stretch.
        s.restart();
        // The report's own writing is not part of what it measures.
        s.returned (threadCpuMs());
    }
}

void woke (const pollfd* sources, unsigned long count)
{
    if (! onMessageThread())
        return;
    juce::StringArray kinds;
    // Only ready sources count, each kind is named once, in the array's order; for example "X
    // events and messages".
    for (unsigned long i = 0; i < count; ++i)
        if (sources[i].revents != 0)
            kinds.addIfNotAlreadyThere (sourceKind (sources[i].fd));
    if (! kinds.isEmpty())
        stretches().woke (kinds.joinIntoString (" and "));
}

// The part before construction is closed under its earlier name, and the part up to destruction is
// named `what`.
Scope::Scope (const char* w) : what (w)
{
    if (isOn() && onMessageThread())
        stretches().began (threadCpuMs(), what);
}

Scope::~Scope()
{
    if (isOn() && onMessageThread())
        stretches().ended (threadCpuMs(), what);
}

const juce::Component& innermostHolding (const juce::Component& root, juce::Rectangle<int> area)
{
    const juce::Component* under = &root;
    for (bool deeper = true; deeper;)
    {
        deeper = false;
        // Children are searched from last to first, which is frontmost first; the area is moved
        // into each child's coordinates before descending.
        for (int i = under->getNumChildComponents(); --i >= 0;)
        {
            const auto* child = under->getChildComponent (i);
            if (child->isVisible() && child->getBounds().contains (area))
            {
                area -= child->getPosition();
                under = child;
                deeper = true;
                break;
            }
        }
    }
    return *under;
}

void paintBegan()
{
    if (isOn() && onMessageThread())
        stretches().began (threadCpuMs(), "paint");
}

void paintEnded (juce::Component& root, juce::Rectangle<int> clip)
{
    if (! isOn() || ! onMessageThread())
        return;
    // For example "paint SomeView 200x100": the class of the deepest visible component holding the
    // clip, then the clip's size.
    stretches().ended (threadCpuMs(), "paint " + classOf (innermostHolding (root, clip)) + " " + juce::String (clip.getWidth()) + "x"
                                          + juce::String (clip.getHeight()));
}
} // namespace loopwatch
} // namespace zvl
