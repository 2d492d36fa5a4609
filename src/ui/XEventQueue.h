#pragma once

// Xlib reads the X server's connection for every round trip it makes (a pointer query, a check for
// one kind of event), and every event that came in before the reply goes into Xlib's own queue.
// When that happens outside the framework's callback for the connection, the connection has
// nothing left to read, so a wait for events that looks only at the connection sleeps over them:
// a window mapped again stays black until some later event arrives. A wait for events asks here
// first.
struct pollfd;

namespace zvl::xqueue
{
/** The index, among the `count` sources a wait for events is about to wait on, of the X server's
    connection when Xlib already holds events read from it; -1 when it holds none, when the
    connection is not among them or when no display is open. */
int connectionWithHeldEvents (const pollfd* sources, unsigned long count);

/** After a wait that `polled` (what poll() returned) for the sources, reports the one at `held`
    ready to read as well, and returns what poll() would have returned had it been: the framework
    then runs its callback for the connection, which hands every held event on. */
int reportHeldEvents (pollfd* sources, unsigned long count, int held, int polled);
} // namespace zvl::xqueue
