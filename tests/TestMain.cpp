#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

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

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleMock (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    if (std::getenv ("VESK_KEEP_TEST_DIR") == nullptr)
        juce::File (pattern).deleteRecursively();
    return result;
}
