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
bool driveApp (Capture& capture, const juce::String& signIn, int servicePort = 0)
{
    capture.dir = vesk::test::freshDir ("app-capture");
    auto home = vesk::test::freshDir ("app-home");
    juce::StringArray command { "xvfb-run", "-a", "-s", "-screen 0 1400x900x24", "/usr/bin/python3",
                                vesk::test::sourceDir().getChildFile ("tests/ui/drive_app.py").getFullPathName(),
                                "--app", appBinary().getFullPathName(), "--out", capture.dir.getFullPathName(),
                                "--home", home.getFullPathName() };
    if (signIn.isNotEmpty())
        command.addArray ({ "--sign-in", signIn, "--standin", juce::String (servicePort) });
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
    EXPECT_LE (distance (capture.at (signedIn, 640, 500), zvl::palette::background), 12) << "empty page";
    EXPECT_LE (distance (capture.at (signedIn, 760, 36), zvl::palette::surface), 20) << "account button";

    auto about = capture.image ("about");
    ASSERT_TRUE (about.isValid());
    EXPECT_LE (distance (capture.at (about, 1000, 300), zvl::palette::cardBody), 8) << "About panel";
}
