// The real application, started as its own process on its own virtual display and captured from
// the screen. The pictures are kept under the build tree (test-artifacts/app-*.png).
#include "TestSupport.h"

#include <ui/Palette.h>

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

/** The service address the application was built with. */
juce::String builtServiceUrl()
{
    juce::StringArray lines;
    lines.addLines (juce::File (VESK_BINARY_DIR).getChildFile ("CMakeCache.txt").loadFileAsString());
    for (auto& line : lines)
        if (line.startsWith ("VESK_SERVICE_URL:"))
            return line.fromFirstOccurrenceOf ("=", false, false).trim();
    return {};
}

int distance (juce::Colour a, juce::uint32 b)
{
    const juce::Colour c (b);
    return std::abs (a.getRed() - c.getRed()) + std::abs (a.getGreen() - c.getGreen()) + std::abs (a.getBlue() - c.getBlue());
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
bool driveApp (Capture& capture, const juce::String& signIn, int servicePort = 0, const juce::StringArray& extra = {})
{
    capture.dir = vesk::test::freshDir ("app-capture");
    auto home = vesk::test::freshDir ("app-home");
    juce::StringArray command { "xvfb-run", "-a", "-s", extra.isEmpty() ? "-screen 0 1400x900x24" : "-screen 0 1600x1000x24", "/usr/bin/python3",
                                vesk::test::sourceDir().getChildFile ("tests/ui/drive_app.py").getFullPathName(),
                                "--app", appBinary().getFullPathName(), "--out", capture.dir.getFullPathName(),
                                "--home", home.getFullPathName() };
    if (signIn.isNotEmpty())
        command.addArray ({ "--sign-in", signIn, "--standin", juce::String (servicePort) });
    command.addArray (extra);
    if (vesk::test::runCommand (command, nullptr, 240000) != 0)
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
    // The application reaches the service only at the address it was built with; this check
    // needs a build whose address is the stand-in's, e.g. -DVESK_SERVICE_URL=http://127.0.0.1:47913.
    const juce::URL url (builtServiceUrl());
    if (url.getDomain() != "127.0.0.1" || url.getPort() <= 0)
        GTEST_SKIP() << "built for " << builtServiceUrl() << ", not for a stand-in on 127.0.0.1";

    Capture capture;
    ASSERT_TRUE (driveApp (capture, "maker@studio.example:secret", url.getPort()));

    auto signedIn = capture.image ("signed-in");
    ASSERT_TRUE (signedIn.isValid());
    EXPECT_LE (distance (capture.at (signedIn, 600, 10), zvl::palette::cardBody), 4) << "top bar";
    EXPECT_LE (distance (capture.at (signedIn, 1064, 36), zvl::palette::accent), 40) << "active BUILD tab";
    EXPECT_LE (distance (capture.at (signedIn, 640, 500), zvl::palette::background), 12) << "empty page";
    EXPECT_LE (distance (capture.at (signedIn, 760, 36), zvl::palette::surface), 20) << "account button";

    auto about = capture.image ("about");
    ASSERT_TRUE (about.isValid());
    EXPECT_LE (distance (capture.at (about, 1000, 300), zvl::palette::cardBody), 8) << "About panel";
}

TEST (AppWindow, OutputPageAfterComposeAndTheMixDraggedIntoAnotherApplication)
{
    // As the sign-in check: only a build for a stand-in address on 127.0.0.1 reaches the service.
    const juce::URL url (builtServiceUrl());
    if (url.getDomain() != "127.0.0.1" || url.getPort() <= 0)
        GTEST_SKIP() << "built for " << builtServiceUrl() << ", not for a stand-in on 127.0.0.1";

    const auto dropTarget = juce::File (VESK_BINARY_DIR).getChildFile ("tests/droptarget/vesk_drop_target");
    ASSERT_TRUE (dropTarget.existsAsFile());
    Capture capture;
    ASSERT_TRUE (driveApp (capture, "maker@studio.example:secret", url.getPort(),
                           { "--compose", "--drop-target", dropTarget.getFullPathName() }));

    auto separating = capture.image ("output-separating");
    ASSERT_TRUE (separating.isValid());
    EXPECT_LE (distance (capture.at (separating, 1219, 36), zvl::palette::accent), 60) << "OUTPUT tab active";
    EXPECT_LE (distance (capture.at (separating, 1128, 300), zvl::palette::cardBody), 16) << "analysis card";
    EXPECT_LE (distance (capture.at (separating, 640, 163), zvl::palette::surface), 24) << "timeline track";

    auto ready = capture.image ("output-ready");
    ASSERT_TRUE (ready.isValid());
    EXPECT_LE (distance (capture.at (ready, 1025, 649), zvl::palette::accent), 80) << "Remix button";

    juce::StringArray paths;
    paths.addLines (capture.dir.getChildFile ("dropped.txt").loadFileAsString());
    paths.removeEmptyStrings();
    ASSERT_EQ (paths.size(), 1) << "the drop target received one file";
    juce::String samples;
    ASSERT_EQ (vesk::test::runCommand ({ "soxi", "-s", paths[0] }, &samples), 0) << paths[0];
    // The stand-in's two-second instrumental at 44.1 kHz, played at the device's 48 kHz.
    EXPECT_EQ (samples.trim(), "96000");
}
