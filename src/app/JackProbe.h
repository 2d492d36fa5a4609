#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** What asking the JACK server from a process of its own found out. */
enum class JackAnswer
{
    answered,  ///< a client opened and closed again: JACK can be offered
    noServer,  ///< the library said at once that no server runs: asking costs nothing, JACK stays offered
    noLibrary, ///< no JACK library here: the framework finds none either
    silent,    ///< the library did not return in time, or died inside: this process must not call it
    unknown    ///< the probe could not be started: the framework's own behaviour stands
};

/** The probe program that the build puts beside the application. */
inline constexpr const char* jackProbeName = "vesk-jack-probe";

/** How long the JACK server has to answer. A server that runs answers a new client within
    milliseconds even on a busy machine; one that does not run is reported at once. A checked
    build slows the probe as much as anything else (zvl::checkedBuildSlowdown). */
double jackProbeLimitMs();

/** Runs `probe` (see src/app/JackProbeTool.c) with this process's environment, so that it finds
    the JACK library and server this process would, and waits at most `limitMs` for it; a probe
    that overruns is killed and reaped. */
JackAnswer askJackServer (const juce::File& probe, double limitMs);

/** True only for a server known not to answer: nothing else is a reason to take JACK away. */
bool leavesJackOut (JackAnswer answer);

/** The banner shown when JACK was left out. */
juce::String jackLeftOutNotice();

/** True when dlopen's `file` names the JACK client library (libjack.so, libjack.so.0, ...), with
    or without a folder. */
bool namesJackLibrary (const char* file);
} // namespace zvl
