#pragma once

#include <model/CustomStores.h>
#include <model/SettingsFiles.h>

#include <gtest/gtest.h>

namespace vesk::test
{
/** Starts every test from empty custom stores and no settings files, whatever ran before. */
class CleanStoresTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        zvl::settingsFolder().deleteRecursively();
        zvl::resetCustomStoresForTesting();
    }

    static void writeGenres (const juce::String& text)
    {
        zvl::settingsFolder().createDirectory();
        zvl::customGroovesFile().replaceWithText (text);
        zvl::resetCustomStoresForTesting();
    }
};
} // namespace vesk::test
