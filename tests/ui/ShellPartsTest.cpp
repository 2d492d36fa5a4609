// Pure pieces of the editor shell: layout tables, the overlay's headline, the splash timing and
// the project file helpers.
#include "TestSupport.h"

#include <ui/EditorLayout.h>
#include <ui/GenerationOverlay.h>
#include <ui/ProjectFile.h>
#include <ui/SplashScreen.h>

#include <gtest/gtest.h>

using R = juce::Rectangle<int>;

TEST (EditorLayout, TopBarAtDefaultAndMinimumSizes)
{
    // In each row the slots sit at fixed offsets from the right edge, whatever the height: the
    // BUILD tab at width - 224 (1280 gives 1056), OUTPUT 112 to its right, About 82 left of BUILD,
    // File 68 left of About, Undo 40 left of File, and the account button 122 left of Undo.
    const struct { int w, h; R build, output, about, file, undo, account; } cases[] = {
        { 1280, 800, { 1056, 19, 104, 34 }, { 1168, 19, 104, 34 }, { 974, 21, 60, 30 }, { 906, 21, 58, 30 }, { 866, 21, 34, 30 }, { 744, 21, 112, 30 } },
        { 1240, 700, { 1016, 19, 104, 34 }, { 1128, 19, 104, 34 }, { 934, 21, 60, 30 }, { 866, 21, 58, 30 }, { 826, 21, 34, 30 }, { 704, 21, 112, 30 } },
        { 2600, 1600, { 2376, 19, 104, 34 }, { 2488, 19, 104, 34 }, { 2294, 21, 60, 30 }, { 2226, 21, 58, 30 }, { 2186, 21, 34, 30 }, { 2064, 21, 112, 30 } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        auto l = zvl::editorLayout (c.w, c.h);
        EXPECT_EQ (l.barHeight, 72);
        EXPECT_EQ (l.buildTab, c.build);
        EXPECT_EQ (l.outputTab, c.output);
        EXPECT_EQ (l.aboutButton, c.about);
        EXPECT_EQ (l.fileButton, c.file);
        EXPECT_EQ (l.undoButton, c.undo);
        EXPECT_EQ (l.accountButton, c.account);
        EXPECT_EQ (l.pages, R (0, 72, c.w, c.h - 72));
        EXPECT_EQ (l.cover, R (0, 0, c.w, c.h));
        EXPECT_EQ (l.badgeSlot, juce::Rectangle<float> (24.0f, 19.0f, 34.0f, 34.0f));
    }
}

TEST (EditorLayout, NarrowWindowsShrinkTheSlots)
{
    // 300 wide: the tab area takes 232, the About slot 56 of its 64 after the 12-pixel gap.
    auto l = zvl::editorLayout (300, 60);
    // At 60 high the bar shrinks to the window's height, and the slots stay centred in it: the
    // 34-high tab at (60 - 34) / 2 = 13 and the 30-high buttons at 15, against 19 and 21 in the
    // 72-high bar.
    EXPECT_EQ (l.barHeight, 60);
    // 300 - 224 = 76, the same right-edge offset as at the larger sizes.
    EXPECT_EQ (l.buildTab, R (76, 13, 104, 34));
    EXPECT_EQ (l.aboutButton, R (0 + (56 - 60) / 2, 15, 60, 30));
    EXPECT_EQ (l.fileButton.getWidth(), 58);
    // The File slot is left with no width at x = 0, and its 58-wide button is centred on it at
    // -29.
    EXPECT_EQ (l.fileButton.getX(), (0 - 58) / 2);
}

TEST (AuthLayout, CardCentredWithFieldsBelowTheTitle)
{
    auto l = zvl::authLayout (1280, 800);
    // The 400 x 430 card is centred, (1280 - 400) / 2 = 440 and (800 - 430) / 2 = 185; the fields
    // are inset 34 on each side (332 wide) and start 150 below the card's top, and each next row
    // follows with a fixed gap.
    EXPECT_EQ (l.card, R (440, 185, 400, 430));
    EXPECT_EQ (l.email, R (474, 335, 332, 40));
    EXPECT_EQ (l.password, R (474, 407, 332, 40));
    EXPECT_EQ (l.message, R (474, 457, 332, 18));
    EXPECT_EQ (l.submit, R (474, 483, 332, 46));
    EXPECT_EQ (l.mode, R (474, 539, 332, 28));

    auto small = zvl::authLayout (300, 300);
    // The card is not clamped to a small window: (300 - 400) / 2 = -50, so the email field starts
    // at -50 + 34 = -16 and -65 + 150 = 85.
    EXPECT_EQ (small.card, R (-50, -65, 400, 430));
    EXPECT_EQ (small.email.getPosition(), juce::Point<int> (-16, 85));
}

TEST (GenerationOverlay, CancelButtonPlacement)
{
    // The button is centred across, (1280 - 190) / 2 = 545; it sits 150 below the middle at 728
    // and 800 high (364 + 150, 400 + 150), but at 400 high it is at 342, which is 58 above the
    // bottom, instead of at 350.
    EXPECT_EQ (zvl::overlayCancelBounds (1280, 728), R (545, 514, 190, 34));
    EXPECT_EQ (zvl::overlayCancelBounds (1280, 800), R (545, 550, 190, 34));
    EXPECT_EQ (zvl::overlayCancelBounds (1280, 400), R (545, 342, 190, 34));
    EXPECT_EQ (zvl::overlayCancelBounds (100, 400).getX(), -45);
}

TEST (GenerationOverlay, HeadlineRotatesThroughItsList)
{
    // Headline rows change every 1.5 s, and each time is 0.01 s into a row; the trailing dots vary
    // with time (one at 0.0, two at 0.7). Row 56 of the plain list and row 22 of the remix list
    // show those lists' first lines again, and remix row 5 is the prompt row: the prompt in
    // quotes, or a fixed line when the prompt is empty.
    const struct { float t; bool remix; const char* prompt; const char* text; bool isPrompt; } cases[] = {
        { 0.0f, false, "", "Analyzing your creative selections.", false },
        { 1.6f, false, "", "Building music parts influenced by your choices...", false },
        { 0.7f, false, "", "Analyzing your creative selections..", false },
        { 56 * 1.5f + 0.01f, false, "", "Analyzing your creative selections.", false },
        { 55 * 1.5f + 0.01f, false, "", "Your next idea is coming to life.", false },
        { 0.0f, true, "", "Initializing Guided Mode Engine.", false },
        { 5 * 1.5f + 0.01f, true, "darker drums", "\"darker drums\"", true },
        { 5 * 1.5f + 0.01f, true, "", "Applying your creative direction", true },
        { 22 * 1.5f + 0.01f, true, "x", "Initializing Guided Mode Engine..", false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.t);
        auto h = zvl::overlayHeadline (c.t, c.remix, c.prompt);
        EXPECT_EQ (h.text, c.text);
        EXPECT_EQ (h.isPrompt, c.isPrompt);
    }

    // The marker row never reaches the screen, in either list.
    for (int row = 0; row < 60; ++row)
        for (bool remix : { false, true })
            EXPECT_FALSE (zvl::overlayHeadline ((float) row * 1.5f + 0.01f, remix, {}).text.contains ("%PROMPT%"));
}

TEST (SplashScreen, FadesInHoldsAndFadesOut)
{
    // The splash fades in to full opacity by 0.45 s, holds it through 2.4 s, and is gone at 3.05 s
    // and after.
    const struct { float t, alpha; } cases[] = { { 0.0f, 0.0f }, { 0.45f, 1.0f }, { 1.5f, 1.0f }, { 2.4f, 1.0f }, { 3.05f, 0.0f }, { 4.0f, 0.0f } };
    for (auto& c : cases)
        EXPECT_NEAR (zvl::splashAlpha (c.t), c.alpha, 1.0e-5f) << c.t;
    EXPECT_GT (zvl::splashAlpha (0.2f), 0.0f);
    EXPECT_LT (zvl::splashAlpha (0.2f), 1.0f);

    // The progress bar grows from 3 to 240 pixels at 3.05 s and stays at 240 after that; the
    // wordmark grows from about 57.66 to 62 pixels by 0.7 s.
    EXPECT_FLOAT_EQ (zvl::splashProgressWidth (0.0f), 3.0f);
    EXPECT_FLOAT_EQ (zvl::splashProgressWidth (3.05f), 240.0f);
    EXPECT_FLOAT_EQ (zvl::splashProgressWidth (10.0f), 240.0f);
    EXPECT_NEAR (zvl::splashWordmarkHeight (0.0f), 57.66f, 1.0e-3f);
    EXPECT_NEAR (zvl::splashWordmarkHeight (0.7f), 62.0f, 1.0e-3f);
}

TEST (SplashScreen, LastsItsTimeHoweverFewFramesArePainted)
{
    double now = 100.0;
    zvl::SplashScreen splash;
    splash.clock = [&now] { return now; };
    splash.setBounds (0, 0, 400, 300);
    int done = 0;
    splash.onDone = [&] { ++done; };

    splash.start();
    // The clock starts counting only at the first tick, so the first tick leaves seconds at 0.
    now += 2.0; // a start-up that keeps the first frame waiting costs the splash nothing
    splash.tick();
    EXPECT_DOUBLE_EQ (splash.seconds, 0.0);

    now += 1.0; // a machine so busy that a second passes between frames
    splash.tick();
    EXPECT_DOUBLE_EQ (splash.seconds, 1.0);
    EXPECT_FLOAT_EQ (splash.opacity, 1.0f);
    EXPECT_FALSE (splash.finished);

    // 1.0 + 2.1 = 3.1 s passes the 3.05 s end, so this tick finishes the splash and fires onDone
    // once, after three ticks in all.
    now += 2.1;
    splash.tick();
    EXPECT_TRUE (splash.finished);
    EXPECT_EQ (done, 1);
    EXPECT_EQ (splash.ticks, 3);
}

TEST (GenerationOverlay, ItsClockIsTheTimeThatPassed)
{
    double now = 50.0;
    zvl::GenerationOverlay overlay;
    overlay.clock = [&now] { return now; };
    overlay.setBounds (0, 0, 800, 600);

    overlay.startAnimation();
    now += 2.0;
    overlay.tick();
    // 0.05 units a 33 ms frame: about 1.52 units a second, one headline row every 0.99 s.
    EXPECT_NEAR (overlay.phase, 2.0 * 0.05 * 1000.0 / 33.0, 1.0e-4);

    overlay.stopAnimation();
    // The 30 s spent stopped do not count: after one more second the phase matches 3 s of running,
    // about 4.55 units.
    now += 30.0; // hidden meanwhile: the clock goes on from where it stopped
    overlay.startAnimation();
    now += 1.0;
    overlay.tick();
    EXPECT_NEAR (overlay.phase, 3.0 * 0.05 * 1000.0 / 33.0, 1.0e-4);
    overlay.stopAnimation();
}

TEST (SplashScreen, EndsOnceByTimeOrByClick)
{
    for (bool click : { false, true })
    {
        zvl::SplashScreen splash;
        splash.setBounds (0, 0, 400, 300);
        int done = 0;
        splash.onDone = [&] { ++done; };
        splash.start();
        EXPECT_TRUE (splash.isVisible());
        EXPECT_FLOAT_EQ (splash.opacity, 0.0f);

        if (click)
        {
            for (int i = 0; i < 10; ++i)
                splash.advance();
            splash.finish(); // what a click does
            // A second finish() must not fire onDone again; done stays at 1.
            splash.finish();
        }
        else
        {
            for (int i = 0; i < 182; ++i)
                splash.advance();
            EXPECT_EQ (done, 0);
            splash.advance(); // tick 183: t = 3.05
        }
        EXPECT_EQ (done, 1);
        EXPECT_TRUE (splash.finished);
        EXPECT_FALSE (splash.isVisible());
        EXPECT_FALSE (splash.isRunning());
    }
}

TEST (ProjectFile, ExtensionIsFixedBeforeWriting)
{
    auto dir = vesk::test::freshDir ("project-names");
    const struct { const char* chosen; const char* written; } cases[] = {
        { "beat", "beat.vesk" }, { "beat.VESK", "beat.VESK" }, { "beat.txt", "beat.vesk" }, { "beat.vesk", "beat.vesk" },
    };
    for (auto& c : cases)
        EXPECT_EQ (zvl::projectFileFor (dir.getChildFile (c.chosen)), dir.getChildFile (c.written));
}

TEST (ProjectFile, RoundTripAndFormat)
{
    auto file = vesk::test::freshDir ("project-io").getChildFile ("My VESK Project.vesk");
    juce::ValueTree tree ("ZarvelSpec");
    tree.setProperty ("bpm", 97, nullptr);
    // UTF-8 é, an ampersand, quotes and angle brackets must all come back through the XML escaping
    // unchanged.
    tree.setProperty ("lyrics", juce::String::fromUTF8 ("caf\xc3\xa9 & \"night\" <line>"), nullptr);

    ASSERT_TRUE (zvl::writeProjectTree (tree, file));
    auto back = zvl::readProjectTree (file);
    ASSERT_TRUE (back.isValid());
    EXPECT_TRUE (back.isEquivalentTo (tree));

    auto text = file.loadFileAsString();
    // The file starts with the UTF-8 XML declaration followed by CRLF.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<ZarvelSpec"));
}

TEST (ProjectFile, UnreadableFilesGiveNoTree)
{
    auto dir = vesk::test::freshDir ("project-bad");
    const struct { const char* name; const char* content; } cases[] = {
        { "truncated.vesk", "<?xml version=\"1.0\"?><ZarvelSpec bpm=\"90\"" },
        { "unclosed.vesk", "<ZarvelSpec bpm=\"90\"><Child>" },
        { "quote.vesk", "<ZarvelSpec bpm=\"90/>" },
        { "text.vesk", "not xml at all" },
        { "empty.vesk", "" },
    };
    for (auto& c : cases)
    {
        auto f = dir.getChildFile (c.name);
        ASSERT_TRUE (f.replaceWithText (c.content));
        EXPECT_FALSE (zvl::readProjectTree (f).isValid()) << c.name;
    }
    // A missing file and a folder with the project's extension also give an invalid tree.
    EXPECT_FALSE (zvl::readProjectTree (dir.getChildFile ("missing.vesk")).isValid());
    auto folder = dir.getChildFile ("folder.vesk");
    folder.createDirectory();
    EXPECT_FALSE (zvl::readProjectTree (folder).isValid());

    // Well-formed XML of another kind still gives a tree; the blueprint decides what to take.
    auto other = dir.getChildFile ("other.vesk");
    other.replaceWithText ("<Other a=\"1\"/>");
    EXPECT_EQ (zvl::readProjectTree (other).getType().toString(), "Other");
}

TEST (ProjectFile, FailedWriteLeavesTheTargetAndSaysSo)
{
    // A folder in the way cannot be replaced by the finished file: the write fails and leaves
    // neither the folder's content nor a stray temporary file behind.
    auto dir = vesk::test::freshDir ("project-blocked");
    auto target = dir.getChildFile ("keep.vesk");
    ASSERT_TRUE (target.createDirectory());
    ASSERT_TRUE (target.getChildFile ("inside.txt").replaceWithText ("original"));

    EXPECT_FALSE (zvl::writeProjectTree (juce::ValueTree ("ZarvelSpec"), target));
    EXPECT_EQ (target.getChildFile ("inside.txt").loadFileAsString(), "original");
    // Only the blocking folder remains in the directory, so no temporary file was left.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // Missing parent folders are not created, so this write fails and returns false.
    EXPECT_FALSE (zvl::writeProjectTree (juce::ValueTree ("ZarvelSpec"), dir.getChildFile ("no/such/folder/x.vesk")));
}
