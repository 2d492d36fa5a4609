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
