// Closing the window, or anything else that lets the Output page's workers go, stops the long
// render or transcription they run instead of waiting for it: what was stopped leaves no file and
// installs nothing, and an export it stopped leaves the file it would have replaced as it was.
#include "MouseFixtures.h"
#include "OutputPageTestAccess.h"
#include "StemStripTestAccess.h"
#include "TestSupport.h"

#include "../engine/SignalFixtures.h"
#include "../engine/StemFixtures.h"

#include <engine/TempRender.h>

#include <gtest/gtest.h>

using P = OutputPageTestAccess;
using S = StemStripTestAccess;
using vesk::test::namesIn;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kDrums = 0;
// Four minutes of drums: transcribing them takes the worker far longer than the test takes to
// close the page once the transcription has begun.
constexpr int kLongStem = (int) kRate * 240;

/** A drag 20 px to the right of where the button went down: far enough to start a chip's drag. */
juce::MouseEvent dragged (juce::Component& c)
{
    return vesk::test::mouseAt (c, { 30.0f, 10.0f }, vesk::test::leftButton, 1, { 10.0f, 10.0f });
}

zvl::StemStrip* stripOf (zvl::OutputPage& page, int stem)
{
    for (auto* c : page.getChildren())
        if (auto* s = dynamic_cast<zvl::StemStrip*> (c); s != nullptr && s->getStem() == stem)
            return s;
    return nullptr;
}

struct ClosingDuringRender : ::testing::Test
{
    ZarvelAudioProcessor processor;
    juce::File tempFolder;

    void SetUp() override
    {
        processor.prepareToPlay (kRate, 512);
        vesk::test::installSource (processor, kDrums, vesk::test::noise (kLongStem, 1, 0.6f));
        processor.stems[kDrums].hasAudio = true;
        processor.hasTrack = true;
        processor.stemsReady = true;
        tempFolder = zvl::privateTempFolder();
        ASSERT_TRUE (tempFolder.isDirectory());
    }

    /** Waits until a transcription of the drums has begun since `before` was read. */
    bool transcriptionBegun (unsigned int before, unsigned int bumps = 1)
    {
        return vesk::test::pumpUntil ([&] { return processor.notesGeneration[kDrums].load() - before >= bumps; }, 60000);
    }

    /** Closes the page the way the window does, and says how long the message thread waited. */
    double closeMs (std::unique_ptr<zvl::OutputPage>& page)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        page.reset();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }
};
} // namespace

TEST_F (ClosingDuringRender, ThePageStopsTheRendersItsChipsStarted)
{
    auto page = std::make_unique<zvl::OutputPage> (processor);
    page->setSize (1280, 800);
    auto* strip = stripOf (*page, kDrums);
    ASSERT_NE (strip, nullptr);
    auto& mixChip = P::mixChip (*page);
    auto& midiChip = S::chip (*strip, true);
    for (auto* chip : { &mixChip, &midiChip })
        chip->startDrag = [] (const juce::StringArray&, juce::Component*, std::function<void()>) { return true; };
    const auto before = namesIn (tempFolder);
    const auto ticket = processor.notesGeneration[kDrums].load();

    // The mix and the drums' notes render at once, each on its own worker.
    mixChip.mouseDrag (dragged (mixChip));
    midiChip.mouseDrag (dragged (midiChip));
    ASSERT_TRUE (midiChip.isPreparing());
    ASSERT_TRUE (transcriptionBegun (ticket));

    RecordProperty ("closeMs", juce::String (closeMs (page), 1).toStdString());
    EXPECT_FALSE (processor.hasNotes[kDrums].load()) << "the transcription stopped part way and installed nothing";
    EXPECT_EQ (processor.stemNotesSnapshot (kDrums)->getNumEvents(), 0);
    EXPECT_EQ (namesIn (tempFolder), before) << "neither the mix nor the notes left a file";
}

TEST_F (ClosingDuringRender, AStemExportItStopsLeavesTheFileItWouldReplace)
{
    const auto dir = vesk::test::freshDir ("export-closing");
    const auto target = dir.getChildFile ("Drums.mid");
    ASSERT_TRUE (target.replaceWithText ("the export from before"));

    auto page = std::make_unique<zvl::OutputPage> (processor);
    auto* strip = stripOf (*page, kDrums);
    ASSERT_NE (strip, nullptr);
    const auto before = namesIn (tempFolder);
    const auto ticket = processor.notesGeneration[kDrums].load();

    // The drums have no notes yet: the export transcribes them first.
    strip->exportStemChosen (target, true);
    ASSERT_TRUE (transcriptionBegun (ticket));
    RecordProperty ("closeMs", juce::String (closeMs (page), 1).toStdString());

    EXPECT_EQ (target.loadFileAsString(), "the export from before");
    EXPECT_EQ (namesIn (dir), juce::StringArray ("Drums.mid")) << "no half-written copy beside it";
    EXPECT_EQ (namesIn (tempFolder), before);
    EXPECT_FALSE (processor.hasNotes[kDrums].load());
}

TEST_F (ClosingDuringRender, TheProcessorsWorkersStopTheTranscriptionOfReplacedAudio)
{
    zvl::StemStrip strip (processor, kDrums);
    const auto ticket = processor.notesGeneration[kDrums].load();

    // The new audio's notes are transcribed on one of the processor's workers, which the
    // processor stops and waits for when it goes.
    S::installReplacement (strip, vesk::test::noise (kLongStem, 1, 0.6f, 11), true);
    ASSERT_TRUE (transcriptionBegun (ticket, 2)) << "one bump for the new audio, one for its transcription";
    EXPECT_TRUE (processor.shortWorkers.stopAll (-1));

    EXPECT_FALSE (processor.hasNotes[kDrums].load());
    EXPECT_EQ (processor.stemNotesSnapshot (kDrums)->getNumEvents(), 0);
}
