// The real application, started as its own process on its own virtual display and captured from
// the screen. The pictures are kept under the build tree (test-artifacts/app-*.png).
#include "AppDriving.h"
#include "ScreenWatch.h"
#include "cloud/StandIn.h"
#include "Snapshots.h"
#include "TestSupport.h"
#include "TranscriptionCases.h"
#include "road/RoadExportSteps.h"
#include "road/RoadOutputSteps.h"

#include <ui/EditorLayout.h>
#include <ui/Palette.h>
#include <ui/build/BuildLayout.h>
#include <ui/output/OutputPageLayout.h>
#include <ui/output/StemStripLayout.h>

#include <gtest/gtest.h>

namespace
{
using vesk::test::appBinary;
using vesk::test::Capture;
using vesk::test::driveApp;
using vesk::test::at;
using vesk::test::rgb;
using vesk::test::step;

int distance (juce::Colour a, juce::uint32 b)
{
    return vesk::test::colourDistance (a, b);
}

/** The bright pixels of the row across the splash's wordmark in the run's splash picture; -1
    when the run kept no picture. */
int wordmarkPixels (const Capture& capture)
{
    const auto splash = capture.image ("splash");
    if (! splash.isValid())
        return -1;
    int white = 0;
    for (int x = 520; x < 760; ++x)
        white += capture.at (splash, x, 388).getBrightness() > 0.8f ? 1 : 0;
    return white;
}
} // namespace

TEST (AppWindow, OpensWithTheSplashThenTheSignInPanel)
{
    ASSERT_TRUE (appBinary().existsAsFile());
    Capture capture;
    ASSERT_TRUE (driveApp (capture, {}));

    // The wordmark's white strokes across the splash's centre, in the clearest frame the driver
    // caught while the splash ran.
    EXPECT_GT (wordmarkPixels (capture), 10) << "the wordmark";

    auto signIn = capture.image ("sign-in");
    ASSERT_TRUE (signIn.isValid());
    EXPECT_LE (distance (capture.at (signIn, 640, 600), zvl::palette::cardBody), 12) << "card";
    EXPECT_LE (distance (capture.at (signIn, 485, 520), zvl::palette::accent), 40) << "Sign In button";
    EXPECT_LE (distance (capture.at (signIn, 40, 790), zvl::palette::background), 8) << "canvas";
}

TEST (AppWindow, SignsInByTypingAgainstTheStandInService)
{
    // The application is pointed at a stand-in on this machine through the environment, which
    // it accepts for a loopback address only.
    Capture capture;
    ASSERT_TRUE (driveApp (capture, "maker@studio.example:secret"));

    auto signedIn = capture.image ("signed-in");
    ASSERT_TRUE (signedIn.isValid());
    EXPECT_LE (distance (capture.at (signedIn, 600, 10), zvl::palette::cardBody), 4) << "top bar";
    EXPECT_LE (distance (capture.at (signedIn, 1064, 36), zvl::palette::accent), 40) << "active BUILD tab";
    EXPECT_LE (distance (capture.at (signedIn, 640, 500), zvl::palette::cardBody), 12) << "the Build page's Drums card";
    EXPECT_LE (distance (capture.at (signedIn, 760, 36), zvl::palette::surface), 20) << "account button";

    auto about = capture.image ("about");
    ASSERT_TRUE (about.isValid());
    EXPECT_LE (distance (capture.at (about, 1000, 300), zvl::palette::cardBody), 8) << "About panel";
}

TEST (AppWindow, ASignInTheServiceEndedBringsThePanelBackSayingSoAndASignInClearsTheError)
{
    // The service refuses the next compose and then the account check: the sign-in has ended.
    static constexpr int barHeight = 72;
    const auto strip = zvl::build::stripLayout (1280, 800 - barHeight);
    const auto panel = zvl::authLayout (1280, 800);
    const auto refused = [] (const char* method, const char* path)
    {
        return vesk::test::object ({ { "method", method }, { "path", path }, { "status", 401 },
                                     { "json", vesk::test::object ({ { "error", "Please sign in." } }) } });
    };
    const auto size = [] (juce::Rectangle<int> r) { return juce::Array<juce::var> { r.getWidth(), r.getHeight() }; };
    const juce::Rectangle<int> errorLine (200, 20, 520, 32);

    juce::Array<juce::var> script {
        step ({ { "do", "standinrules" }, { "rules", juce::Array<juce::var> { refused ("POST", "/api/compose"), refused ("GET", "/api/auth/me") } } }),
        step ({ { "do", "click" }, { "at", at (strip.compose.getCentre() + juce::Point<int> (0, barHeight)) } }),
        step ({ { "do", "waitcount" }, { "at", at (panel.message.getPosition()) }, { "size", size (panel.message) },
                { "colour", rgb (zvl::palette::red) }, { "tolerance", 60 }, { "count", 40 }, { "name", "sign-in-ended" } }),
        // The e-mail stays in its field; the password is typed again.
        step ({ { "do", "click" }, { "at", at (panel.password.getCentre()) } }),
        step ({ { "do", "type" }, { "text", "secret" } }),
        step ({ { "do", "key" }, { "key", "Return" } }),
        // The account button shows again once the panel has gone.
        step ({ { "do", "waitcolour" }, { "at", at ({ 760, 36 }) }, { "colour", rgb (zvl::palette::surface) }, { "tolerance", 20 },
                { "name", "signed-in-again" } }),
    };

    Capture capture;
    ASSERT_TRUE (driveApp (capture, "maker@studio.example:secret", 0, script));

    auto ended = capture.image ("sign-in-ended");
    ASSERT_TRUE (ended.isValid()) << "the panel said why it came back";
    auto again = capture.image ("signed-in-again");
    ASSERT_TRUE (again.isValid());
    int red = 0;
    for (int y = errorLine.getY(); y < errorLine.getBottom(); ++y)
        for (int x = errorLine.getX(); x < errorLine.getRight(); ++x)
            red += distance (capture.at (again, x, y), zvl::palette::red) <= 60 ? 1 : 0;
    EXPECT_EQ (red, 0) << "no error line once signed in again";
}

TEST (AppWindow, TheDriverLooksWhereTheWindowIsWhileTheApplicationStallsAtTheCorner)
{
    // The framework maps its window at the screen's corner and moves it only as it first paints.
    // Held still there for three seconds, as a busy machine may hold it, the application is
    // still driven from start to sign-in, each look made where the window stands.
    Capture capture;
    ASSERT_TRUE (vesk::test::driveAppWith (capture, vesk::test::freshDir ("app-home"),
                                           { "--hold-at-corner", "3", "--sign-in", "maker@studio.example:secret", "--standin", "0" },
                                           {}, "app-held-", 280000));

    const auto held = juce::JSON::parse (capture.dir.getChildFile ("held.json"));
    ASSERT_TRUE ((bool) held["held"]) << "the window was never held at the corner: " << juce::JSON::toString (held);
    EXPECT_EQ ((int) held["geometry"]["x"], 0);
    EXPECT_EQ ((int) held["geometry"]["y"], 0);

    // It was looked for where it went: the editor's corner is off the screen's corner, and the
    // pictures show the splash, then the signed-in window there.
    EXPECT_NE (capture.editor, juce::Point<int>());
    EXPECT_GT (wordmarkPixels (capture), 10) << "the wordmark";
    auto signedIn = capture.image ("signed-in");
    ASSERT_TRUE (signedIn.isValid());
    EXPECT_LE (distance (capture.at (signedIn, 600, 10), zvl::palette::cardBody), 4) << "top bar";
    EXPECT_LE (distance (capture.at (signedIn, 1064, 36), zvl::palette::accent), 40) << "active BUILD tab";
}

TEST (AppWindow, AfterSignOutFromTheMenuOneClickOnThePasswordFieldTakesTheTypedKeys)
{
    const auto editor = zvl::editorLayout (1280, 800);
    const auto panel = zvl::authLayout (1280, 800);
    // The menu's rows from its window's top: its border, the e-mail header, then "Sign Out".
    static constexpr int menuBorder = 8, menuRow = 30;
    const juce::Point<int> signOutItem (menuBorder + 40, menuBorder + menuRow + menuRow / 2);

    juce::Array<juce::var> script {
        step ({ { "do", "click" }, { "at", at (editor.accountButton.getCentre()) } }),
        step ({ { "do", "shot" }, { "window", "^menu$" }, { "name", "account-menu" } }),
        step ({ { "do", "click" }, { "window", "^menu$" }, { "at", at (signOutItem) } }),
        step ({ { "do", "waitgone" }, { "window", "^menu$" } }),
        // The Sign In button's green end: the panel is back.
        step ({ { "do", "waitcolour" }, { "at", at ({ panel.submit.getX() + 11, panel.submit.getBottom() - 9 }) },
                { "colour", rgb (zvl::palette::accent) }, { "name", "signed-out" } }),
        // One click, then the keys: the e-mail field still holds the address.
        step ({ { "do", "click" }, { "at", at (panel.password.getCentre()) } }),
        step ({ { "do", "type" }, { "text", "secret" } }),
        step ({ { "do", "waitcount" }, { "at", at (panel.password.getPosition()) },
                { "size", juce::Array<juce::var> { panel.password.getWidth(), panel.password.getHeight() } },
                { "colour", rgb (zvl::palette::text) }, { "tolerance", 60 }, { "count", 20 }, { "name", "password-typed" } }),
        step ({ { "do", "key" }, { "key", "Return" } }),
        // The account button's face, left of its caption, shows again once the panel has gone.
        step ({ { "do", "waitcolour" }, { "at", at (editor.accountButton.getPosition() + juce::Point<int> (16, 15)) },
                { "colour", rgb (zvl::palette::surface) }, { "tolerance", 20 }, { "name", "signed-in-again" } }),
    };

    Capture capture;
    ASSERT_TRUE (driveApp (capture, "maker@studio.example:secret", 0, script));
    EXPECT_TRUE (capture.image ("signed-in-again").isValid());
}

TEST (AppWindow, FillsInTheBuildPageAndComposesAgainstTheStandInService)
{
    // Where the controls are on the 1280 x 800 window: the page starts under the 72 high top bar,
    // the form at the page's top-left; the form scrolled to its end shows its last 560 pixels.
    static constexpr int barHeight = 72, pageHeight = 800 - barHeight, viewportHeight = pageHeight - 168;
    const auto l = zvl::build::formLayout (1280 - 12, zvl::build::standardFormTexts());
    const auto strip = zvl::build::stripLayout (1280, pageHeight);
    const auto top = [] (juce::Rectangle<int> r) { return r.getCentre() + juce::Point<int> (0, barHeight); };
    const auto bottom = [&l] (juce::Rectangle<int> r) { return r.getCentre() + juce::Point<int> (0, barHeight - (l.height - viewportHeight)); };
    const juce::Point<int> quiet (400, 20); // the top bar's empty middle: a click there only closes call-outs

    // The page's picture is kept once the Human Input Meter shows both its bars, as checked below.
    const auto meter = strip.meter + juce::Point<int> (0, barHeight);
    const auto meterShows = [&meter] (juce::uint32 colour, int pixels)
    {
        return step ({ { "do", "waitcount" }, { "at", at (meter.getPosition()) }, { "size", juce::Array<juce::var> { meter.getWidth(), meter.getHeight() } },
                       { "colour", rgb (colour) }, { "tolerance", 59 }, { "count", pixels }, { "name", "build-page" } });
    };
    juce::Array<juce::var> script {
        step ({ { "do", "click" }, { "at", at (quiet) } }),
        meterShows (zvl::palette::accent, 201),
        meterShows (zvl::palette::gold, 41),
        step ({ { "do", "doubleclick" }, { "at", at (top (l.bpmReadout)) } }),
        step ({ { "do", "type" }, { "text", "96" } }),
        step ({ { "do", "key" }, { "key", "Return" } }),
        step ({ { "do", "click" }, { "at", at (top (l.keyBox)) } }),
        step ({ { "do", "key" }, { "key", "Escape" } }),
        step ({ { "do", "key" }, { "key", "Down" } }),
        step ({ { "do", "click" }, { "at", at (top (l.scalePills[4])) } }),
        step ({ { "do", "click" }, { "at", at (top (l.drumPickers[0])) }, { "settle", 0.8 } }),
        step ({ { "do", "shot" }, { "name", "build-checklist" } }),
        step ({ { "do", "click" }, { "at", at (quiet) } }),
        step ({ { "do", "click" }, { "at", at (strip.info.getCentre() + juce::Point<int> (0, barHeight)) }, { "settle", 0.8 } }),
        step ({ { "do", "shot" }, { "name", "build-info" } }),
        step ({ { "do", "click" }, { "at", at (quiet) } }),
        step ({ { "do", "resize" }, { "dw", -40 }, { "dh", -100 }, { "settle", 0.8 } }),
        step ({ { "do", "shot" }, { "name", "build-smallest" } }),
        step ({ { "do", "resize" }, { "dw", 40 }, { "dh", 100 }, { "settle", 0.8 } }),
        step ({ { "do", "scroll" }, { "at", at ({ 640, 300 }) }, { "button", 5 }, { "count", 80 } }),
        step ({ { "do", "shot" }, { "name", "build-bottom" } }),
        step ({ { "do", "click" }, { "at", at (bottom (l.harmonyPills[1])) } }),
        step ({ { "do", "click" }, { "at", at (bottom (l.clearButton)) } }),
        step ({ { "do", "click" }, { "at", at (bottom (l.sectionButtons[1])) } }),
        step ({ { "do", "click" }, { "at", at (bottom (l.sectionButtons[2])) } }),
        step ({ { "do", "click" }, { "at", at (bottom (l.vocalistPills[2])) } }),
        step ({ { "do", "click" }, { "at", at (bottom (l.lyricsEditor)) } }),
        step ({ { "do", "type" }, { "text", "city lights" } }),
        step ({ { "do", "shot" }, { "name", "build-filled" } }),
        step ({ { "do", "click" }, { "at", at (strip.compose.getCentre() + juce::Point<int> (0, barHeight)) } }),
        step ({ { "do", "requests" }, { "path", "/api/compose" }, { "name", "requests" } }),
    };

    Capture capture;
    ASSERT_TRUE (driveApp (capture, "maker@studio.example:secret", 0, script));

    auto page = capture.image ("build-page");
    ASSERT_TRUE (page.isValid());
    int human = 0, ai = 0;
    for (int y = meter.getY(); y < meter.getBottom(); ++y)
        for (int x = meter.getX(); x < meter.getRight(); ++x)
        {
            human += distance (capture.at (page, x, y), zvl::palette::accent) < 60 ? 1 : 0;
            ai += distance (capture.at (page, x, y), zvl::palette::gold) < 60 ? 1 : 0;
        }
    EXPECT_GT (human, 200) << "Human Input bar";
    EXPECT_GT (ai, 40) << "AI Assistance bar";

    const auto records = juce::JSON::parse (capture.dir.getChildFile ("requests.json"));
    ASSERT_TRUE (records.isArray()) << "the stand-in's record of requests";
    juce::var brief;
    for (auto& record : *records.getArray())
        if (record["method"] == "POST" && record["path"].toString().startsWith ("/api/compose"))
            brief = juce::JSON::parse (record["body"].toString());
    ASSERT_TRUE (brief.isObject()) << "COMPOSE reached the stand-in";
    EXPECT_EQ ((int) brief["bpm"], 96);
    EXPECT_EQ (brief["key"].toString(), "F#");
    EXPECT_EQ (brief["scale"].toString(), "Major");
    EXPECT_EQ (vesk::test::stringsOf (brief["harmony"]), (juce::StringArray { "Minor 7ths", "Major 7ths" }));
    EXPECT_EQ (vesk::test::stringsOf (brief["arrangement"]), (juce::StringArray { "Verse", "Hook" }));
    EXPECT_EQ (brief["voiceGender"].toString(), "female");
    EXPECT_EQ (brief["lyrics"].toString(), "city lights");
}

TEST (AppWindow, ComposesThenShowsTheStemStripsSoloMuteAndEffects)
{
    // The Output page starts under the 72 high top bar; the strips stack on its left.
    static constexpr int barHeight = 72;
    const auto strip = zvl::build::stripLayout (1280, 800 - barHeight);
    const auto page = zvl::outputpage::layoutPage ({ 0, 0, 1280, 800 - barHeight }, 6);
    const auto place = [&] (int stem) { return page.strips[(size_t) stem] + juce::Point<int> (0, barHeight); };
    const auto controls = zvl::layoutStemStrip (place (0).getWidth(), place (0).getHeight());
    const auto in = [&] (int stem, juce::Rectangle<int> r) { return r.getCentre() + place (stem).getPosition(); };
    // The Drums strip's accent bar, at full strength once its stem has arrived.
    const auto drumsBar = juce::Point<int> (place (0).getX() + 2, place (0).getCentreY());

    juce::Array<juce::var> script {
        step ({ { "do", "click" }, { "at", at (strip.compose.getCentre() + juce::Point<int> (0, barHeight)) } }),
        step ({ { "do", "waitcolour" }, { "at", at (drumsBar) }, { "colour", juce::Array<juce::var> { 0x12, 0xB7, 0x7E } },
                { "tolerance", 60 }, { "name", "output-strips" } }),
        step ({ { "do", "click" }, { "at", at (in (1, controls.solo)) } }),
        step ({ { "do", "click" }, { "at", at (in (2, controls.mute)) } }),
        // A slowed application (under a sanitizer) may paint each change a while after its click,
        // so each shot waits for what is checked below.
        step ({ { "do", "waitcolour" }, { "at", at (in (1, controls.solo) + juce::Point<int> (0, 8)) }, { "colour", rgb (zvl::palette::gold) },
                { "tolerance", 60 }, { "name", "output-solo-mute" } }),
        step ({ { "do", "waitcolour" }, { "at", at (in (2, controls.mute) + juce::Point<int> (0, 8)) }, { "colour", rgb (zvl::palette::red) },
                { "tolerance", 60 }, { "name", "output-solo-mute" } }),
        step ({ { "do", "click" }, { "at", at (in (0, controls.fx)) }, { "settle", 0.8 } }),
        step ({ { "do", "waitchange" }, { "at", at (in (0, controls.fx)) }, { "from", "output-solo-mute" }, { "radius", 220 },
                { "pixels", 20000 }, { "name", "output-fx-panel" } }),
    };

    Capture capture;
    ASSERT_TRUE (driveApp (capture, "maker@studio.example:secret", 0, script));

    auto soloMute = capture.image ("output-solo-mute");
    ASSERT_TRUE (soloMute.isValid());
    const auto solo = in (1, controls.solo), mute = in (2, controls.mute);
    EXPECT_LE (distance (capture.at (soloMute, solo.x, solo.y + 8), zvl::palette::gold), 60) << "Bass soloed";
    EXPECT_LE (distance (capture.at (soloMute, mute.x, mute.y + 8), zvl::palette::red), 60) << "Piano muted";

    // The effects panel's call-out now covers what was there beside the FX button.
    auto fx = capture.image ("output-fx-panel");
    ASSERT_TRUE (fx.isValid());
    int changed = 0;
    const auto button = in (0, controls.fx);
    for (int y = juce::jmax (0, button.y - 320); y < juce::jmin (800, button.y + 320); ++y)
        for (int x = juce::jmax (0, button.x - 220); x < juce::jmin (1280, button.x + 220); ++x)
            changed += distance (capture.at (fx, x, y), capture.at (soloMute, x, y).getARGB()) > 30 ? 1 : 0;
    EXPECT_GT (changed, 20000) << "a panel of about 168 x 614 opened";
}

TEST (AppWindow, OutputPageAfterComposeAndTheMixDraggedIntoAnotherApplication)
{
    // At the 1280 x 800 window the page starts under the 72 high top bar; the Output page's layout
    // is the pure one its tests check. The drop target, a window of the tests' own, sits over the
    // empty place of the stem strips.
    static constexpr int barHeight = 72, pageHeight = 800 - barHeight;
    const auto strip = zvl::build::stripLayout (1280, pageHeight);
    const auto output = zvl::outputpage::layoutPage ({ 0, 0, 1280, pageHeight }, 6);
    const auto onPage = [] (juce::Point<int> p) { return p + juce::Point<int> (0, barHeight); };
    const juce::Point<int> buildTab (1064, 36), dropAt (200, 400), dropCentre (300, 500);
    const auto dropTarget = juce::File (VESK_BINARY_DIR).getChildFile ("tests/droptarget/vesk_drop_target");
    ASSERT_TRUE (dropTarget.existsAsFile());
    const auto remix = zvl::outputpage::layoutRemix (output.stemCard, 9);
    // Before any song, Export says what is missing in the notice pill over the page's top edge: a
    // pill as wide as that text, so that another notice standing there (on a machine without
    // audio output, the one that says so) does not pass for it.
    const juce::Point<int> outputTab (1220, 36);
    const auto missing = zvl::outputpage::songMissingText (zvl::outputpage::SongPress::exportMix, false, false);
    const auto missingPill = vesk::test::noticePill (1280, missing);
    constexpr int pillSlack = 6;

    juce::Array<juce::var> script {
        step ({ { "do", "click" }, { "at", at (outputTab) } }),
        step ({ { "do", "click" }, { "at", at (onPage (output.exportButton.getCentre())) } }),
        vesk::test::watch ("output-export-without-song",
                           { vesk::test::area (vesk::test::noticePillRow (1280, missing), zvl::palette::accent, 40,
                                               missingPill.getWidth() - pillSlack, missingPill.getWidth() + pillSlack) },
                           {}, 150.0),
        step ({ { "do", "click" }, { "at", at (buildTab) } }),
        // COMPOSE is pressed only once the Build page shows: a slowed application may still be
        // on the Output page, whose BUILD tab already lacks the accent the next step waits to go.
        step ({ { "do", "waitcolour" }, { "at", at (outputTab) }, { "colour", juce::Array<juce::var> { 0x1C, 0x20, 0x27 } },
                { "tolerance", 30 }, { "name", "build-again" } }),
        step ({ { "do", "click" }, { "at", at (onPage (strip.compose.getCentre())) } }),
        // The Output page shows once the BUILD tab has lost its accent.
        step ({ { "do", "waitcolour" }, { "at", at (buildTab) }, { "colour", juce::Array<juce::var> { 0x1C, 0x20, 0x27 } },
                { "tolerance", 30 }, { "name", "output-separating" } }),
        // The Remix button shows once the separation card has gone, later in a slowed application.
        step ({ { "do", "waitcolour" }, { "at", at (onPage ({ remix.button.getX() + 8, remix.button.getCentreY() })) },
                { "colour", rgb (zvl::palette::accent) }, { "tolerance", 80 }, { "name", "output-ready" } }),
        step ({ { "do", "droptarget" }, { "program", dropTarget.getFullPathName() }, { "at", at (dropAt) }, { "size", 200 },
                { "name", "dropped" } }),
        step ({ { "do", "drag" }, { "at", at (onPage (output.mixChip.getCentre())) }, { "to", at (dropCentre) } }),
    };

    Capture capture;
    ASSERT_TRUE (driveApp (capture, "maker@studio.example:secret", 0, script));

    auto withoutSong = capture.image ("output-export-without-song");
    ASSERT_TRUE (withoutSong.isValid()) << "Export without a song said so";

    auto separating = capture.image ("output-separating");
    ASSERT_TRUE (separating.isValid());
    EXPECT_LE (distance (capture.at (separating, 1128, onPage (output.analysisCard.getCentre()).y), zvl::palette::cardBody), 16)
        << "analysis card";
    EXPECT_LE (distance (capture.at (separating, 640, onPage (output.timelineBar.getCentre()).y), zvl::palette::surface), 24)
        << "timeline track";

    auto ready = capture.image ("output-ready");
    ASSERT_TRUE (ready.isValid());
    EXPECT_LE (distance (capture.at (ready, remix.button.getX() + 8, onPage (remix.button.getCentre()).y), zvl::palette::accent), 80)
        << "Remix button";

    juce::StringArray paths;
    paths.addLines (capture.dir.getChildFile ("dropped.txt").loadFileAsString());
    paths.removeEmptyStrings();
    ASSERT_EQ (paths.size(), 1) << "the drop target received one file";
    juce::String samples;
    ASSERT_EQ (vesk::test::runCommand ({ "soxi", "-s", paths[0] }, &samples), 0) << paths[0];
    // The stand-in's two-second instrumental at 44.1 kHz, played at the device's 48 kHz.
    EXPECT_EQ (samples.trim(), "96000");
}

TEST (AppWindow, AStemsAudioReplacedWithPinkNoiseHasNoNotesToExport)
{
    // Twenty seconds of pink noise, under the level the strip counts as content, in a WAV file.
    const auto noiseFile = vesk::test::freshDir ("pink-noise").getChildFile ("pink noise.wav");
    {
        const auto noise = transcriptioncases::noiseOf (transcriptioncases::Noise::pink, -70.0, transcriptioncases::kNoiseSeconds, 5);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (noiseFile.createOutputStream().release());
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), transcriptioncases::kRate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release(); // the writer owns it now
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples()));
    }

    using namespace vesk::road::exporting;
    using vesk::road::editedStem;
    const vesk::road::output::Places places;
    const auto strip = zvl::build::stripLayout (1280, 800 - places.barHeight);
    const auto stemName = juce::String (zvl::stemNames[(size_t) editedStem]);
    const auto fullAccent = vesk::road::output::colour (vesk::road::output::accentBarColour (editedStem));

    juce::Array<juce::var> script {
        step ({ { "do", "click" }, { "at", at (places.onPage (strip.compose).getCentre()) } }),
        // The stem has arrived once its strip's accent bar is at full strength.
        step ({ { "do", "waitcolour" }, { "at", at (places.accentBar (editedStem)) }, { "colour", fullAccent }, { "tolerance", 40 },
                { "name", "noise-stem-arrived" } }),
    };
    pickFromStemExportMenu (script, replaceAudioItem, "noise-replace-menu");
    chooseThroughDialog (script, "Replace " + stemName + " audio", "noise-replace-dialog", noiseFile);
    // The new audio is in once the strip says its stem holds nothing audible.
    script.add (step ({ { "do", "waitcolour" }, { "at", at (places.accentBar (editedStem)) }, { "colour", fullAccent }, { "tolerance", 40 },
                        { "unlike", true }, { "name", "noise-replaced" } }));
    pickFromStemExportMenu (script, exportMidiItem, "noise-export-menu");
    waitForWindow (script, "No Notes to Export", "noise-no-notes");

    Capture capture;
    ASSERT_TRUE (driveApp (capture, "maker@studio.example:secret", 0, script));

    // The box said so, and no save dialog came before it.
    EXPECT_TRUE (capture.dir.getChildFile ("noise-no-notes.json").existsAsFile());
    EXPECT_TRUE (capture.image ("noise-no-notes").isValid());
}
