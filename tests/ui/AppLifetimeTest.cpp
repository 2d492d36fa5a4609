// The real application as a program among others on its display: another X client unmaps and maps
// its window, a logout or a terminal ends it with a signal. Each run has a display and a home of
// its own (tests/ui/app_lifetime.py).
#include "AppDriving.h"
#include "TestSupport.h"

#include <app/PluginProcessor.h>
#include <app/StandaloneSettings.h>

#include <gtest/gtest.h>

namespace
{
/** Runs tests/ui/app_lifetime.py in `mode` against the application with `home` as its home;
    returns what it wrote, with what it printed in `output`. */
juce::var runLifetime (const juce::StringArray& mode, const juce::File& home, juce::String& output)
{
    const auto result = vesk::test::freshDir ("lifetime").getChildFile ("result.json");
    juce::StringArray command { "xvfb-run", "-a", "-s", "-screen 0 1400x900x24", "/usr/bin/python3",
                                vesk::test::sourceDir().getChildFile ("tests/ui/app_lifetime.py").getFullPathName(),
                                "--app", vesk::test::appBinary().getFullPathName(), "--home", home.getFullPathName(),
                                "--out", result.getFullPathName() };
    command.addArray (mode);
    // Only a hang comes near this: every wait inside has its own cap.
    if (vesk::test::runCommand (command, &output, 280000) != 0)
        ADD_FAILURE() << "the run: " << output;
    return juce::JSON::parse (result);
}

/** The plug-in state the standalone wrapper saved in the settings file under `home`. */
juce::String savedState (const juce::File& home)
{
    const auto xml = juce::XmlDocument::parse (home.getChildFile (".config/VESK.settings"));
    if (xml == nullptr)
        return {};
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            return value->getStringAttribute ("val");
    return {};
}
} // namespace

TEST (AppLifetime, TheWindowIsPaintedAgainAfterEveryMapFromAnotherClient)
{
    // Nothing but the unmaps and maps reaches the application: a map whose expose waits unseen
    // in Xlib's queue leaves the window black for good.
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    static constexpr int cycles = 100;
    juce::String output;
    const auto result = runLifetime ({ "remap", "--cycles", juce::String (cycles) }, vesk::test::freshDir ("remap-home"), output);
    EXPECT_EQ ((int) result["cycles"], cycles) << output;
    EXPECT_EQ ((int) result["painted"], cycles) << output;
    std::printf ("longest wait for a paint after a map: %.3f s\n", (double) result["longestSeconds"]);
}

TEST (AppLifetime, TheWindowIsFoundWhereItWentAfterTheApplicationStalledAtTheCorner)
{
    // Held still for three seconds as its window first shows at the screen's corner, where the
    // framework maps it before it moves it, the application is still seen past its splash and
    // painted again after each map, where the window really stands.
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    static constexpr int cycles = 5;
    juce::String output;
    const auto result = runLifetime ({ "--hold-at-corner", "3", "remap", "--cycles", juce::String (cycles) },
                                     vesk::test::freshDir ("held-home"), output);
    EXPECT_TRUE ((bool) result["held"]) << output;
    EXPECT_EQ ((int) result["painted"], cycles) << output;
}

TEST (AppLifetime, ATerminationSignalQuitsAsClosingTheWindowDoes)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    juce::String closedState;
    for (auto* by : { "close", "TERM", "INT" })
    {
        SCOPED_TRACE (by);
        const auto home = vesk::test::freshDir (juce::String ("ended-home-") + by);
        juce::String output;
        const auto result = runLifetime ({ "end", "--by", by }, home, output);
        ASSERT_TRUE (result.isObject()) << output;
        EXPECT_EQ (result["exitCode"], juce::var (0)) << output;
        EXPECT_GT ((int) result["segmentsWhileRunning"], 0) << "the window's image lives in shared memory";
        EXPECT_EQ ((int) result["segmentsLeft"], 0) << "shared memory left behind";
        std::printf ("%s: ended %.2f s after the request\n", by, (double) result["seconds"]);

        // Saved as at a close: the same state, and one the processor takes back.
        const auto state = savedState (home);
        ASSERT_TRUE (state.isNotEmpty()) << "no plug-in state in the settings file";
        if (closedState.isEmpty())
            closedState = state;
        EXPECT_EQ (state, closedState);
        juce::MemoryBlock data;
        ASSERT_TRUE (data.fromBase64Encoding (state));
        ZarvelAudioProcessor processor;
        const auto before = processor.specReplacements.load();
        processor.setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_GT (processor.specReplacements.load(), before) << "the saved state holds no blueprint";
    }
}

TEST (AppLifetime, TheHostsSettingsSurviveAQuitAndTheNextStart)
{
    // Written by the framework's own settings class, as the framework's standalone host wrote them:
    // a saved state with a blueprint of its own, a window position, an audio set-up naming a
    // device this machine does not have (kept as chosen, though the default device plays).
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    static constexpr int savedBpm = 133;
    const auto home = vesk::test::freshDir ("settings-round-trip");
    const auto file = home.getChildFile (".config/VESK.settings");
    {
        juce::MemoryBlock state;
        {
            ZarvelAudioProcessor processor;
            processor.spec.bpm = savedBpm;
            processor.getStateInformation (state);
        }
        juce::PropertiesFile::Options options;
        juce::PropertiesFile settings (file, options);
        const auto device = juce::parseXML ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"vesk-no-such-device\"/>");
        settings.setValue ("audioSetup", device.get());
        settings.setValue ("filterState", state.toBase64Encoding());
        settings.setValue ("windowX", 40);
        settings.setValue ("windowY", 30);
        ASSERT_TRUE (settings.save());
    }

    juce::String output;
    const auto result = runLifetime ({ "end", "--by", "TERM" }, home, output);
    ASSERT_TRUE (result.isObject()) << output;
    EXPECT_EQ (result["exitCode"], juce::var (0)) << output;

    const auto saved = zvl::readStandaloneSettings (file);
    EXPECT_EQ (saved.values["windowX"], "40");
    EXPECT_EQ (saved.values["windowY"], "30");
    ASSERT_EQ (saved.xmlValues.count ("audioSetup"), 1u);
    ASSERT_NE (saved.xmlValues.at ("audioSetup"), nullptr);
    EXPECT_EQ (saved.xmlValues.at ("audioSetup")->getStringAttribute ("audioOutputDeviceName"), "vesk-no-such-device");

    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (saved.values["filterState"]));
    ZarvelAudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (processor.spec.bpm, savedBpm) << "the saved state was restored at the start and saved again";
}
