// Jobs started or running on the Output page that fail say so there, in the real editor window
// against the stand-in service; pictures under test-artifacts/ (output-*-failed*.png).
#include "OutputPageTestAccess.h"
#include "StripsInEditorFixture.h"

#include <ui/EditorClock.h>
#include <ui/EditorLayout.h>
#include <ui/Palette.h>

#include <gtest/gtest.h>

using A = EditorTestAccess;
using P = OutputPageTestAccess;
using S = StemStripTestAccess;

using vesk::test::object;
using vesk::test::StripsInEditor;

namespace
{
constexpr int guitarStem = 3;
constexpr int redTolerance = 60;
/** Red text pixels that a one-line message leaves at the least. */
constexpr int minMessagePixels = 40;

struct FailureOnOutputPage : StripsInEditor
{
    zvl::OutputPage& page() { return A::outputPage (*editor); }

    /** Red pixels of the top bar: where the error line is drawn. */
    int redInTopBar (const juce::Image& image)
    {
        const auto bar = zvl::editorLayout (editor->getWidth(), editor->getHeight()).barHeight;
        return vesk::test::countNear (image, { 0, 0, editor->getWidth(), bar }, zvl::palette::red, redTolerance);
    }
};
} // namespace

TEST_F (FailureOnOutputPage, ARegenerateThatFailsSaysSoWhereItWasPressedAndKeepsTheStem)
{
    record ([&] { editor->composeRequest(); });
    waitForPoller();
    ASSERT_TRUE (processor->stemsReady.load());
    A::tick (*editor, 3);
    ASSERT_EQ (A::view (*editor), ZarvelAudioProcessorEditor::Output);
    EXPECT_EQ (redInTopBar (shot ("output-before-regenerate")), 0);

    const struct { const char* name; juce::var config; juce::var rule; juce::String message; } cases[] = {
        { "compose-refused", {}, object ({ { "path", "/api/compose" }, { "status", 503 }, { "json", object ({ { "error", "Model overloaded." } }) } }),
          "Model overloaded." },
        { "no-stem", object ({ { "stems", juce::Array<juce::var>() } }), {}, "No audio came back for Guitar, so it was kept." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = stemCopies()[guitarStem];
        if (! c.config.isVoid())
            service.configure (c.config);
        if (! c.rule.isVoid())
            service.addRule (c.rule);

        auto* strip = this->strip (guitarStem);
        ASSERT_NE (strip, nullptr);
        S::button (*strip, "regen").onClick();
        ASSERT_TRUE (tickUntil ([&] { return A::overlay (*editor).isVisible(); }));
        ASSERT_TRUE (tickUntil ([&] { return processor->generationPhase.load() == 5 && ! processor->backend->isJobRunning(); }));
        A::tick (*editor);

        EXPECT_FALSE (A::overlay (*editor).isVisible());
        EXPECT_EQ (A::view (*editor), ZarvelAudioProcessorEditor::Output);
        EXPECT_EQ (A::errorText (*editor), c.message);
        EXPECT_TRUE (vesk::test::identical (before, stemCopies()[guitarStem])) << "the old stem stays";
        EXPECT_TRUE (processor->stems[guitarStem].hasAudio.load());
        EXPECT_EQ (processor->regeneratingStem.load(), -1);

        const auto image = shot (juce::String ("output-regenerate-failed-") + c.name);
        EXPECT_GE (redInTopBar (image), minMessagePixels) << "the message is drawn on the Output page";
    }
}

TEST_F (FailureOnOutputPage, ASeparationRefusedMidwayEndsItsCardBringsRemixBackAndLetsTheEditorRest)
{
    // The stems job stays pending until the card has been seen, and from then on every poll of
    // it is refused. A refusal set up before the start could end the separation between two ticks
    // of a slowed editor (under a sanitizer), before the card ever showed.
    service.configure (object ({ { "stemsPending", 1000000 } }));

    editor->composeRequest();
    ASSERT_TRUE (tickUntil ([&] { return P::separation (page()).visible; }));
    service.addRule (object ({ { "method", "GET" }, { "path", "/api/stems/" }, { "times", -1 }, { "status", 401 },
                               { "json", object ({ { "error", "Please sign in." } }) } }));
    ASSERT_TRUE (tickUntil ([&] { return ! processor->separatingStems.load() && ! processor->backend->isJobRunning(); }));
    A::tick (*editor, 30);

    // The card tells of the failure, the strips no longer say they are separating.
    const auto& card = P::separation (page());
    ASSERT_TRUE (card.visible);
    EXPECT_TRUE (zvl::outputpage::separationStatus (card, processor->degradedStems.load()).failed);
    // The service refused the poll, but the account check still finds the sign-in good.
    EXPECT_EQ (A::errorText (*editor), "VESK refused the request. Please try again.");
    for (int s = 0; s < zvl::numStems; ++s)
        EXPECT_TRUE (S::noContent (*strip (s))) << s;
    const auto image = shot ("output-separation-refused");
    EXPECT_GE (redInTopBar (image), minMessagePixels);

    // Once the card is gone the remix card is back and usable, and the editor's clock rests.
    ASSERT_TRUE (tickUntil ([&] { return ! P::separation (page()).visible; }));
    A::tick (*editor);
    EXPECT_TRUE (P::remixBox (page()).isVisible());
    EXPECT_TRUE (P::remixButton (page()).isEnabled());

    A::startClock (*editor);
    A::tick (*editor, 2);
    EXPECT_EQ (A::clockMs (*editor), zvl::editorRestMs);
    A::stopClock (*editor);
}
