// The six stem strips inside the real editor window after a COMPOSE against the stand-in service:
// pictures of the strips, a stem soloed and muted, and the effects panel open (test-artifacts/).
#include "StripsInEditorFixture.h"

#include <ui/Palette.h>

#include <gtest/gtest.h>

using A = EditorTestAccess;
using S = StemStripTestAccess;

using vesk::test::StripsInEditor;

TEST_F (StripsInEditor, SixStripsAfterComposeThenSoloMuteAndEffects)
{
    record ([&] { editor->composeRequest(); });
    waitForPoller();
    ASSERT_TRUE (processor->stemsReady.load());
    A::tick (*editor, 3);
    editor->showView (ZarvelAudioProcessorEditor::Output);

    const auto all = strips();
    ASSERT_EQ (all.size(), zvl::numStems);
    for (int s = 0; s < zvl::numStems; ++s)
    {
        EXPECT_EQ (all[s]->getStem(), s);
        EXPECT_TRUE (all[s]->isShowing());
        EXPECT_GE (all[s]->getHeight(), 64);
        EXPECT_LE (all[s]->getHeight(), 120);
    }
    shot ("output-strips");

    S::button (*all[1], "solo").onClick();
    S::button (*all[2], "mute").onClick();
    EXPECT_TRUE (processor->stems[1].solo.load());
    EXPECT_TRUE (processor->stems[2].mute.load());
    const auto image = shot ("output-strips-solo-mute");
    const auto solo = S::button (*all[1], "solo").getScreenBounds().getCentre() - editor->getScreenPosition();
    const auto c = image.getPixelAt (solo.x, solo.y + 8);
    EXPECT_GT (c.getRed(), 180) << "gold S";
    EXPECT_GT (c.getGreen(), 140) << "gold S";

    all[0]->showFxPanel();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    auto* box = S::fxCallOut (*all[0]);
    ASSERT_NE (box, nullptr);
    ASSERT_TRUE (box->isOnDesktop());
    vesk::test::saveArtifact (box->createComponentSnapshot (box->getLocalBounds()), "output-fx-panel");

    // Leaving the page's editor takes the call-out with it.
    juce::Component::SafePointer<juce::CallOutBox> open (box);
    editor.reset();
    EXPECT_TRUE (open == nullptr || ! open->isVisible());
}
