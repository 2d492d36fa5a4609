// The window while the song is converted to the device's new rate: the Output page says so, as a
// real top-level window under the test's X server, and stops saying so when it is done.
#include "EditorTestAccess.h"
#include "Snapshots.h"
#include "TestSupport.h"
#include "app/AppTestSupport.h"
#include "app/ConversionHold.h"

#include <ui/ConversionNotice.h>
#include <ui/EditorLayout.h>
#include <ui/Fonts.h>
#include <ui/Palette.h>

#include <gtest/gtest.h>

using A = EditorTestAccess;

namespace
{
constexpr double firstRate = 48000.0;
constexpr double secondRate = 44100.0;
constexpr int block = 512;
constexpr int songSeconds = 8;
} // namespace

TEST (ConversionNotice, TheOutputPageSaysTheSongIsBeingConvertedUntilItIsDone)
{
    ZarvelAudioProcessor processor;
    processor.prepareToPlay (firstRate, block);
    std::array<juce::AudioBuffer<float>, 6> stems;
    for (auto& stem : stems)
        stem = vesk::test::constantBuffer (2, songSeconds * (int) firstRate, 0.1f);
    vesk::test::installStems (processor, stems);
    processor.hasTrack = true;
    processor.currentView = 1;

    // The page's own mix render converts pieces too, on its worker, while the song waits: the
    // watcher goes only after the editor, which stops that worker.
    vesk::test::ConversionHold hold (1);
    auto editor = std::make_unique<ZarvelAudioProcessorEditor> (processor);
    vesk::test::signIn (processor);
    vesk::test::showPastSplash (*editor);
    ASSERT_EQ (A::view (*editor), ZarvelAudioProcessorEditor::Output);

    {
        processor.prepareToPlay (secondRate, block);
        ASSERT_TRUE (hold.waitUntilHolding());

        A::tick (*editor);
        const auto expected = zvl::conversionNotice (secondRate);
        ASSERT_EQ (A::noticeText (*editor), expected);
        // It stays for as long as the conversion runs, however long that is.
        A::tick (*editor, 600);
        ASSERT_EQ (A::noticeText (*editor), expected);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        vesk::test::saveArtifact (image, "rate-change-notice");
        const auto font = zvl::uiFont (12.5f, true);
        const auto pill = zvl::noticePillBounds (editor->getWidth(), font.getStringWidthFloat (expected));
        EXPECT_LT (font.getStringWidthFloat (expected), (float) pill.getWidth()) << "the whole text fits";
        EXPECT_LE (vesk::test::colourDistance (image.getPixelAt (pill.getX() + 4, pill.getCentreY()), zvl::palette::accent), 40)
            << "pill";
        hold.release();
    }

    ASSERT_TRUE (vesk::test::pumpUntil ([&processor] { return processor.songConversionRate() <= 0.0; },
                                        vesk::test::waitCapMs (60000)));
    A::tick (*editor);
    EXPECT_TRUE (A::noticeText (*editor).isEmpty());
    editor.reset();
}
