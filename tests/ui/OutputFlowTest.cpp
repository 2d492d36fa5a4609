// The Output page in a real window after a COMPOSE against the stand-in service: the track
// arrives, the separation card runs and finishes, the remix card takes its place and a preset
// chip asks the service for a remix. Pictures are kept under test-artifacts/ (output-*.png).
#include "EditorTestAccess.h"
#include "MouseFixtures.h"
#include "OutputPageTestAccess.h"
#include "TestSupport.h"
#include "Snapshots.h"
#include "cloud/CloudFixture.h"

#include <ui/Palette.h>

#include <gtest/gtest.h>

using A = EditorTestAccess;
using P = OutputPageTestAccess;

namespace
{
using vesk::test::colourDistance;

struct OutputFlow : vesk::test::CloudJob
{
    std::unique_ptr<ZarvelAudioProcessorEditor> editor;

    void SetUp() override
    {
        CloudJob::SetUp();
        service.configure (vesk::test::object ({ { "stemsPending", 3 }, { "seconds", 8.0 }, { "stemSeconds", 8.0 } }));
        editor = std::make_unique<ZarvelAudioProcessorEditor> (*processor);
        A::stopClock (*editor);
        A::splash (*editor).finish();
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        A::tick (*editor);
    }

    void TearDown() override
    {
        vesk::test::closeModalWindows();
        editor.reset();
        CloudJob::TearDown();
    }

    zvl::OutputPage& page() { return A::outputPage (*editor); }

    /** Ticks until `done`; `ticksPerPump` ticks between two looks at the message queue, so the
        page's clock can run ahead of the service's. */
    bool tickUntil (const std::function<bool()>& done, int timeoutMs = 20000, int ticksPerPump = 1)
    {
        return vesk::test::pumpUntil ([&]
        {
            for (int i = 0; i < ticksPerPump && ! done(); ++i)
                A::tick (*editor);
            return done();
        }, timeoutMs);
    }

    juce::Image shot (const juce::String& name)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        vesk::test::saveArtifact (image, name);
        return image;
    }

    /** A pixel of the page, in page coordinates. */
    juce::Colour pagePixel (const juce::Image& image, juce::Point<int> p)
    {
        const auto at = editor->getLocalPoint (&page(), p);
        return image.getPixelAt (at.x, at.y);
    }
};
} // namespace

TEST_F (OutputFlow, ComposeShowsTheTrackSeparationAndRemixCard)
{
    editor->composeRequest();
    ASSERT_TRUE (tickUntil ([&] { return A::view (*editor) == ZarvelAudioProcessorEditor::Output && processor->hasTrack.load(); }));
    ASSERT_TRUE (page().isVisible());

    // The separation card climbs while the stems are being separated.
    ASSERT_TRUE (tickUntil ([&] { return P::separation (page()).progress > 0.3f || ! processor->separatingStems.load(); }, 20000, 20));
    ASSERT_TRUE (processor->separatingStems.load()) << "separation ended before the card could be seen";
    EXPECT_TRUE (P::separation (page()).visible);
    EXPECT_FALSE (P::remixBox (page()).isVisible()) << "the separation card holds the remix card's place";
    const auto separating = shot ("output-separating");

    const auto stemCard = P::remixCard (page());
    EXPECT_LE (colourDistance (pagePixel (separating, stemCard.getCentre().withY (stemCard.getBottom() - 20)), zvl::palette::cardBody), 12)
        << "separation card";
    const auto bar = P::timelineBar (page());
    EXPECT_LE (colourDistance (pagePixel (separating, { bar.getRight() - 40, bar.getCentreY() }), zvl::palette::surface), 24)
        << "timeline track";

    // Separation ends; the card finishes, fades and gives its place to the remix card.
    ASSERT_TRUE (tickUntil ([&] { return ! processor->separatingStems.load(); }));
    for (int i = 0; i < 25; ++i)
        A::tick (*editor);
    shot ("output-stems-ready");
    // The card's fade counts the page's ticks; a few go by between two looks at the message
    // queue, so a slowed build (under a sanitizer) still gets through them well within the cap.
    ASSERT_TRUE (tickUntil ([&] { return ! P::separation (page()).visible; }, 20000, 4));
    A::tick (*editor);
    EXPECT_TRUE (P::remixBox (page()).isVisible());
    EXPECT_TRUE (P::remixButton (page()).isEnabled());

    // Playing half way through.
    processor->seekTo (processor->songLength.load() / 2);
    P::playButton (page()).onClick();
    A::tick (*editor);
    shot ("output-remix-card");
    P::playButton (page()).onClick();

    // Near the song's start the bar tag leaves the card's subtitle readable.
    processor->seekTo ((int) (processor->sampleRate.load() * 0.2));
    A::tick (*editor);
    const auto start = shot ("output-song-start");
    const auto mix = P::mixCard (page());
    const juce::Rectangle<int> subtitleStart (mix.getX() + 18, mix.getY() + 12 + 14 + 24, 250, 16);
    int gold = 0, text = 0;
    for (int y = subtitleStart.getY(); y < subtitleStart.getBottom(); ++y)
        for (int x = subtitleStart.getX(); x < subtitleStart.getRight(); ++x)
        {
            const auto c = pagePixel (start, { x, y });
            gold += colourDistance (c, 0xFFE6C069) < 90 ? 1 : 0;
            text += x < subtitleStart.getX() + 30 && colourDistance (c, zvl::palette::cardBody) > 40 ? 1 : 0;
        }
    EXPECT_EQ (gold, 0) << "the bar tag over the subtitle";
    EXPECT_GT (text, 10) << "the subtitle's first word";

    // At this window's size the presets scroll: a wheel over them brings the last into view, where a click reaches it.
    auto& view = P::presetView (page());
    auto& chips = P::presetChips (page());
    auto* last = chips.getLast();
    const auto lastInView = [&] { return view.getViewArea().contains (last->getBounds()); };
    EXPECT_FALSE (lastInView());
    const juce::MouseWheelDetails wheel { 0.0f, -0.5f, false, false, false };
    for (int i = 0; i < 40 && ! lastInView(); ++i)
        chips[0]->mouseWheelMove (vesk::test::mouseAt (*chips[0], { 10.0f, 10.0f }), wheel);
    EXPECT_TRUE (lastInView());
    EXPECT_EQ (page().getComponentAt (page().getLocalPoint (last, last->getLocalBounds().getCentre())), last);
    shot ("output-remix-presets-scrolled");
    view.setViewPosition (0, 0);

    // A preset chip asks the service for a remix of this song with its prompt.
    P::presetChips (page())[6]->triggerClick();
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return P::remixBox (page()).getText() == "Bigger hook"; }));
    ASSERT_TRUE (waitFor ([&] { return service.requestsTo ("POST", "/api/remix").size() == 1; }));
    const auto remix = service.requestsTo ("POST", "/api/remix")[0].json();
    EXPECT_EQ (remix["prompt"].toString(), "Bigger hook");
    EXPECT_TRUE (remix["songId"].toString().startsWith ("song-"));
    A::tick (*editor);
    shot ("output-remixing");
    processor->cancelGeneration();
}
