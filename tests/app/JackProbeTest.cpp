// Asking the JACK server from a process of its own: what each way the probe can end means, that
// an overrunning probe leaves no process behind, and what the real probe program hears from a
// stand-in library (tests/fixtures/silentjack) that answers, reports no server or never returns.
#include "AppTestSupport.h"
#include "FreezeBound.h"
#include "TestSupport.h"

#include <app/JackProbe.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>

namespace
{
/** True when the process whose id `pidFile` holds is gone and reaped: not even a zombie is left. */
bool goneAndReaped (const juce::File& pidFile)
{
    const auto pid = pidFile.loadFileAsString().trim().getIntValue();
    return pid > 0 && ::kill (pid, 0) != 0 && errno == ESRCH;
}

/** Sets an environment variable for the life of the object, then puts back what was there, so
    that programs the same test process starts later find their usual libraries. */
class ScopedEnv
{
public:
    ScopedEnv (const char* nameToSet, const juce::String& value) : name (nameToSet)
    {
        if (const auto* old = std::getenv (name))
            previous = juce::String (old);
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnv()
    {
        if (previous.has_value())
            ::setenv (name, previous->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<juce::String> previous;
};

} // namespace

TEST (JackProbe, EachEndOfTheProbeMeansOneAnswer)
{
    const struct
    {
        const char* body;
        zvl::JackAnswer answer;
    } cases[] = {
        { "exit 0", zvl::JackAnswer::answered },
        { "exit 1", zvl::JackAnswer::noServer },
        { "exit 2", zvl::JackAnswer::noLibrary },
        { "exit 3", zvl::JackAnswer::unusable },
        { "exit 9", zvl::JackAnswer::unknown },
        // Died inside the library: this process would die there too.
        { "kill -SEGV $$", zvl::JackAnswer::silent },
        // Never ends: killed at the limit.
        { "exec sleep 100000", zvl::JackAnswer::silent },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        const auto pidFile = vesk::test::freshDir ("probe-pid").getChildFile ("pid");
        EXPECT_EQ (zvl::askJackServer (vesk::test::shellProbe (c.body, pidFile), vesk::test::freezeMs), c.answer);
        EXPECT_TRUE (goneAndReaped (pidFile)) << "the probe was left running or unreaped";
    }
    EXPECT_EQ (zvl::askJackServer (vesk::test::freshDir ("no-probe").getChildFile (zvl::jackProbeName), vesk::test::freezeMs),
               zvl::JackAnswer::unknown);
}

TEST (JackProbe, WhatEachAnswerMeansForTheJackDeviceType)
{
    using A = zvl::JackAnswer;
    const struct
    {
        A answer;
        bool leftOut;   // JACK is taken away at the start, with the banner
        bool reopened;  // a lost JACK device may be opened again
    } cases[] = {
        { A::answered, false, true },
        { A::noServer, false, false },
        // No library at all: the framework finds no JACK either, so there is nothing to take away.
        { A::noLibrary, false, false },
        // A library that cannot be asked whether its server answers is one that may not.
        { A::unusable, true, false },
        { A::silent, true, false },
        { A::unknown, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.answer);
        EXPECT_EQ (zvl::leavesJackOut (c.answer), c.leftOut);
        EXPECT_EQ (zvl::jackServerAnswers (c.answer), c.reopened);
    }
}

TEST (JackProbe, AProbeGivenUpIsKilledAtOnceRatherThanAtItsLimit)
{
    // The limit is far beyond the test's own time bound: an answer of `silent` would mean the
    // probe ran to it.
    const auto pidFile = vesk::test::freshDir ("probe-pid").getChildFile ("pid");
    const auto probe = vesk::test::shellProbe ("exec sleep 100000", pidFile);
    std::atomic<bool> giveUp { false };
    std::thread giver ([&]
    {
        // Given up once the probe runs (or, should it never write its id, after the freeze bound).
        const auto until = juce::Time::getMillisecondCounterHiRes() + vesk::test::freezeMs;
        while (pidFile.loadFileAsString().trim().getIntValue() <= 0 && juce::Time::getMillisecondCounterHiRes() < until)
            juce::Thread::sleep (1);
        giveUp = true;
    });
    const auto answer = zvl::askJackServer (probe, 10.0 * vesk::test::freezeMs, &giveUp);
    giver.join();
    EXPECT_EQ (answer, zvl::JackAnswer::unknown);
    EXPECT_TRUE (goneAndReaped (pidFile)) << "the probe was left running or unreaped";
}

TEST (JackProbe, TheGateKnowsTheJackLibraryByItsFileName)
{
    const struct
    {
        const char* file;
        bool jack;
    } cases[] = {
        { "libjack.so.0", true },
        { "libjack.so", true },
        { "/usr/lib/x86_64-linux-gnu/libjack.so.0.1.0", true },
        { "libjackserver.so.0", false },
        { "libjack.so0", false },
        { "/opt/libjack.so/libasound.so.2", false },
        { "libasound.so.2", false },
        { "", false },
        { nullptr, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zvl::namesJackLibrary (c.file), c.jack) << (c.file != nullptr ? c.file : "(null)");
}

TEST (JackProbe, TheProbeProgramHearsWhatTheLibrarySays)
{
    const auto probe = vesk::test::jackProbeProgram();
    ASSERT_TRUE (probe.existsAsFile());
    const auto* inherited = std::getenv ("LD_LIBRARY_PATH");

    const struct
    {
        const char* libraries;
        const char* mode;
        zvl::JackAnswer answer;
    } cases[] = {
        { VESK_SILENT_JACK_DIR, "none", zvl::JackAnswer::noServer },
        { VESK_SILENT_JACK_DIR, "hang-in:somebody-else", zvl::JackAnswer::answered },
        { VESK_SILENT_JACK_DIR, "hang-in:vesk-jack-probe", zvl::JackAnswer::silent },
        { VESK_SILENT_JACK_DIR, "hang", zvl::JackAnswer::silent },
        // Without jack_client_close the probe cannot ask, and calls nothing.
        { VESK_SILENT_JACK_WITHOUT_CLOSE_DIR, "hang", zvl::JackAnswer::unusable },
        { VESK_SILENT_JACK_WITHOUT_CLOSE_DIR, "hang-in:somebody-else", zvl::JackAnswer::unusable },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.libraries) + " " + c.mode);
        // The probe finds its library as the application would: the stand-in comes first.
        const ScopedEnv path ("LD_LIBRARY_PATH", juce::String (c.libraries) + (inherited != nullptr ? ":" + juce::String (inherited) : juce::String()));
        const ScopedEnv mode ("VESK_STANDIN_JACK", c.mode);
        EXPECT_EQ (zvl::askJackServer (probe, vesk::test::freezeMs), c.answer);
    }
}
