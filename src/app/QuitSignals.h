#pragma once

namespace zvl
{
/** Makes SIGTERM and SIGINT (a logout, a service manager, Ctrl-C in a terminal) quit the standalone
    application as a quit asked for by the system does: the plug-in state saved into the settings
    file, open dialogs dismissed and the windows closed, which gives back the shared memory their
    images live in. A signal always ends the process: when the message thread has not taken the
    quit within a few seconds (it is held somewhere, such as an audio library that does not
    return), or the quit it took has not finished long after, the process ends as the signal's
    default would, without saving. Call it on the message thread; once is enough, and it does
    nothing outside a standalone application (the tests' processes keep the signals' usual
    meaning). */
void quitOnTerminationSignals();
} // namespace zvl
