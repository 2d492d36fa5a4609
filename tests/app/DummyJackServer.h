#pragma once

// A JACK server on its dummy driver, private to one test by its server name (the test points
// JACK_DEFAULT_SERVER at it), started, stopped and started again by the test itself, by its
// process id.
#include "TestSupport.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vesk::test
{
class DummyJackServer
{
public:
    static constexpr int defaultBlock = 512;

    explicit DummyJackServer (double rate = 48000.0, int block = defaultBlock)
        : name ("vesk-test-" + juce::String ((int) ::getpid()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000))),
          period (block)
    {
        start (rate);
    }

    ~DummyJackServer()
    {
        // A server ended by SIGKILL leaves its entry in the machine's registry of JACK servers,
        // which holds eight: started again under its name, it takes the entry back, and ended
        // cleanly it gives it up.
        if (unclean)
        {
            start (lastRate);
            waitUntilReady();
        }
        stop (SIGTERM);
    }

    DummyJackServer (const DummyJackServer&) = delete;
    DummyJackServer& operator= (const DummyJackServer&) = delete;

    bool started() const { return pid > 0; }

    /** Starts the server (again, after `stop`) at `rate`, under the same name, with `playback`
        playback ports (none: a server that answers but has nothing to play to). */
    void start (double rate, int playback = 2)
    {
        const juce::File jackd ("/usr/bin/jackd");
        if (pid > 0 || ! jackd.existsAsFile())
            return;
        lastRate = rate;
        unclean = false;

        std::vector<std::string> args { jackd.getFullPathName().toStdString(), "-n", name.toStdString(), "--no-realtime",
                                        "-d", "dummy", "-r", std::to_string ((int) rate), "-p", std::to_string (period),
                                        "-P", std::to_string (playback) };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        // The server's banner would only clutter the test log.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        posix_spawn_file_actions_addopen (&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn (&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&quiet);
    }

    /** Ends the server with `signal` (SIGKILL: as a server that dies) and reaps it. */
    void stop (int signal)
    {
        if (pid <= 0)
            return;
        ::kill (pid, signal);
        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        pid = -1;
        unclean = signal == SIGKILL;
    }

    /** The server's ports as jack_lsp lists them, or an empty text when it does not answer. */
    juce::String ports() const
    {
        juce::String out;
        if (runCommand ({ "/usr/bin/jack_lsp", "-s", name }, &out, lspCapMs) != 0)
            return {};
        return out;
    }

    /** Waits until the server answers clients. */
    bool waitUntilReady() const
    {
        return pumpUntil ([this] { return ports().contains ("system:playback"); }, startCapMs);
    }

    const juce::String name;

private:
    static constexpr int lspCapMs = 2000, startCapMs = 10000;
    const int period;
    pid_t pid = -1;
    double lastRate = 0.0;
    bool unclean = false;
};
} // namespace vesk::test
