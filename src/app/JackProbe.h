#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace zvl
{
/** What asking the JACK server from a process of its own found out. */
enum class JackAnswer
{
    answered,  ///< a client opened and closed again: JACK can be offered
    noServer,  ///< the library said at once that no server runs: asking costs nothing, JACK stays offered
    noLibrary, ///< no JACK library here: the framework finds none either
    unusable,  ///< a library without the calls a client needs: what it does when called is anybody's guess
    silent,    ///< the library did not return in time, or died inside: this process must not call it
    unknown    ///< the probe could not be started, or was given up: nothing is known of the server
};

/** The probe program that the build puts beside the application. */
inline constexpr const char* jackProbeName = "vesk-jack-probe";

/** How long the JACK server has to answer. A server that runs answers a new client within
    milliseconds even on a busy machine; one that does not run is reported at once. A checked
    build slows the probe as much as anything else (zvl::checkedBuildSlowdown). */
double jackProbeLimitMs();

/** Runs `probe` (see src/app/JackProbeTool.c) with this process's environment, so that it finds
    the JACK library and server this process would, and waits at most `limitMs` for it; a probe
    that overruns is killed and reaped. When `giveUp` is given and becomes true meanwhile, the
    probe is killed and reaped at once and the answer is `unknown`. */
JackAnswer askJackServer (const juce::File& probe, double limitMs, const std::atomic<bool>* giveUp = nullptr);

/** True for a server known not to answer, and for a library that cannot be asked whether it
    does: nothing else is a reason to take JACK away. */
bool leavesJackOut (JackAnswer answer);

/** True only when the server answered: the one case in which the framework may be let near the
    JACK library while the application runs, since its calls would hold the message thread for as
    long as a server does not answer. */
bool jackServerAnswers (JackAnswer answer);

/** The banner shown when JACK was left out. */
juce::String jackLeftOutNotice();

/** True when dlopen's `file` names the JACK client library (libjack.so, libjack.so.0, ...), with
    or without a folder. */
bool namesJackLibrary (const char* file);
} // namespace zvl
