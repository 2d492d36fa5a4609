// The real application playing a song through a JACK server of the test's own (on its dummy
// driver), which the test kills while the song plays and starts again at another rate: the
// transport stops and the banner says so, VESK's client is back on the server with nobody doing
// anything, the banner goes, and the song plays and exports at the new rate with its pitch. Judged
// from outside: the screen, the server's port list, recordings of the application's output and
// the exported file read back with sox. The pictures are kept as test-artifacts/jack-back-*.png.
#include "AppDriving.h"
#include "ScreenWatch.h"
#include "FreezeBound.h"
#include "TestSupport.h"
#include "app/AppTestSupport.h"
#include "ui/road/RoadExportSteps.h"

#include <app/DeviceWatch.h>
#include <app/StandaloneSettings.h>
#include <engine/CheckedBuild.h>
#include <ui/EditorLayout.h>
#include <ui/Fonts.h>
#include <ui/Palette.h>
#include <ui/build/BuildLayout.h>
#include <ui/output/OutputPageLayout.h>

#include <gtest/gtest.h>

namespace
{
using vesk::test::area;
using vesk::test::at;
using vesk::test::rgb;
using vesk::test::secondsIn;
using vesk::test::step;
using vesk::test::watch;

constexpr int editorWidth = 1280, editorHeight = 800, barHeight = 72;
constexpr double firstRate = 48000.0, secondRate = 44100.0;
/** Seconds the application's output is recorded for, before and after. */
constexpr int recordSeconds = 2;
/** The song: the stand-in's two seconds, with the piano stem alone, a clean tone. */
constexpr double songSeconds = 2.0;
const char* const standInSong = R"({"stems": ["piano"]})";
/** How far a pitch may stray between two recordings: the zero crossings counted in two seconds
    give it to well under this, and a song played at the wrong rate is 8.8 % off. */
constexpr double pitchTolerance = 0.01;
/** Pixels of the banner's pill row that may differ from its width: the rounded corners and the
    edge pixels that are only partly covered. */
constexpr int pillSlack = 6;
/** The playhead while the song plays: its line and its dot in full gold, many pixels; stopped, it
    dims (where its line crosses its dot, to within 40 of gold) and none is left that near. */
constexpr int playingGold = 20, stoppedGold = 2, goldTolerance = 12;

/** The tone's frequency in a WAV file, from its first channel, as sox reads the file. */
double pitchOf (const juce::File& wav)
{
    const auto samples = vesk::road::exporting::samplesOf (wav);
    const auto channels = (int) vesk::road::exporting::soxiNumber (wav, "-c");
    if (samples.empty() || channels < 1)
        return -1.0;
    juce::AudioBuffer<float> first (1, (int) samples.size() / channels);
    for (int k = 0; k < first.getNumSamples(); ++k)
        first.setSample (0, k, (float) samples[(size_t) (k * channels)] / 2147483648.0f);
    return vesk::test::toneFrequency (first, vesk::road::exporting::soxiNumber (wav, "-r"));
}

} // namespace

TEST (JackComesBack, TheServerKilledWhilePlayingThenStartedAtAnotherRateBringsVeskBackWithTheBannerGoneAndTheSongAtItsPitch)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    const auto build = zvl::build::stripLayout (editorWidth, editorHeight - barHeight);
    const auto page = zvl::outputpage::layoutPage ({ 0, 0, editorWidth, editorHeight - barHeight }, 6);
    const auto onPage = [] (juce::Rectangle<int> r) { return r.translated (0, barHeight); };
    const auto remix = zvl::outputpage::layoutRemix (page.stemCard, 9);
    const auto playhead = onPage (page.timelineBar).expanded (4, 2);
    const auto pill = zvl::noticePillBounds (editorWidth, zvl::uiFont (12.5f, true).getStringWidthFloat (zvl::devicewatch::stoppedNotice ("JACK", {})));
    // A row of the pill above its text, and a little on either side of it.
    const juce::Rectangle<int> pillRow (pill.getX() - 12, pill.getY() + 6, pill.getWidth() + 24, 1);
    const auto exported = vesk::test::freshDir ("jack-back-export").getChildFile ("after-restart.wav");
    // Only a cap on a wait: the watcher tries every 1.5 s.
    const double backCapSeconds = 10.0 * zvl::checkedBuildSlowdown;

    juce::Array<juce::var> steps {
        step ({ { "do", "click" }, { "at", at (onPage (build.compose).getCentre()) } }),
        // The Remix button shows once the stems have come and their card has gone.
        step ({ { "do", "waitcolour" }, { "at", at (onPage ({ remix.button.getX() + 8, remix.button.getCentreY(), 1, 1 }).getPosition()) },
                { "colour", rgb (zvl::palette::accent) }, { "tolerance", 80 }, { "name", "ready" } }),
        step ({ { "do", "click" }, { "at", at (onPage (page.playButton).getCentre()) } }),
        watch ("playing", { area (playhead, zvl::palette::gold, goldTolerance, playingGold, -1) }, {}, 150.0),
        step ({ { "do", "jackrec" }, { "name", "before" }, { "s", recordSeconds } }),
        step ({ { "do", "jackkill" }, { "signal", "KILL" }, { "settle", 0.0 } }),
        // Within the freeze bound of the kill: the banner, and the playhead no longer playing.
        watch ("stopped",
               { area (pillRow, zvl::palette::accent, 40, pill.getWidth() - pillSlack, pill.getWidth() + pillSlack),
                 area (playhead, zvl::palette::gold, goldTolerance, 0, stoppedGold) },
               "jackkill", vesk::test::freezeMs / 1000.0),
        step ({ { "do", "loopreport" }, { "name", "loop-before-restart" } }),
        step ({ { "do", "jackstart" }, { "rate", (int) secondRate }, { "settle", 0.0 } }),
        step ({ { "do", "jackclient" }, { "name", "client" }, { "cap", backCapSeconds }, { "settle", 0.0 } }),
        step ({ { "do", "loopreport" }, { "name", "loop-reconnect" } }),
        // The banner goes (and the notice that the song is converted to the new rate, after it).
        watch ("back", { area (pillRow, zvl::palette::accent, 40, 0, 4) }, "jackstart", 150.0),
        step ({ { "do", "click" }, { "at", at (onPage (page.playButton).getCentre()) } }),
        watch ("playing-again", { area (playhead, zvl::palette::gold, goldTolerance, playingGold, -1) }, {}, 150.0),
        step ({ { "do", "jackrec" }, { "name", "after" }, { "s", recordSeconds } }),
        step ({ { "do", "click" }, { "at", at (onPage (page.exportButton).getCentre()) } }),
    };
    vesk::road::exporting::saveThroughDialog (steps, "Export full instrumental", "export-dialog", exported, exported);
    steps.add (step ({ { "do", "quit" }, { "name", "quit" } }));

    vesk::test::Capture capture;
    const bool ran = vesk::test::driveAppWith (capture, vesk::test::freshDir ("jack-back-home"),
                                               { "--jack", "--loop-report", "--sign-in", "maker@studio.example:secret", "--standin", "0",
                                                 "--standin-config", standInSong },
                                               juce::var (steps), "jack-back-", 280000);
    EXPECT_TRUE (ran);

    const auto stopped = juce::JSON::parse (capture.dir.getChildFile ("stopped.json"));
    ASSERT_TRUE (stopped.isObject()) << capture.driverOutput;
    EXPECT_TRUE ((bool) stopped["met"]) << "the banner and the stopped playhead within the freeze bound of the kill: "
                                        << juce::JSON::toString (stopped["counts"]);

    const auto client = juce::JSON::parse (capture.dir.getChildFile ("client.json"));
    ASSERT_TRUE (client.isObject()) << capture.driverOutput;
    EXPECT_FALSE (vesk::test::stringsOf (client["ports"]).isEmpty()) << "VESK's client back on the server";
    const auto connections = client["connections"].toString();
    EXPECT_TRUE (connections.contains ("VESK:out_1\n   system:playback_1")) << connections;

    const auto back = juce::JSON::parse (capture.dir.getChildFile ("back.json"));
    EXPECT_TRUE ((bool) back["met"]) << "the banner went";

    // The song plays again, at the new rate, with the pitch it had.
    const auto before = capture.dir.getChildFile ("before.wav"), after = capture.dir.getChildFile ("after.wav");
    EXPECT_EQ (vesk::road::exporting::soxiNumber (before, "-r"), firstRate);
    EXPECT_EQ (vesk::road::exporting::soxiNumber (after, "-r"), secondRate);
    const auto pitch = pitchOf (before);
    ASSERT_GT (pitch, 0.0);
    EXPECT_NEAR (pitchOf (after), pitch, pitch * pitchTolerance) << "played after the restart";
    EXPECT_GT (vesk::road::exporting::peakOf (vesk::road::exporting::samplesOf (after)), 0.05) << "not silent";

    vesk::road::exporting::expectAudio (exported, songSeconds, secondRate, 2, "the full mix exported after the restart");
    EXPECT_NEAR (pitchOf (exported), pitch, pitch * pitchTolerance) << "exported after the restart";

    const auto reconnect = juce::JSON::parse (capture.dir.getChildFile ("loop-reconnect.json"));
    ASSERT_TRUE (reconnect.isObject()) << "the message thread answered after the device came back";
    EXPECT_LT ((double) reconnect["longestMs"], vesk::test::freezeMs);

    const auto quit = juce::JSON::parse (capture.dir.getChildFile ("quit.json"));
    EXPECT_EQ ((int) quit["exitCode"], 0);

    std::printf ("banner and stopped playhead %.2f s after the kill; client back %.2f s after the server answered again; "
                 "banner gone %.2f s after; message thread's longest stretch meanwhile %.1f ms (%s); load %s\n",
                 secondsIn (capture, "stopped"), secondsIn (capture, "client"), secondsIn (capture, "back"), (double) reconnect["longestMs"],
                 reconnect["doing"].toString().toRawUTF8(),
                 juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).toRawUTF8());
}

TEST (JackComesBack, ClosingTheWindowWhileTheServerIsAwayQuitsAtOnceAndKeepsTheChoiceOfJack)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    const auto pill = zvl::noticePillBounds (editorWidth, zvl::uiFont (12.5f, true).getStringWidthFloat (zvl::devicewatch::stoppedNotice ("JACK", {})));
    const juce::Rectangle<int> pillRow (pill.getX() - 12, pill.getY() + 6, pill.getWidth() + 24, 1);
    const auto home = vesk::test::freshDir ("jack-away-home");

    // The window closes while VESK tries the server again and again. The driver leaves the About
    // call-out open over the pill's place: a click on the top bar's empty middle closes it first.
    const juce::Array<juce::var> steps {
        step ({ { "do", "click" }, { "at", at (juce::Point<int> (400, 20)) } }),
        step ({ { "do", "waitgone" }, { "window", "^$" } }),
        step ({ { "do", "jackkill" }, { "signal", "KILL" }, { "settle", 0.0 } }),
        watch ("away", { area (pillRow, zvl::palette::accent, 40, pill.getWidth() - pillSlack, pill.getWidth() + pillSlack) }, "jackkill",
               vesk::test::freezeMs / 1000.0),
        step ({ { "do", "quit" }, { "name", "quit" } }),
    };
    vesk::test::Capture capture;
    EXPECT_TRUE (vesk::test::driveAppWith (capture, home, { "--jack", "--sign-in", "maker@studio.example:secret", "--standin", "0" },
                                           juce::var (steps), "jack-away-", 280000));

    const auto quit = juce::JSON::parse (capture.dir.getChildFile ("quit.json"));
    ASSERT_TRUE (quit.isObject()) << capture.driverOutput;
    EXPECT_EQ ((int) quit["exitCode"], 0);
    // No wait on a probe or a device: the whole quit, settings saved, within the freeze bound.
    EXPECT_LT ((double) quit["seconds"], vesk::test::freezeMs / 1000.0);
    const auto saved = zvl::readStandaloneSettings (home.getChildFile (".config/VESK.settings"));
    ASSERT_EQ (saved.xmlValues.count ("audioSetup"), 1u);
    ASSERT_NE (saved.xmlValues.at ("audioSetup"), nullptr);
    EXPECT_EQ (saved.xmlValues.at ("audioSetup")->getStringAttribute ("deviceType"), "JACK") << "the user's choice, for the next start";
    EXPECT_EQ (saved.xmlValues.at ("audioSetup")->getDoubleAttribute ("audioDeviceRate"), 48000.0);
    std::printf ("quit %.2f s after the close, exit %d\n", (double) quit["seconds"], (int) quit["exitCode"]);
}
