// The project configured as a subdirectory of another CMake project (a host application or a
// test harness): every path it names must be its own, not the outer project's.
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr int configureTimeoutMs = 240000;

/** The compile command of the first entry whose source file ends with `suffix`. */
juce::var compileEntry (const juce::var& commands, const juce::String& suffix)
{
    if (auto* entries = commands.getArray())
        for (auto& entry : *entries)
            if (entry["file"].toString().endsWith (suffix))
                return entry;
    return {};
}
} // namespace

TEST (Subproject, ConfiguresWithItsOwnSourcesResourcesAndIncludeRoot)
{
    const auto root = vesk::test::sourceDir();
    const auto outer = vesk::test::freshDir ("outer-project");
    const auto build = outer.getChildFile ("build");

    ASSERT_TRUE (outer.getChildFile ("CMakeLists.txt").replaceWithText (
        "cmake_minimum_required(VERSION 3.22)\n"
        "project(OuterHost LANGUAGES C CXX)\n"
        "add_subdirectory(\"" + root.getFullPathName() + "\" vesk)\n"));

    juce::String output;
    const int result = vesk::test::runCommand ({ "cmake", "-S", outer.getFullPathName(), "-B", build.getFullPathName(),
                                                 "-DCMAKE_BUILD_TYPE=Release" },
                                               &output, configureTimeoutMs);
    ASSERT_EQ (result, 0) << output;

    const auto inner = build.getChildFile ("vesk");
    const auto commands = juce::JSON::parse (build.getChildFile ("compile_commands.json"));
    ASSERT_TRUE (commands.isArray());

    const auto processor = compileEntry (commands, "/src/app/PluginProcessor.cpp");
    ASSERT_TRUE (processor.isObject()) << "the application's sources were not found";
    EXPECT_EQ (processor["file"].toString(), root.getChildFile ("src/app/PluginProcessor.cpp").getFullPathName());
    EXPECT_TRUE (processor["command"].toString().contains ("-I" + root.getChildFile ("src").getFullPathName()))
        << "include root";

    // The resources are generated inside the project's own build folder and compiled from there.
    EXPECT_TRUE (inner.getChildFile ("vesk_fonts/Manrope-Regular.ttf").existsAsFile());
    EXPECT_TRUE (inner.getChildFile ("drum_samples/kick01.wav").existsAsFile());
    EXPECT_FALSE (build.getChildFile ("vesk_fonts").exists());
    EXPECT_FALSE (build.getChildFile ("drum_samples").exists());
    EXPECT_TRUE (compileEntry (commands, "BinaryData1.cpp").isObject()) << "embedded resources";

    // The tests find the repository and their own build folder.
    const auto tests = compileEntry (commands, "/tests/TestMain.cpp");
    ASSERT_TRUE (tests.isObject());
    EXPECT_TRUE (tests["command"].toString().contains ("VESK_SOURCE_DIR=\\\"" + root.getFullPathName() + "\\\""))
        << tests["command"].toString();
    EXPECT_TRUE (tests["command"].toString().contains ("VESK_BINARY_DIR=\\\"" + inner.getFullPathName() + "\\\""));
}
