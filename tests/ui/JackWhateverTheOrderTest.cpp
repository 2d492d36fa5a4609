// The real application with JACK chosen, and a JACK server of the test's own (on its dummy driver)
// that is not where VESK expects it: started after VESK, killed within VESK's first half second,
// killed again while VESK reconnects, back without playback ports; then no audio output at all,
// and a start on a loaded machine. Judged from outside: the banner on the screen, the server's
// list of clients and their connections, a recording of VESK's output, an exported file read back
// with sox. The pictures are kept as test-artifacts/jack-order-*.png.
#include "AppDriving.h"
#include "FreezeBound.h"
#include "ScreenWatch.h"
#include "TestSupport.h"
#include "ui/road/RoadExportSteps.h"

#include <app/DeviceWatch.h>
#include <engine/CheckedBuild.h>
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
constexpr int jackRate = 48000;
/** Pixels of a pill's row that may differ from its width: the rounded corners and the edge pixels
    that are only partly covered. */
constexpr int pillSlack = 6;
/** A pill's row with no pill on it: a few pixels of the page beneath may come near the accent. */
constexpr int noPill = 4;
/** The playhead while the song plays: many pixels in full gold; stopped, none that near. */
constexpr int playingGold = 20, stoppedGold = 2, goldTolerance = 12;
const char* const standInSong = R"({"stems": ["piano"]})";
const juce::StringArray signedIn { "--sign-in", "maker@studio.example:secret", "--standin", "0" };

/** What the issue asks of any reconnect: VESK's ports connected within ten seconds of a usable
    server. Only a cap on a wait. */
double backCapSeconds()
{
    return 10.0 * zvl::checkedBuildSlowdown;
}

juce::Rectangle<int> onPage (juce::Rectangle<int> r)
{
    return r.translated (0, barHeight);
}

/** The banner showing `notice`, from the mark `since`. */
juce::var bannerShows (const juce::String& name, const juce::String& notice, const juce::String& since, double capSeconds)
{
    const auto pill = vesk::test::noticePill (editorWidth, notice);
    return watch (name, { area (vesk::test::noticePillRow (editorWidth, notice), zvl::palette::accent, 40, pill.getWidth() - pillSlack,
                                pill.getWidth() + pillSlack) },
                  since, capSeconds);
}

/** No banner where the one showing `notice` stood. */
juce::var bannerGone (const juce::String& name, const juce::String& notice, const juce::String& since, double capSeconds)
{
    return watch (name, { area (vesk::test::noticePillRow (editorWidth, notice), zvl::palette::accent, 40, 0, noPill) }, since, capSeconds);
}

const juce::String jackNotice()
{
    return zvl::devicewatch::stoppedNotice ("JACK", {});
}

/** The steps that compose the stand-in's song and wait for it on the Output page. */
juce::Array<juce::var> composeSteps()
{
    const auto build = zvl::build::stripLayout (editorWidth, editorHeight - barHeight);
    const auto page = zvl::outputpage::layoutPage ({ 0, 0, editorWidth, editorHeight - barHeight }, 6);
    const auto remix = zvl::outputpage::layoutRemix (page.stemCard, 9);
    return {
        step ({ { "do", "click" }, { "at", at (onPage (build.compose).getCentre()) } }),
        // The Remix button shows once the stems have come and their card has gone.
        step ({ { "do", "waitcolour" }, { "at", at (onPage ({ remix.button.getX() + 8, remix.button.getCentreY(), 1, 1 }).getPosition()) },
                { "colour", rgb (zvl::palette::accent) }, { "tolerance", 80 }, { "name", "ready" } }),
    };
}

/** The driver leaves the About call-out open over the banner's place: a click on the top bar's
    empty middle closes it. */
juce::Array<juce::var> closeAbout()
{
    return { step ({ { "do", "click" }, { "at", at (juce::Point<int> (400, 20)) } }), step ({ { "do", "waitgone" }, { "window", "^$" } }) };
}

juce::Rectangle<int> playhead()
{
    const auto page = zvl::outputpage::layoutPage ({ 0, 0, editorWidth, editorHeight - barHeight }, 6);
    return onPage (page.timelineBar).expanded (4, 2);
}

juce::var clickPlay()
{
    const auto page = zvl::outputpage::layoutPage ({ 0, 0, editorWidth, editorHeight - barHeight }, 6);
    return step ({ { "do", "click" }, { "at", at (onPage (page.playButton).getCentre()) } });
}

juce::var json (const vesk::test::Capture& capture, const juce::String& name)
{
    return juce::JSON::parse (capture.dir.getChildFile (name + ".json"));
}

/** Whether a watch was met, and where it did not, what it saw. */
void expectMet (const vesk::test::Capture& capture, const juce::String& name, const juce::String& what)
{
    const auto seen = json (capture, name);
    ASSERT_TRUE (seen.isObject()) << what << ": " << capture.driverOutput;
    EXPECT_TRUE ((bool) seen["met"]) << what << ": " << juce::JSON::toString (seen["counts"]);
}

/** VESK's one client back on the server, its first output connected to the first playback port. */
void expectConnected (const vesk::test::Capture& capture, const juce::String& name)
{
    const auto client = json (capture, name);
    ASSERT_TRUE (client.isObject()) << capture.driverOutput;
    EXPECT_FALSE (vesk::test::stringsOf (client["ports"]).isEmpty()) << name << ": VESK's client on the server";
    EXPECT_TRUE (client["connections"].toString().contains ("VESK:out_1\n   system:playback_1")) << client["connections"].toString();
}

/** Exactly one client of VESK's on the server: "VESK", never "VESK-01". */
void expectOneClient (const vesk::test::Capture& capture, const juce::String& name)
{
    const auto listed = json (capture, name);
    ASSERT_TRUE (listed.isObject()) << capture.driverOutput;
    EXPECT_EQ (vesk::test::stringsOf (listed["clients"]), juce::StringArray ("VESK")) << listed["ports"].toString();
}

/** Once a server with playback ports answers again: VESK's client back and connected
    (`prefix` "client"), the banner showing `notice` gone (`prefix` "back") and the clients listed
    (`prefix` "clients"). */
juce::Array<juce::var> backSteps (const juce::String& prefix, const juce::String& notice)
{
    return { step ({ { "do", "jackclient" }, { "name", prefix + "client" }, { "cap", backCapSeconds() } }),
             bannerGone (prefix + "back", notice, "jackstart", 150.0), step ({ { "do", "jackclients" }, { "name", prefix + "clients" } }) };
}

/** What backSteps saw: VESK back on the server and connected, its banner gone, one client. */
void expectBack (const vesk::test::Capture& capture, const juce::String& prefix)
{
    expectConnected (capture, prefix + "client");
    expectMet (capture, prefix + "back", "the banner gone once VESK plays");
    expectOneClient (capture, prefix + "clients");
}

double longestMs (const vesk::test::Capture& capture, const juce::String& name)
{
    const auto report = json (capture, name);
    return report.isObject() ? (double) report["longestMs"] : -1.0;
}

const char* load()
{
    static juce::String text;
    text = juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false);
    return text.toRawUTF8();
}

bool drive (vesk::test::Capture& capture, const juce::String& home, juce::StringArray options, const juce::Array<juce::var>& steps)
{
    options.addArray (signedIn);
    return vesk::test::driveAppWith (capture, vesk::test::freshDir (home), options, juce::var (steps), "jack-order-" + home + "-", 280000);
}
} // namespace

TEST (JackWhateverTheOrder, AServerStartedAfterVeskIsWaitedForWithTheBannerAndConnectedOnceItAnswers)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    auto steps = closeAbout();
    steps.addArray ({
        bannerShows ("waiting", jackNotice(), "launch", 150.0),
        step ({ { "do", "loopreport" }, { "name", "loop-waiting" } }),
        step ({ { "do", "jackstart" }, { "rate", jackRate }, { "settle", 0.0 } }),
    });
    steps.addArray (backSteps ({}, jackNotice()));
    steps.addArray ({
        step ({ { "do", "loopreport" }, { "name", "loop-reconnect" } }),
        step ({ { "do", "quit" }, { "name", "quit" } }),
    });
    vesk::test::Capture capture;
    EXPECT_TRUE (drive (capture, "later", { "--jack", "--jack-later", "--loop-report" }, steps));

    expectMet (capture, "waiting", "the banner while no server runs");
    expectBack (capture, {});
    EXPECT_LT (longestMs (capture, "loop-waiting"), vesk::test::freezeMs);
    EXPECT_LT (longestMs (capture, "loop-reconnect"), vesk::test::freezeMs);
    EXPECT_EQ ((int) json (capture, "quit")["exitCode"], 0);
    std::printf ("server started after VESK: ports connected %.2f s after it answered, banner gone %.2f s after; "
                 "longest message-thread stretch %.1f ms waiting, %.1f ms reconnecting; load %s\n",
                 secondsIn (capture, "client"), secondsIn (capture, "back"), longestMs (capture, "loop-waiting"),
                 longestMs (capture, "loop-reconnect"), load());
}

TEST (JackWhateverTheOrder, AServerKilledWithinVesksFirstHalfSecondIsWaitedForAndConnectedOnceItIsBack)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    auto steps = closeAbout();
    steps.addArray ({
        bannerShows ("waiting", jackNotice(), "jackkill", 150.0),
        step ({ { "do", "jackstart" }, { "rate", jackRate }, { "settle", 0.0 } }),
    });
    steps.addArray (backSteps ({}, jackNotice()));
    steps.addArray ({
        step ({ { "do", "loopreport" }, { "name", "loop" } }),
        step ({ { "do", "quit" }, { "name", "quit" } }),
    });
    for (const double killAfter : { 0.3, 0.5 })
    {
        SCOPED_TRACE ("killed " + juce::String (killAfter) + " s after the start");
        vesk::test::Capture capture;
        EXPECT_TRUE (drive (capture, "early", { "--jack", "--jack-kill-after", juce::String (killAfter), "--loop-report" }, steps));
        expectMet (capture, "waiting", "the banner once the server is gone");
        expectBack (capture, {});
        EXPECT_LT (longestMs (capture, "loop"), vesk::test::freezeMs);
        std::printf ("killed %.2f s after the start: ports connected %.2f s after the server answered again, banner gone %.2f s after; "
                     "longest message-thread stretch %.1f ms; load %s\n",
                     secondsIn (capture, "jackkill"), secondsIn (capture, "client"), secondsIn (capture, "back"), longestMs (capture, "loop"),
                     load());
    }
}

TEST (JackWhateverTheOrder, ASecondKillWhileVeskReconnectsLeavesItConnectedOnceTheServerIsBack)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    // Moments after the server answered again: while VESK waits for its next try, probes, makes its
    // device ahead, opens it, and just after.
    const double moments[] = { 0.1, 0.4, 0.8, 1.2, 1.6, 2.2 };
    auto steps = closeAbout();
    for (const auto moment : moments)
    {
        const auto trial = "at-" + juce::String (moment, 1);
        steps.add (step ({ { "do", "jackkill" }, { "signal", "KILL" }, { "settle", 0.0 } }));
        steps.add (bannerShows (trial + "-stopped", jackNotice(), "jackkill", vesk::test::freezeMs / 1000.0));
        steps.add (step ({ { "do", "jackstart" }, { "rate", jackRate }, { "settle", 0.0 } }));
        steps.add (step ({ { "do", "jackkill" }, { "signal", "KILL" }, { "after", moment }, { "settle", 0.0 } }));
        steps.add (step ({ { "do", "jackstart" }, { "rate", jackRate }, { "settle", 0.0 } }));
        steps.addArray (backSteps (trial + "-", jackNotice()));
    }
    steps.add (step ({ { "do", "loopreport" }, { "name", "loop" } }));
    steps.add (step ({ { "do", "quit" }, { "name", "quit" } }));

    vesk::test::Capture capture;
    EXPECT_TRUE (drive (capture, "again", { "--jack", "--loop-report" }, steps));
    for (const auto moment : moments)
    {
        const auto trial = "at-" + juce::String (moment, 1);
        SCOPED_TRACE ("killed again " + trial + " s after the server answered");
        expectMet (capture, trial + "-stopped", "the banner after the first kill");
        expectBack (capture, trial + "-");
        std::printf ("killed again %.1f s after the server answered: banner %.2f s after the first kill; ports connected %.2f s after "
                     "the server answered the second time; banner gone %.2f s after\n",
                     moment, secondsIn (capture, trial + "-stopped"), secondsIn (capture, trial + "-client"), secondsIn (capture, trial + "-back"));
    }
    EXPECT_LT (longestMs (capture, "loop"), vesk::test::freezeMs);
    EXPECT_EQ ((int) json (capture, "quit")["exitCode"], 0);
    std::printf ("longest message-thread stretch %.1f ms (%s); load %s\n", longestMs (capture, "loop"),
                 json (capture, "loop")["doing"].toString().toRawUTF8(), load());
}

TEST (JackWhateverTheOrder, AServerWithoutPlaybackPortsKeepsABannerThatSaysSoUntilOneWithThemIsBack)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    const auto noPorts = zvl::devicewatch::noPlaybackNotice();
    auto steps = closeAbout();
    steps.addArray ({
        step ({ { "do", "jackkill" }, { "signal", "KILL" }, { "settle", 0.0 } }),
        bannerShows ("stopped", jackNotice(), "jackkill", vesk::test::freezeMs / 1000.0),
        step ({ { "do", "jackstart" }, { "rate", jackRate }, { "playback", 0 }, { "settle", 0.0 } }),
        bannerShows ("no-ports", noPorts, "jackstart", backCapSeconds()),
        step ({ { "do", "jackclients" }, { "name", "clients-without-ports" } }),
        step ({ { "do", "loopreport" }, { "name", "loop-without-ports" } }),
        step ({ { "do", "jackkill" }, { "signal", "TERM" }, { "settle", 0.0 } }),
        step ({ { "do", "jackstart" }, { "rate", jackRate }, { "settle", 0.0 } }),
    });
    steps.addArray (backSteps ({}, noPorts));
    steps.add (step ({ { "do", "quit" }, { "name", "quit" } }));
    vesk::test::Capture capture;
    EXPECT_TRUE (drive (capture, "noports", { "--jack", "--loop-report" }, steps));
    expectMet (capture, "stopped", "the banner after the kill");
    expectMet (capture, "no-ports", "the banner that says the server has no playback ports");
    const auto without = json (capture, "clients-without-ports");
    ASSERT_TRUE (without.isObject());
    EXPECT_TRUE (vesk::test::stringsOf (without["clients"]).isEmpty()) << "nothing to play to, so no client: " << without["ports"].toString();
    EXPECT_LT (longestMs (capture, "loop-without-ports"), vesk::test::freezeMs);
    expectBack (capture, {});
    std::printf ("server without playback ports: its banner %.2f s after it answered; with them again, ports connected %.2f s after "
                 "it answered, banner gone %.2f s after; longest message-thread stretch meanwhile %.1f ms; load %s\n",
                 secondsIn (capture, "no-ports"), secondsIn (capture, "client"), secondsIn (capture, "back"),
                 longestMs (capture, "loop-without-ports"), load());
}

TEST (JackWhateverTheOrder, WithNoAudioOutputTheBannerSaysHowToGetOnePlayDoesNotStartAndExportStillWorks)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    const auto page = zvl::outputpage::layoutPage ({ 0, 0, editorWidth, editorHeight - barHeight }, 6);
    const auto exported = vesk::test::freshDir ("jack-order-none-export").getChildFile ("no-output.wav");
    const auto none = zvl::devicewatch::noOutputNotice();

    auto steps = composeSteps();
    steps.add (bannerShows ("no-output", none, {}, 150.0));
    steps.add (clickPlay());
    steps.add (step ({ { "do", "click" }, { "at", at (onPage (page.exportButton).getCentre()) } }));
    vesk::road::exporting::saveThroughDialog (steps, "Export full instrumental", "export-dialog", exported, exported);
    // The export took its seconds after the press of Play: a transport that had started would show
    // its playhead by now.
    steps.add (watch ("after-play",
                      { area (playhead(), zvl::palette::gold, goldTolerance, 0, stoppedGold),
                        area (vesk::test::noticePillRow (editorWidth, none), zvl::palette::accent, 40,
                              vesk::test::noticePill (editorWidth, none).getWidth() - pillSlack,
                              vesk::test::noticePill (editorWidth, none).getWidth() + pillSlack) },
                      {}, 30.0));
    steps.add (step ({ { "do", "shot" }, { "name", "no-output" }, { "steady", true } }));
    steps.add (step ({ { "do", "quit" }, { "name", "quit" } }));

    vesk::test::Capture capture;
    juce::StringArray options { "--no-audio", "--standin-config", standInSong };
    EXPECT_TRUE (drive (capture, "none", options, steps));
    expectMet (capture, "no-output", "the banner that says VESK has no audio output");
    expectMet (capture, "after-play", "Play left the transport stopped, the banner standing");
    vesk::road::exporting::expectAudio (exported, 2.0, 48000.0, 2, "the full mix exported without an audio output");
    EXPECT_EQ ((int) json (capture, "quit")["exitCode"], 0);
}

TEST (JackWhateverTheOrder, AStartOnABusyMachineMakesOneJackClientAndItIsTheOneThatSounds)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    /** More busy processes than the machine has processors: the load the issue saw (12 to 15 on 8). */
    const int busy = juce::jmax (4, juce::SystemStats::getNumCpus() + 4);
    auto steps = composeSteps();
    steps.add (clickPlay());
    steps.add (watch ("playing", { area (playhead(), zvl::palette::gold, goldTolerance, playingGold, -1) }, {}, 150.0));
    // What VESK's ports carry, whatever its clients are called: once it sounds, a second client
    // made at the start has shown too.
    steps.add (step ({ { "do", "jackrec" }, { "name", "heard" }, { "s", 1 } }));
    steps.add (step ({ { "do", "jackclients" }, { "name", "clients" } }));
    steps.add (step ({ { "do", "quit" }, { "name", "quit" } }));

    vesk::test::Capture capture;
    juce::StringArray options { "--jack", "--busy", juce::String (busy), "--standin-config", standInSong };
    EXPECT_TRUE (drive (capture, "busy", options, steps));
    expectOneClient (capture, "clients");
    const auto heard = capture.dir.getChildFile ("heard.wav");
    EXPECT_GT (vesk::road::exporting::peakOf (vesk::road::exporting::samplesOf (heard)), 0.05) << "VESK's one client sounds";
    std::printf ("started beside %d busy processes: clients %s; load %s\n", busy,
                 vesk::test::stringsOf (json (capture, "clients")["clients"]).joinIntoString (", ").toRawUTF8(), load());
}
