// The editor as a real top-level window under the test's X server, captured in its main states.
// The pictures are kept under the build tree (test-artifacts/) for people to look at; a few
// anchor pixels are checked here.
#include "EditorTestAccess.h"
#include "Snapshots.h"
#include "TestSupport.h"

#include <model/BoundedInput.h>
#include <model/SettingsFiles.h>
#include <ui/EditorLayout.h>
#include <ui/Fonts.h>
#include <ui/Palette.h>

#include <gtest/gtest.h>

using A = EditorTestAccess;

namespace
{
using vesk::test::saveArtifact;

// The colour distance from the shared test helper, between a snapshot pixel and a palette entry;
// each check below sets its own bound, and a smaller bound means a closer match is needed.
int distance (juce::Colour a, juce::uint32 b)
{
    return vesk::test::colourDistance (a, b);
}

// Each test gets its own processor and an editor shown as a real titled top-level window, which is
// torn down again after the test.
struct WindowFixture : ::testing::Test
{
    ZarvelAudioProcessor processor;
    std::unique_ptr<ZarvelAudioProcessorEditor> editor;

    void SetUp() override
    {
        // The job handed to the processor only sleeps in 5 ms steps until exit is requested, so it
        // never ends on its own while the test looks at the window.
        vesk::test::standInJob (processor, [] (BackendClient& b) { while (! b.exitRequested()) b.sleepUnlessExit (5); });
        editor = std::make_unique<ZarvelAudioProcessorEditor> (processor);
        // The splash's own clock stands still, so only a test's advance() moves it: a slowed build
        // (under a sanitizer) on a busy machine can spend its whole length in the first paint.
        A::splash (*editor).clock = [] { return 0.0; };
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        // Runs the message loop for 50 ms so the new window can handle its first events before a
        // test ticks or captures it.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    void TearDown() override
    {
        // Modal windows such as the About call-out are closed while the editor they came from
        // still exists.
        vesk::test::closeModalWindows();
        editor.reset();
    }

    // Renders the editor component itself into an image (not the screen), keeps it as a named
    // artifact and returns it for pixel checks.
    juce::Image shot (const juce::String& name)
    {
        auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        saveArtifact (image, name);
        return image;
    }

    // Ends the splash at once, then ticks the editor so it moves on to what lies behind: the
    // sign-in panel, or the top bar once signed in.
    void finishSplash()
    {
        A::splash (*editor).finish();
        A::tick (*editor);
    }
};
} // namespace

TEST_F (WindowFixture, SplashThenSignInPanel)
{
    ASSERT_TRUE (editor->isOnDesktop());
    auto& splash = A::splash (*editor);
    // With no clock moving it, each advance() is a 1/60 s step (183 of them reach 3.05 s), so 60
    // steps put the splash at 1.0 s, inside the fully opaque hold from 0.45 s to 2.4 s.
    for (int i = 0; i < 60; ++i)
        splash.advance();
    auto image = shot ("splash");
    // The wordmark's white strokes stand at the centre; the progress bar's track below.
    int white = 0;
    // A 200-pixel run of row 388 centred on x = 640, the middle of the 1280-wide window; more than
    // 10 bright pixels count as wordmark strokes.
    for (int x = 540; x < 740; ++x)
        white += image.getPixelAt (x, 388).getBrightness() > 0.85f ? 1 : 0;
    EXPECT_GT (white, 10);
    // 110 pixels right of centre and 73 above the bottom of the 800-high window.
    EXPECT_LE (distance (image.getPixelAt (640 + 110, 800 - 73), zvl::palette::border), 30);

    finishSplash();
    image = shot ("sign-in");
    // Card body at the card's centre column below the fields, the accent button, the canvas.
    EXPECT_LE (distance (image.getPixelAt (640, 600), zvl::palette::cardBody), 12);
    EXPECT_LE (distance (image.getPixelAt (485, 520), zvl::palette::accent), 40);
    EXPECT_LE (distance (image.getPixelAt (50, 790), zvl::palette::background), 6);
}

TEST_F (WindowFixture, TopBarWithEmptyPagesAndOverlayMidJob)
{
    vesk::test::signIn (processor);
    finishSplash();
    auto image = shot ("top-bar");
    // The bar is 72 high, so y = 10 is its body and y = 71 its bottom row; x = 1064 falls in the
    // BUILD tab (1056 to 1160) and x = 1266 in the OUTPUT tab (1168 to 1272).
    EXPECT_LE (distance (image.getPixelAt (600, 10), zvl::palette::cardBody), 3) << "bar";
    EXPECT_LE (distance (image.getPixelAt (600, 71), zvl::palette::border), 3) << "bar line";
    EXPECT_LE (distance (image.getPixelAt (1064, 36), zvl::palette::accent), 40) << "active BUILD tab";
    EXPECT_LE (distance (image.getPixelAt (1176 + 90, 36), zvl::palette::surface), 20) << "plain OUTPUT tab";
    EXPECT_LE (distance (image.getPixelAt (28, 22), zvl::palette::accent), 50) << "badge";

    processor.generationPhase = 2;
    processor.setStatusText ("Composing your song...");
    A::tick (*editor);
    // The overlay's phase is set by hand, so the picture does not depend on how long the test took
    // to get here.
    A::overlay (*editor).phase = 4.0f;
    image = shot ("overlay");
    EXPECT_LE (distance (image.getPixelAt (600, 10), zvl::palette::cardBody), 3) << "the bar stays uncovered";
    // The overlay covers the 728-high page area below the 72-pixel bar, where its cancel button is
    // at (545, 514, 190, 34); 514 + 17 is that button's middle row, moved down by the bar.
    EXPECT_LE (distance (image.getPixelAt (556, 72 + 514 + 17), 0xFF222326), 30) << "cancel button";
    EXPECT_LT (image.getPixelAt (20, 780).getBrightness(), 0.1f) << "dark cover";

    processor.generationPhase = 5;
    processor.setStatusText ("Couldn't reach VESK. Is the server running?");
    A::tick (*editor);
    image = shot ("error-line");
    // Counts near-red pixels in a 440 x 32 block of the bar, where the error text is expected.
    int red = 0;
    for (int x = 300; x < 740; ++x)
        for (int y = 20; y < 52; ++y)
            red += distance (image.getPixelAt (x, y), zvl::palette::red) < 60 ? 1 : 0;
    EXPECT_GT (red, 20);
}

TEST_F (WindowFixture, AboutPanel)
{
    vesk::test::signIn (processor);
    finishSplash();
    editor->showAbout();

    auto* box = vesk::test::shownCallOut();
    ASSERT_NE (box, nullptr);
    auto image = box->createComponentSnapshot (box->getLocalBounds());
    saveArtifact (image, "about");
    EXPECT_GE (image.getWidth(), 460);
    EXPECT_GE (image.getHeight(), 492);

    // The panel's own body colour fills its middle.
    const auto centre = image.getBounds().getCentre();
    EXPECT_LE (distance (image.getPixelAt (centre.x, centre.y + 150), zvl::palette::cardBody), 6);
}

TEST_F (WindowFixture, SetAsideNotice)
{
    vesk::test::signIn (processor);
    finishSplash();
    // Whatever notice is already pending is taken first, so the notice checked below comes from
    // this set-aside.
    zvl::takeSetAsideNotice();
    auto list = zvl::settingsFolder().getChildFile ("plugins.xml");
    list.getParentDirectory().createDirectory();
    ASSERT_TRUE (list.replaceWithText ("<KNOWNPLUGINS/>"));
    ASSERT_TRUE (zvl::setAsideDamagedFile (list).existsAsFile());

    A::tick (*editor);
    ASSERT_TRUE (A::noticeText (*editor).contains ("plugins.xml.damaged"));
    const auto image = shot ("set-aside-notice");
    const auto text = A::noticeText (*editor);
    // The pill is worked out the same way the screen watch does it, from the 12.5-point bold UI
    // font's width of the whole notice text.
    const auto pill = zvl::noticePillBounds (editor->getWidth(), zvl::uiFont (12.5f, true).getStringWidthFloat (text));
    EXPECT_LT (zvl::uiFont (12.5f, true).getStringWidthFloat (text), (float) pill.getWidth()) << "the whole text fits";
    EXPECT_LE (distance (image.getPixelAt (pill.getX() + 4, pill.getCentreY()), zvl::palette::accent), 40) << "pill";
}

TEST_F (WindowFixture, SignInThatCouldNotBeSaved)
{
    finishSplash();
    {
        // The sign-in error is written under the account lock, as the editor reads it while
        // ticking.
        const juce::ScopedLock lock (processor.accountLock);
        processor.authError = "Couldn't save your sign-in on this computer.";
    }
    processor.authState = 1;
    // Two ticks, so the editor has picked up the failed state before the picture is taken.
    A::tick (*editor, 2);
    shot ("sign-in-not-saved");
    EXPECT_TRUE (A::authPanel (*editor).isVisible());
}
