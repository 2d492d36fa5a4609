// Asking the JACK server from a process of its own: what each way the probe can end means, that
// an overrunning probe leaves no process behind, and what the real probe program hears from a
// stand-in library (tests/fixtures/silentjack) that answers, reports no server or never returns.
#include "FreezeBound.h"
#include "TestSupport.h"

#include <app/JackProbe.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>

namespace
{
/** A probe that is a shell script running `body`, which first writes its process id into
    `pidFile`. */
juce::File scriptProbe (const juce::String& body, const juce::File& pidFile)
{
    auto file = vesk::test::freshDir ("probe").getChildFile ("probe.sh");
    file.replaceWithText ("#!/bin/sh\necho $$ > '" + pidFile.getFullPathName() + "'\n" + body + "\n", false, false, "\n");
    file.setExecutePermission (true);
    return file;
}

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

/** The probe program the build put beside the application. */
juce::File realProbe()
{
    for (auto* config : { "RelWithDebInfo", "Release", "Debug", "MinSizeRel" })
    {
        auto f = juce::File (VESK_BINARY_DIR).getChildFile ("Vesk_artefacts").getChildFile (config)
                     .getChildFile ("Standalone").getChildFile (zvl::jackProbeName);
        if (f.existsAsFile())
            return f;
    }
    return {};
}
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
        EXPECT_EQ (zvl::askJackServer (scriptProbe (c.body, pidFile), vesk::test::freezeMs), c.answer);
        EXPECT_TRUE (goneAndReaped (pidFile)) << "the probe was left running or unreaped";
    }
    EXPECT_EQ (zvl::askJackServer (vesk::test::freshDir ("no-probe").getChildFile (zvl::jackProbeName), vesk::test::freezeMs),
               zvl::JackAnswer::unknown);
}

TEST (JackProbe, OnlyAServerThatDoesNotAnswerLeavesJackOut)
{
    using A = zvl::JackAnswer;
    for (auto a : { A::answered, A::noServer, A::noLibrary, A::unknown })
        EXPECT_FALSE (zvl::leavesJackOut (a));
    EXPECT_TRUE (zvl::leavesJackOut (A::silent));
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
    const auto probe = realProbe();
    ASSERT_TRUE (probe.existsAsFile());
    // The probe finds its library as the application would: the stand-in comes first.
    const auto* inherited = std::getenv ("LD_LIBRARY_PATH");
    const ScopedEnv path ("LD_LIBRARY_PATH", juce::String (VESK_SILENT_JACK_DIR) + (inherited != nullptr ? ":" + juce::String (inherited) : juce::String()));

    const struct
    {
        const char* mode;
        zvl::JackAnswer answer;
    } cases[] = {
        { "none", zvl::JackAnswer::noServer },
        { "hang-in:somebody-else", zvl::JackAnswer::answered },
        { "hang-in:vesk-jack-probe", zvl::JackAnswer::silent },
        { "hang", zvl::JackAnswer::silent },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        const ScopedEnv mode ("VESK_STANDIN_JACK", c.mode);
        EXPECT_EQ (zvl::askJackServer (probe, vesk::test::freezeMs), c.answer);
    }
}
