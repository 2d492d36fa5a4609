#include "TestSupport.h"

#include <app/PluginProcessor.h>
#include <gtest/gtest.h>

TEST (Environment, TestsRunInAPrivateHome)
{
    auto home = vesk::test::privateRoot();
    EXPECT_TRUE (home.isDirectory());
    EXPECT_TRUE (home.getFullPathName().contains ("vesk-test-"));
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::tempDirectory).getParentDirectory(), home.getParentDirectory());
}

TEST (Environment, ProcessorCanBeCreated)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->getName(), "VESK");
}

TEST (Environment, ACommandsCapEndsEverythingItStartedAndKeepsWhatItPrinted)
{
    // The background sleeper holds the output pipe open long after the shell is gone, as an
    // application started by a window driver would: the cap must end it too, or reading the
    // output waits for it.
    juce::String output;
    const auto code = vesk::test::runCommand ({ "sh", "-c", "sleep 600 & echo started; exec sleep 600" }, &output, 1000);
    EXPECT_EQ (code, -1);
    EXPECT_TRUE (output.contains ("started")) << output;
    EXPECT_TRUE (output.contains ("cap")) << output;

    EXPECT_EQ (vesk::test::runCommand ({ "sh", "-c", "echo done; exit 3" }, &output, 10000), 3);
    EXPECT_EQ (output.trim(), "done");
}
