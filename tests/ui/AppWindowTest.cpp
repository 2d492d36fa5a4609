// The real application, started as its own process on its own virtual display and captured from
// the screen. The pictures are kept under the build tree (test-artifacts/app-*.png).
#include "Snapshots.h"
#include "TestSupport.h"

#include <ui/Palette.h>
#include <ui/build/BuildLayout.h>

#include <gtest/gtest.h>

namespace
{
juce::File appBinary()
{
    for (auto* config : { "RelWithDebInfo", "Release", "Debug", "MinSizeRel" })
    {
        auto f = juce::File (VESK_BINARY_DIR).getChildFile ("Vesk_artefacts").getChildFile (config).getChildFile ("Standalone/VESK");
        if (f.existsAsFile())
            return f;
    }
    return {};
}

int distance (juce::Colour a, juce::uint32 b)
{
    return vesk::test::colourDistance (a, b);
}

struct Capture
{
    juce::File dir;
    juce::Point<int> editor;

    juce::Image image (const juce::String& name) const
    {
        return juce::ImageFileFormat::loadFrom (dir.getChildFile (name + ".png"));
    }
    juce::Colour at (const juce::Image& image, int x, int y) const { return image.getPixelAt (editor.x + x, editor.y + y); }
};

/** Runs the application on a display of its own, driving it with xdotool. */
bool driveApp (Capture& capture, const juce::String& signIn, int servicePort = 0, const juce::var& script = {})
{
    capture.dir = vesk::test::freshDir ("app-capture");
    auto home = vesk::test::freshDir ("app-home");
    juce::StringArray command { "xvfb-run", "-a", "-s", "-screen 0 1400x900x24", "/usr/bin/python3",
                                vesk::test::sourceDir().getChildFile ("tests/ui/drive_app.py").getFullPathName(),
                                "--app", appBinary().getFullPathName(), "--out", capture.dir.getFullPathName(),
                                "--home", home.getFullPathName() };
    if (signIn.isNotEmpty())
        command.addArray ({ "--sign-in", signIn, "--standin", juce::String (servicePort) });
    if (script.isArray())
    {
        const auto file = capture.dir.getChildFile ("script.json");
        if (! file.replaceWithText (juce::JSON::toString (script)))
            return false;
        command.addArray ({ "--script", file.getFullPathName() });
    }
    // Each screen is awaited with its own cap inside the driver; this cap only catches a hang.
    if (vesk::test::runCommand (command, nullptr, 280000) != 0)
        return false;

    auto geometry = juce::JSON::parse (capture.dir.getChildFile ("window.json"));
    capture.editor = { (int) geometry["editorX"], (int) geometry["editorY"] };

    auto artifacts = juce::File (VESK_BINARY_DIR).getChildFile ("test-artifacts");
    artifacts.createDirectory();
    for (auto& png : capture.dir.findChildFiles (juce::File::findFiles, false, "*.png"))
        png.copyFileTo (artifacts.getChildFile ("app-" + png.getFileName()));
    return true;
}
} // namespace

TEST (AppWindow, OpensWithTheSplashThenTheSignInPanel)
{
    ASSERT_TRUE (appBinary().existsAsFile());
    Capture capture;
    ASSERT_TRUE (driveApp (capture, {}));

    // The wordmark's white strokes across the splash's centre, in the clearest of its frames.
    int white = 0;
    for (int frame = 0; frame < 6; ++frame)
    {
        auto splash = capture.image ("splash-" + juce::String (frame));
        ASSERT_TRUE (splash.isValid());
        int count = 0;
        for (int x = 520; x < 760; ++x)
            count += capture.at (splash, x, 388).getBrightness() > 0.8f ? 1 : 0;
        white = juce::jmax (white, count);
    }
    EXPECT_GT (white, 10) << "the wordmark";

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

namespace
{
juce::var step (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (auto& m : members)
        o->setProperty (m.first, m.second);
    return juce::var (o);
}

juce::var at (juce::Point<int> p)
{
    return juce::Array<juce::var> { p.x, p.y };
}
} // namespace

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

    juce::Array<juce::var> script {
        step ({ { "do", "click" }, { "at", at (quiet) } }),
        step ({ { "do", "shot" }, { "name", "build-page" } }),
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
    const auto meter = strip.meter + juce::Point<int> (0, barHeight);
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
