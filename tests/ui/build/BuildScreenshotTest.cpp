// The Build page in a real top-level window under the test's X server: the page at the standard
// and the smallest window size, the form scrolled to each card, an open checklist, the info panel
// and the drop highlight. The pictures go to test-artifacts/ for people to look at; a few anchor
// pixels are checked here.
#include "BuildPageTestAccess.h"
#include "TestSupport.h"
#include "ui/Snapshots.h"
#include "ui/EditorTestAccess.h"

#include <model/CustomStores.h>
#include <ui/Fonts.h>
#include <ui/Palette.h>
#include <ui/build/BuildLayout.h>

#include <gtest/gtest.h>

using A = EditorTestAccess;
using P = zvl::BuildPageTestAccess;

namespace
{
using vesk::test::countNear;

int distance (juce::Colour a, juce::uint32 b)
{
    return vesk::test::colourDistance (a, b);
}

void save (const juce::Image& image, const juce::String& name)
{
    vesk::test::saveArtifact (image, name);
}

struct BuildWindow : vesk::test::EditorWithBuildPage
{
    void SetUp() override
    {
        EditorWithBuildPage::SetUp();
        vesk::test::signIn (processor); // after the editor has read the (empty) saved session
        vesk::test::showPastSplash (*editor);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    juce::Image shot (const juce::String& name)
    {
        auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        save (image, name);
        return image;
    }

    /** Lets the meter settle, so the bars show their final values. */
    void settleMeter()
    {
        auto& meter = P::meter (page());
        meter.displayed = meter.target;
        meter.repaint();
    }

    void checkMeter (const juce::Image& image)
    {
        const auto meterArea = P::meter (page()).getBoundsInParent() + page().getPosition();
        EXPECT_GT (countNear (image, meterArea, zvl::palette::accent, 60), 200) << "Human Input bar";
        EXPECT_GT (countNear (image, meterArea, zvl::palette::gold, 60), 40) << "AI Assistance bar";
    }
};
} // namespace

TEST_F (BuildWindow, StandardAndSmallestSizes)
{
    settleMeter();
    auto image = shot ("build-page");
    checkMeter (image);
    const auto& cards = page().getContent()->cardBounds;
    ASSERT_EQ (cards.size(), 9u);
    const auto firstCard = cards[0].getCentre() + page().getPosition();
    EXPECT_LE (distance (image.getPixelAt (firstCard.x + 400, cards[0].getBottom() + page().getY() - 6), zvl::palette::cardBody), 12);

    editor->setSize (1240, 700);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    settleMeter();
    image = shot ("build-page-smallest");
    checkMeter (image);
    EXPECT_EQ (page().getContent()->getWidth(), 1240 - 12);
}

TEST_F (BuildWindow, FormScrolledToEachCard)
{
    auto& viewport = P::viewport (page());
    auto* form = page().getContent();
    for (int card = 0; card < zvl::build::numCards; ++card)
    {
        viewport.setViewPosition (0, form->cardBounds[(size_t) card].getY() - 12);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        const auto name = zvl::build::cardTitle (card).toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz");
        shot ("build-card-" + juce::String (card + 1) + "-" + name);
    }
    EXPECT_GT (viewport.getViewPositionY(), 0);
}

TEST_F (BuildWindow, OpenChecklistAndInfoPanel)
{
    auto* form = page().getContent();
    form->drumPickers[0]->openChecklist();
    auto* box = vesk::test::shownCallOut();
    ASSERT_NE (box, nullptr);
    auto image = box->createComponentSnapshot (box->getLocalBounds());
    save (image, "build-checklist");
    EXPECT_GT (countNear (image, image.getBounds(), zvl::palette::accent, 30), 100) << "the selected item";
    vesk::test::closeModalWindows();
    vesk::test::pumpUntil ([] { return vesk::test::openChecklists().isEmpty(); });

    page().showInfluenceInfo();
    box = vesk::test::shownCallOut();
    ASSERT_NE (box, nullptr);
    image = box->createComponentSnapshot (box->getLocalBounds());
    save (image, "build-info");
    EXPECT_GE (image.getHeight(), 724);
    EXPECT_GT (countNear (image, image.getBounds(), zvl::palette::accent, 40), 200) << "row titles";
}

TEST_F (BuildWindow, DropHighlight)
{
    auto* form = page().getContent();
    P::viewport (page()).setViewPosition (0, form->dropArea.getY() - 12);
    form->fileDragEnter ({ "/tmp/kick.wav" }, 10, 10);
    auto image = shot ("build-drop");
    const auto area = form->dropArea - P::viewport (page()).getViewPosition() + page().getPosition();
    EXPECT_GT (countNear (image, area, zvl::palette::accent, 40), 1000) << "outline and text";

    // The text's plate lies over the pickers and is drawn above them: where it covers one, away
    // from the text's line, it shows the plate's colour only.
    const auto toImage = [&] (juce::Rectangle<int> r) { return r - P::viewport (page()).getViewPosition() + page().getPosition(); };
    const auto plate = toImage (zvl::build::dropHintPlate (form->dropArea, zvl::symbolTextWidth (zvl::build::dropHintText(), zvl::uiFont (13.0f, true))))
                           .reduced (2);
    static constexpr int textHalfHeight = 10;
    int covered = 0, plateColoured = 0;
    for (auto* picker : form->drumPickers)
    {
        const auto overlap = toImage (picker->getBounds()).getIntersection (plate);
        for (auto strip : { overlap.withBottom (juce::jmin (overlap.getBottom(), plate.getCentreY() - textHalfHeight)),
                            overlap.withTop (juce::jmax (overlap.getY(), plate.getCentreY() + textHalfHeight)) })
        {
            if (strip.isEmpty())
                continue;
            covered += strip.getWidth() * strip.getHeight();
            plateColoured += countNear (image, strip, zvl::palette::cardBody, 6);
        }
    }
    EXPECT_GT (covered, 0) << "the plate covers part of a picker";
    EXPECT_GE (plateColoured, covered * 95 / 100) << "no picker shows through the plate (the rounded corners aside)";
    form->fileDragExit ({});
}

TEST_F (BuildWindow, FilesDraggedInByAnotherXClient)
{
    const auto tool = juce::File (VESK_BINARY_DIR).getChildFile ("tests/ui/vesk_xdnd_source");
    ASSERT_TRUE (tool.existsAsFile());
    auto wav = vesk::test::freshDir ("x11-drop").getChildFile ("rim shot.wav");
    ASSERT_TRUE (wav.replaceWithText ("not really audio"));
    const auto part = zvl::drumPartForFilename ("rim shot");

    auto* form = page().getContent();
    P::viewport (page()).setViewPosition (0, form->dropArea.getY() - 12);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    const auto before = form->drumPickers[part]->options.size();
    int changes = 0;
    form->onChange = [&changes] { ++changes; };

    const auto point = form->localPointToGlobal (form->dropArea.getCentre());
    const auto window = (juce::uint64) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();
    juce::ChildProcess drag;
    ASSERT_TRUE (drag.start ((juce::StringArray { tool.getFullPathName(), juce::String (window), juce::String (point.x),
                                                 juce::String (point.y), "1500", wav.getFullPathName() })));

    // While the drag rests over the Drums card, the card shows it takes the drop. The caps are far
    // above what an idle machine needs, for a slowed build (under a sanitizer) on a busy one.
    ASSERT_TRUE (vesk::test::pumpUntil ([form] { return form->dropHover; }, 60000));
    auto image = shot ("build-drop-x11");
    const auto area = form->dropArea - P::viewport (page()).getViewPosition() + page().getPosition();
    EXPECT_GT (countNear (image, area, zvl::palette::accent, 40), 1000);

    ASSERT_TRUE (vesk::test::pumpUntil ([&drag] { return ! drag.isRunning(); }, 120000));
    EXPECT_EQ (drag.getExitCode(), 0u) << drag.readAllProcessOutput();
    // The framework tells the source the drop finished before it hands the files to the card, in
    // a message of their own, so the source may end before the card has them.
    EXPECT_TRUE (vesk::test::pumpUntil ([form] { return ! form->dropHover; }, 20000));
    EXPECT_EQ (form->drumPickers[part]->options.size(), before + 1);
    EXPECT_EQ (form->drumPickers[part]->options[before], "rim shot");
    EXPECT_EQ (changes, 1);
}
