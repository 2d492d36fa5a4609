// The real application started with a settings file of each kind that once crashed, hung, read
// out of bounds or held back its window: it paints and goes on to the sign-in panel, and a
// refused file is set aside.
#include "AppDriving.h"

#include <CraftedXml.h>
#include <KnownPluginListText.h>

#include <gtest/gtest.h>

using namespace vesk::test;

TEST (CraftedSettingsAtStart, TheWindowPaintsAndARefusedFileIsSetAside)
{
    ASSERT_TRUE (appBinary().existsAsFile());

    struct Kind
    {
        const char* name;
        const char* file;
        std::string content;
        bool setAside;
    };
    const auto& crafted = vesk::craftedXml();
    constexpr const char* knownPlugins = ".config/Hallomire/VESK/plugins.xml";
    const Kind kinds[] = {
        { "crash", knownPlugins, crafted[0].text ("KNOWNPLUGINS"), true },          // self-referencing entity
        { "hang", knownPlugins, crafted[1].text ("KNOWNPLUGINS"), true },           // instruction in content
        { "out-of-bounds", knownPlugins, crafted[2].text ("KNOWNPLUGINS"), true },  // reference cut short
        { "stall", knownPlugins, vesk::knownPluginListText (20000), false },        // cut, not damaged
        // The standalone host's own settings, which the framework reads before the processor exists.
        { "host-settings", ".config/VESK.settings", crafted[0].text ("PROPERTIES"), true },
    };

    for (const auto& kind : kinds)
    {
        const auto home = freshDir ("crafted-home");
        const auto file = home.getChildFile (kind.file);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (kind.content.data(), kind.content.size()));

        // The driver fails a run whose window never shows the splash or the sign-in panel.
        Capture capture;
        EXPECT_TRUE (driveAppWith (capture, home, {}, {}, juce::String ("crafted-") + kind.name + "-", 240000)) << kind.name;
        EXPECT_TRUE (capture.image ("sign-in").isValid()) << kind.name;

        // A refused file is gone from its place; the host may have written a fresh one there as
        // the application quit, but never the refused bytes again.
        if (kind.setAside && file.existsAsFile())
        {
            juce::MemoryBlock now;
            ASSERT_TRUE (file.loadFileAsData (now));
            EXPECT_NE (std::string (static_cast<const char*> (now.getData()), now.getSize()), kind.content) << kind.name;
        }
        else
        {
            EXPECT_EQ (file.existsAsFile(), ! kind.setAside) << kind.name;
        }
        EXPECT_EQ (file.getSiblingFile (file.getFileName() + ".damaged").existsAsFile(), kind.setAside) << kind.name;
    }
}
