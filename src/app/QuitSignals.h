#pragma once

namespace zvl
{
/** Makes SIGTERM and SIGINT (a logout, a service manager, Ctrl-C in a terminal) quit the standalone
    application as a quit asked for by the system does: the plug-in state saved into the settings
    file, open dialogs dismissed and the windows closed, which gives back the shared memory their
    images live in. Call it on the message thread; once is enough, and it does nothing outside a
    standalone application (the tests' processes keep the signals' usual meaning). */
void quitOnTerminationSignals();
} // namespace zvl
