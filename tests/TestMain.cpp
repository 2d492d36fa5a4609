#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** Starts a virtual X display of this process's own and points DISPLAY at it. Tests that open
    windows, move the pointer with xdotool or drag between X clients would otherwise share one
    display with every test CTest runs beside them: a window of another process takes the focus,
    and a popup menu closes the moment its application stops being the active one. Returns the
    server's process id, or 0 when none could be started (the inherited display is then used). */
pid_t startPrivateDisplay()
{
    int fds[2];
    if (pipe (fds) != 0)
        return 0;

    const pid_t pid = fork();
    if (pid == 0)
    {
        close (fds[0]);
        // The server must not outlive a test that crashes.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        const auto fd = std::to_string (fds[1]);
        execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24",
                "-nolisten", "tcp", "-noreset", (char*) nullptr);
        _exit (127);
    }
    close (fds[1]);
    if (pid < 0)
    {
        close (fds[0]);
        return 0;
    }

    // The server writes its display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read (fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close (fds[0]);
    if (number.empty())
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        return 0;
    }
    setenv ("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}

bool onlyListsTests (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}
} // namespace

// Every test process gets its own HOME, XDG_CONFIG_HOME and TMPDIR, so tests never touch the
// user's files and processes that CTest runs side by side never touch each other's.
int main (int argc, char** argv)
{
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/vesk-test-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        return 2;

    const auto home = pattern + "/home";
    const auto config = home + "/.config";
    const auto tmp = pattern + "/tmp";
    for (auto* dir : { home.c_str(), config.c_str(), tmp.c_str() })
        juce::File (dir).createDirectory();

    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv ("TMPDIR", tmp.c_str(), 1);

    const pid_t display = onlyListsTests (argc, argv) ? 0 : startPrivateDisplay();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleMock (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    if (display > 0)
    {
        kill (display, SIGTERM);
        waitpid (display, nullptr, 0);
    }

    if (std::getenv ("VESK_KEEP_TEST_DIR") == nullptr)
        juce::File (pattern).deleteRecursively();
    return result;
}
