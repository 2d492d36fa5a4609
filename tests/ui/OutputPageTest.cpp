// The Output page on its own: transport, seeking, remix rules, the full export and the mix chip.
#include "EditorTestAccess.h"
#include "OutputPageTestAccess.h"
#include "SmallDisk.h"
#include "Snapshots.h"
#include "TestSupport.h"
#include "../engine/StemFixtures.h"

#include <engine/TempRender.h>
#include <model/SafeSave.h>
#include <ui/output/StemStrip.h>
#include <ui/output/ExportFile.h>
#include <ui/output/OutputPageLayout.h>
#include <ui/Palette.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using P = OutputPageTestAccess;

namespace
{
// The sample rate passed to prepareToPlay and used as installTrack's default length, so one second
// is 48000 samples.
constexpr double rate = 48000.0;

// This builds a left-button event on c, with the press at down and the current point at now, both
// stamped with the same time. The final argument marks the event as dragged whenever the two
// points differ.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> down, juce::Point<int> now)
{
    const auto t = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), now.toFloat(), juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, t, down.toFloat(), t, 1, down != now);
}

// Each test gets a processor whose worker job only sleeps until told to exit, prepared at 48 kHz,
// plus a 1280x740 page on top of it.
struct OutputPageFixture : ::testing::Test
{
    ZarvelAudioProcessor processor;
    std::unique_ptr<zvl::OutputPage> page;

    void SetUp() override
    {
        // The job loops on short sleeps until exit is requested, so the page is tested with a
        // worker that does no service work.
        vesk::test::standInJob (processor, [] (BackendClient& b) { while (! b.exitRequested()) b.sleepUnlessExit (5); });
        processor.prepareToPlay (rate, 512);
        page = std::make_unique<zvl::OutputPage> (processor);
        page->setSize (1280, 740);
        // Renders already present in the temp folder are counted here, so tempRenders() reports
        // only the ones this test made.
        rendersBefore = countRenders();
    }

    void TearDown() override
    {
        // Any boxes a test left open are closed before the page is destroyed.
        vesk::test::closeModalWindows();
        page.reset();
    }

    /** A one-second stereo tone as the instrumental, as the worker installs it. */
    void installTrack (int samples = (int) rate) { vesk::test::installTone (processor, samples); }

    static int countRenders()
    {
        // Renders are files named VESK-* directly inside the private temp folder; this count does
        // not recurse into subfolders.
        return zvl::privateTempFolder().getNumberOfChildFiles (juce::File::findFiles, "VESK-*");
    }
    /** Temporary renders made since the test began. */
    int tempRenders() const { return countRenders() - rendersBefore; }
    int rendersBefore = 0;
};

/** The soxi answer for `what` ("-s" samples, "-r" rate, "-c" channels) about `file`. */
juce::String soxi (const char* what, const juce::File& file)
{
    juce::String out;
    // A failed soxi run is reported along with the file's path. The trimmed output is still
    // returned, so the caller's comparison fails as well.
    EXPECT_EQ (vesk::test::runCommand ({ "soxi", what, file.getFullPathName() }, &out), 0) << file.getFullPathName();
    return out.trim();
}

/** The file the chip hands out once its render has come back from the worker; empty when none comes. */
juce::File readyFile (zvl::DragChip& chip)
{
    juce::File file;
    vesk::test::pumpUntil ([&]
    {
        // The provider is polled on each pump. The loop stops once it names an existing file or
        // the chip is no longer preparing, and the last value is returned even if the wait timed
        // out.
        file = chip.provider();
        return file.existsAsFile() || ! chip.isPreparing();
    });
    return file;
}

juce::AlertWindow* openAlert()
{
    // The alert is assumed to sit at modal index 0; the cast gives null if that component is not
    // an AlertWindow.
    return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
}
} // namespace

//==================================================================================================
TEST_F (OutputPageFixture, PlayStartsAndStopsTheWholeMixAndSaysWhatItWillDo)
{
    auto& play = P::playButton (*page);
    play.onClick();
    // With no track installed, play does nothing.
    EXPECT_FALSE (processor.playing.load()) << "nothing to play";

    installTrack();
    play.onClick();
    EXPECT_TRUE (processor.playing.load());
    // playStem -1 means the whole mix plays rather than a single stem.
    EXPECT_EQ (processor.playStem.load(), -1);
    EXPECT_EQ (play.getButtonText(), zvl::outputpage::playButtonText (true));

    // One stem playing alone: pressing stops it, and the button says so.
    processor.playStem = 2;
    processor.stems[2].level = 0.7f;
    page->tick();
    EXPECT_EQ (play.getButtonText(), zvl::outputpage::playButtonText (true));
    // Pressing now stops playback, clears playStem and drops that stem's level to 0.
    play.onClick();
    EXPECT_FALSE (processor.playing.load());
    EXPECT_EQ (processor.playStem.load(), -1);
    EXPECT_EQ (processor.stems[2].level.load(), 0.0f);
    EXPECT_EQ (play.getButtonText(), zvl::outputpage::playButtonText (false));
}

TEST_F (OutputPageFixture, MuteAndMasterLevel)
{
    auto& mute = P::muteButton (*page);
    mute.onClick();
    EXPECT_TRUE (processor.masterMuted.load());
    EXPECT_EQ (mute.findColour (juce::TextButton::buttonColourId), juce::Colour (0xFFEF6A6A));
    mute.onClick();
    EXPECT_FALSE (processor.masterMuted.load());

    // sendNotificationSync runs the slider's callback before the check below.
    P::masterSlider (*page).setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.masterGain.load(), 0.5f);
    // The opposite direction: a gain set on the processor reaches the slider on the next tick,
    // including 1.25, which is above 1.
    processor.masterGain = 1.25f;
    page->tick();
    EXPECT_DOUBLE_EQ (P::masterSlider (*page).getValue(), 1.25);
}

TEST_F (OutputPageFixture, ClickAndDragOnTheTimelineSeek)
{
    installTrack (48000);
    const auto bar = P::timelineBar (*page);
    const int middle = bar.getCentreX();

    // A press 10 px above the bar is ignored while one 9 px above seeks, so the click zone reaches
    // exactly 9 px above the bar.
    page->mouseDown (mouseAt (*page, { middle, bar.getY() - 10 }, { middle, bar.getY() - 10 }));
    EXPECT_EQ (processor.playPosition.load(), 0) << "10 px above does not seek";

    page->mouseDown (mouseAt (*page, { middle, bar.getY() - 9 }, { middle, bar.getY() - 9 }));
    // The bar's centre maps to about half of 48000 samples, 24000. The 48-sample tolerance, 1 ms
    // at 48 kHz, absorbs pixel rounding.
    EXPECT_NEAR (processor.playPosition.load(), 24000, 48);

    // A drag that began on the strip keeps seeking when it leaves it.
    page->mouseDrag (mouseAt (*page, { middle, bar.getY() }, { bar.getRight() + 200, bar.getY() + 300 }));
    EXPECT_EQ (processor.playPosition.load(), 47999);

    // A drag that began elsewhere does not.
    page->mouseDrag (mouseAt (*page, { middle, bar.getY() + 100 }, { bar.getX(), bar.getY() }));
    EXPECT_EQ (processor.playPosition.load(), 47999);

    processor.hasTrack = false;
    // Without a track, a press at the bar's left edge, which would map to sample 0, leaves the
    // position unchanged.
    page->mouseDown (mouseAt (*page, { bar.getX(), bar.getY() }, { bar.getX(), bar.getY() }));
    EXPECT_EQ (processor.playPosition.load(), 47999) << "no track, no seeking";
}

TEST_F (OutputPageFixture, BarLabelKeepsOffTheTransportControls)
{
    // The controls' lower edge reaches down into the label's line. With the playhead beneath each
    // of them in turn, every control looks as it does with the playhead at the song's start, far
    // from them, and the label is drawn just before the controls instead.
    installTrack (48000);
    const auto bar = P::timelineBar (*page);
    const auto l = zvl::outputpage::layoutPage (page->getLocalBounds(), zvl::OutputPage::numStrips);
    const auto snapshotAt = [&] (int x)
    {
        // The playhead is placed at the sample under pixel x: (x - bar.x) / width * 48000. For
        // example, the bar's centre gives about 24000.
        processor.playPosition = (int) ((float) (x - bar.getX()) / (float) bar.getWidth() * 48000.0f);
        return page->createComponentSnapshot (page->getLocalBounds());
    };
    // The reference image has the playhead at sample 0, far from the controls.
    const auto atStart = snapshotAt (bar.getX());
    // The label's stopped colour over the card it is drawn on.
    const auto labelColour = juce::Colour (zvl::palette::cardBody).overlaidWith (juce::Colour (0x99E6C069)).getARGB();
    // An 80x13 area ending at the transport's left edge, 16 px above the bar's top. The label must
    // not appear there when the playhead is at the start.
    const juce::Rectangle<int> beforeControls (l.transport.getX() - 80, bar.getY() - 16, 80, 13);
    EXPECT_EQ (vesk::test::countNear (atStart, beforeControls, labelColour, 40), 0) << "the label starts elsewhere";

    // For each control, the playhead is placed under its centre. Every control must then match the
    // reference image pixel for pixel, and more than 5 label-coloured pixels must appear in the
    // area before the controls.
    for (const auto& under : { l.playButton, l.muteButton, l.masterSlider, l.mixChip, l.exportButton })
    {
        const auto image = snapshotAt (under.getCentreX());
        for (const auto& control : { l.playButton, l.muteButton, l.masterSlider, l.mixChip, l.exportButton })
            EXPECT_EQ (vesk::test::largestChannelDifference (image.getClippedImage (control), atStart.getClippedImage (control)), 0)
                << "the control at " << control.toString() << " with the playhead under " << under.toString();
        EXPECT_GT (vesk::test::countNear (image, beforeControls, labelColour, 40), 5)
            << "the label before the controls, with the playhead under " << under.toString();
    }
}

TEST_F (OutputPageFixture, RemixControlsShowAndEnableByTheRules)
{
    struct Case
    {
        const char* name;
        bool track, separating, song;
        int phase;
        bool shown, enabled;
    };
    // The case names give the phase meanings. With a track, a song and idle, the remix controls
    // are shown and enabled. No track or separating hides them. No song or a running phase (1, 2
    // or 3) disables them. The error phase keeps them enabled.
    const Case cases[] = {
        { "no track", false, false, true, 4, false, true },
        { "track, song, idle", true, false, true, 4, true, true },
        { "track without a song", true, false, false, 0, true, false },
        { "separating", true, true, true, 4, false, true },
        { "regenerating a stem", true, false, true, 2, true, false },
        { "phase 1", true, false, true, 1, true, false },
        { "phase 3", true, false, true, 3, true, false },
        { "error", true, false, true, 5, true, true },
    };
    for (const auto& c : cases)
    {
        // A fresh processor and page for each case, so no state from an earlier case leaks into
        // tick().
        ZarvelAudioProcessor p;
        vesk::test::standInJob (p, [] (BackendClient& b) { while (! b.exitRequested()) b.sleepUnlessExit (5); });
        zvl::OutputPage fresh (p);
        fresh.setSize (1280, 740);
        p.hasTrack = c.track;
        p.separatingStems = c.separating;
        // A song counts only once the backend has published a song id.
        if (c.song)
            p.backend->publishSongId ("song-1");
        p.generationPhase = c.phase;
        fresh.tick();

        EXPECT_EQ (P::remixBox (fresh).isVisible(), c.shown) << c.name;
        EXPECT_EQ (P::remixButton (fresh).isVisible(), c.shown) << c.name;
        // There are always nine preset chips, and each follows the same shown/enabled rule as the
        // remix button.
        ASSERT_EQ (P::presetChips (fresh).size(), 9);
        for (auto* chip : P::presetChips (fresh))
        {
            EXPECT_EQ (chip->isVisible(), c.shown) << c.name;
            EXPECT_EQ (chip->isEnabled(), c.enabled) << c.name;
        }
        EXPECT_EQ (P::remixButton (fresh).isEnabled(), c.enabled) << c.name;
        // The text box stays enabled in every case; only the button and chips are gated.
        EXPECT_TRUE (P::remixBox (fresh).isEnabled()) << c.name;
    }
}

TEST_F (OutputPageFixture, WhetherThereIsASongIsReadSafelyWhileTheWorkerWritesIt)
{
    // Run under ThreadSanitizer (see README): the page asks every tick while the worker names songs.
    installTrack();
    processor.generationPhase = 4;
    std::atomic<bool> done { false };
    // The worker publishes 2000 ids while the main thread keeps ticking. The concurrent read is
    // what a data-race checker would flag.
    std::thread worker ([&]
    {
        for (int i = 0; i < 2000; ++i)
            processor.backend->publishSongId ("song-" + juce::String (i));
        done = true;
    });
    while (! done.load())
        page->tick();
    worker.join();
    // One more tick after the join reads the last id. With a track, a song and phase 4, the "idle"
    // row above, remix is enabled.
    page->tick();
    EXPECT_TRUE (P::remixButton (*page).isEnabled());
}

TEST_F (OutputPageFixture, RemixCardWaitsForTheSeparationCardToGo)
{
    installTrack();
    processor.separatingStems = true;
    // One tick with separation on brings up the separation card.
    page->tick();
    processor.separatingStems = false;
    // After 60 ticks the card is still shown; by 130 it is gone and the remix box has appeared, so
    // the card lingers for more than 60 ticks and at most 130.
    for (int i = 0; i < 60; ++i)
        page->tick();
    EXPECT_TRUE (P::separation (*page).visible);
    EXPECT_FALSE (P::remixBox (*page).isVisible()) << "the finishing card still holds the place";
    for (int i = 0; i < 70; ++i)
        page->tick();
    EXPECT_FALSE (P::separation (*page).visible);
    EXPECT_TRUE (P::remixBox (*page).isVisible());
}

TEST_F (OutputPageFixture, BlankRemixFocusesTheBoxAndStartsNothing)
{
    // The page is put on the desktop and made visible so the box can actually take keyboard focus.
    page->addToDesktop (0);
    page->setVisible (true);
    installTrack();
    processor.backend->publishSongId ("song-1");
    processor.generationPhase = 4;
    page->tick();

    auto& box = P::remixBox (*page);
    // Whitespace only counts as blank: the press focuses the box, the phase stays at 4, and the
    // text is kept as typed.
    box.setText ("  \n ", false);
    P::remixButton (*page).onClick();
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return box.hasKeyboardFocus (true); }, 2000));
    EXPECT_EQ (processor.generationPhase.load(), 4);
    EXPECT_EQ (box.getText(), "  \n ");
    page->removeFromDesktop();
}

TEST_F (OutputPageFixture, PresetReplacesTheTextAndTypedTextKeepsItsSpaces)
{
    // Signing in allows the remix to start.
    vesk::test::signIn (processor);
    installTrack();
    processor.backend->publishSongId ("song-1");
    processor.generationPhase = 4;
    page->tick();

    auto& box = P::remixBox (*page);
    box.setText ("  warmer keys  ", false);
    // Return starts a remix with the trimmed prompt (phase moves to 1) while the box keeps the
    // typed spaces.
    box.onReturnKey();
    EXPECT_EQ (processor.generationPhase.load(), 1);
    {
        // The prompt is read while holding analysisLock.
        const juce::ScopedLock lock (processor.analysisLock);
        EXPECT_EQ (processor.remixPrompt, "warmer keys");
    }
    EXPECT_EQ (box.getText(), "  warmer keys  ");

    // Cancelling, then restoring the phase and the track, puts the page back in a state that
    // accepts a second remix.
    processor.cancelGeneration();
    processor.generationPhase = 4;
    processor.hasTrack = true;
    page->tick();
    box.setText ("something typed", false);
    // Preset chip 6 overwrites the typed text with its label, starts a remix, and sends that label
    // as the backend prompt.
    P::presetChips (*page)[6]->onClick();
    EXPECT_EQ (box.getText(), "Bigger hook");
    EXPECT_EQ (processor.generationPhase.load(), 1);
    EXPECT_EQ (processor.backend->prompt, "Bigger hook");
}

//==================================================================================================
TEST_F (OutputPageFixture, DragChipReusesTheRenderWhileNothingChanged)
{
    installTrack();
    auto& chip = P::mixChip (*page);
    ASSERT_TRUE (chip.provider != nullptr);
    // The first render is one second long (48000 samples); asking again returns the same file, and
    // exactly one render exists.
    const auto first = readyFile (chip);
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_EQ (soxi ("-s", first), "48000");
    EXPECT_EQ (chip.provider(), first);
    EXPECT_EQ (tempRenders(), 1);

    // Stems in place: gain changes what the mix sounds like, so a new file is made.
    {
        // Under audioLock every stem gets a copy of the mix and stemsReady is set. That changes
        // the chip's state, so the provider returns empty and starts preparing.
        const juce::SpinLock::ScopedLockType lock (processor.audioLock);
        for (auto& stem : processor.stems)
            stem.rendered.makeCopyOf (processor.fullMix);
        processor.stemsReady = true;
    }
    EXPECT_EQ (chip.provider(), juce::File()) << "the old mix is not handed out for the new state";
    EXPECT_TRUE (chip.isPreparing());
    const auto stems = readyFile (chip);
    EXPECT_NE (stems, first);
    EXPECT_EQ (chip.provider(), stems);
    // With stems in place, changing stem 3's gain changes the mix, so a third file is rendered.
    processor.stems[3].gain = 0.5f;
    const auto quieter = readyFile (chip);
    EXPECT_NE (quieter, stems);
    // Older renders are left on disk when a new one replaces them.
    EXPECT_TRUE (first.existsAsFile()) << "a file handed to another application stays";

    // Deleting the current render forces the chip to render again instead of handing out a missing
    // path.
    first.deleteFile();
    quieter.deleteFile();
    EXPECT_NE (readyFile (chip), juce::File()) << "a render removed meanwhile is made again";
}

TEST_F (OutputPageFixture, DragChipWithoutATrackNeverDrags)
{
    auto& chip = P::mixChip (*page);
    // startDrag is replaced with one that always reports success, so the only thing that can stop
    // the drag is the lack of a track.
    chip.startDrag = [] (const juce::StringArray&, juce::Component*, std::function<void()>) { return true; };
    chip.mouseDrag (mouseAt (chip, { 5, 5 }, { 40, 5 }));
    // The drag can start a preparation; the check waits for that to end before asserting that no
    // drag began.
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return ! chip.isPreparing(); }));
    EXPECT_FALSE (chip.isDragging());
}

//==================================================================================================
TEST_F (OutputPageFixture, ExportWritesAWavAddingOrReplacingTheExtension)
{
    // Half a second of audio, 24000 samples at 48 kHz.
    installTrack (24000);
    const auto dir = vesk::test::freshDir ("export");
    struct Case { const char* chosen; const char* written; };
    // A name with no extension gets .wav, a different extension is replaced, and a non-ASCII name
    // already ending in .wav is kept as it is.
    for (const auto& c : { Case { "take one", "take one.wav" }, Case { "take two.aif", "take two.wav" }, Case { "Tåke.wav", "Tåke.wav" } })
    {
        // fromUTF8 is needed because the case literals hold UTF-8 bytes.
        page->exportFullChosen (dir.getChildFile (juce::String::fromUTF8 (c.chosen)));
        const auto written = dir.getChildFile (juce::String::fromUTF8 (c.written));
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return written.existsAsFile(); })) << c.chosen;
        EXPECT_EQ (soxi ("-s", written), "24000");
        EXPECT_EQ (soxi ("-c", written), "2");
        EXPECT_EQ (soxi ("-r", written), "48000");
    }
    EXPECT_FALSE (dir.getChildFile ("take two.aif").exists());
    // Exactly three files are present: the .aif is never created, and no temporary or partial file
    // is left behind.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*"), 3) << "nothing half-written is left beside them";
    // One render serves all three exports.
    EXPECT_EQ (tempRenders(), 1) << "the exports copy the one render kept ready for the chip";
    EXPECT_EQ (vesk::test::openModalWindows(), 0);
}

TEST_F (OutputPageFixture, ExportAsksAgainWhenTheFixedNameExists)
{
    installTrack (24000);
    const auto dir = vesk::test::freshDir ("export-ask");
    const auto existing = dir.getChildFile ("song.wav");
    existing.replaceWithText ("my old mix");

    // "song" becomes song.wav, which already exists, so a question box opens before anything is
    // rendered.
    page->exportFullChosen (dir.getChildFile ("song"));
    ASSERT_EQ (vesk::test::openModalWindows(), 1) << "replacing song.wav is asked about";
    EXPECT_EQ (existing.loadFileAsString(), "my old mix");
    EXPECT_EQ (tempRenders(), 0) << "nothing is rendered before the answer";

    openAlert()->exitModalState (0); // Cancel
    // Running the loop for 20 ms lets the Cancel callback run before the file is checked again.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (existing.loadFileAsString(), "my old mix");

    page->exportFullChosen (dir.getChildFile ("song"));
    ASSERT_EQ (vesk::test::openModalWindows(), 1);
    openAlert()->exitModalState (1); // Replace
    // A size above 1000 bytes tells the written WAV apart from the 10-byte text it replaced.
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return existing.getSize() > 1000; }));
    EXPECT_EQ (soxi ("-s", existing), "24000");
}

TEST_F (OutputPageFixture, FailedExportKeepsTheOldFileAndSaysSo)
{
    installTrack (24000);
    const auto dir = vesk::test::freshDir ("export-fail");
    const auto existing = dir.getChildFile ("song.wav");
    existing.replaceWithText ("my old mix");
    // Root ignores directory permissions, so as root the directory is made immutable with chattr;
    // other users just make it read-only.
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ (vesk::test::runCommand ({ "chattr", "+i", dir.getFullPathName() }), 0);
    else
        dir.setReadOnly (true);

    page->exportFullChosen (existing);
    // The wait's result is ignored. The directory is restored first, so cleanup happens even when
    // the export failed silently, and only then is the box count asserted.
    vesk::test::pumpUntil ([] { return vesk::test::openModalWindows() > 0; });

    if (root)
        vesk::test::runCommand ({ "chattr", "-i", dir.getFullPathName() });
    else
        dir.setReadOnly (false);

    EXPECT_EQ (existing.loadFileAsString(), "my old mix");
    ASSERT_EQ (vesk::test::openModalWindows(), 1) << "a failed export is not silent";
    ASSERT_NE (openAlert(), nullptr);
    EXPECT_EQ (openAlert()->getName(), "Export Failed");
    EXPECT_LE (tempRenders(), 1) << "only the render kept ready for the chip";
}

TEST_F (OutputPageFixture, CancelledOrEmptyExportWritesAndRendersNothing)
{
    installTrack();
    // An empty File, as passed when the dialog is cancelled, renders nothing and opens no box.
    page->exportFullChosen (juce::File());
    EXPECT_EQ (tempRenders(), 0);
    EXPECT_EQ (vesk::test::openModalWindows(), 0) << "a cancelled dialog says nothing";

    // The song went while the dialog was open: nothing is written, and the user is told so.
    processor.hasTrack = false;
    processor.songLength = 0;
    const auto dir = vesk::test::freshDir ("export-empty");
    page->exportFullChosen (dir.getChildFile ("nothing.wav"));
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return ! P::mixChip (*page).isPreparing(); }));
    ASSERT_TRUE (vesk::test::pumpUntil ([] { return vesk::test::openModalWindows() == 1; })) << "not a quiet success";
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Export Failed");
    vesk::test::closeModalWindows();
    EXPECT_FALSE (dir.getChildFile ("nothing.wav").exists());
}

namespace
{
/** A disk with no room left, played through the writers' write call. */
ssize_t noRoomLeft (int, const void*, size_t)
{
    // The write fails the way write() does on a full disk: errno is set to ENOSPC and -1 is
    // returned.
    errno = ENOSPC;
    return -1;
}
} // namespace

TEST_F (OutputPageFixture, AnExportWithTheTemporaryDiskFullSaysTheDiskIsFull)
{
    installTrack (24000);
    constexpr int stem = 1;
    // Stem 1 gets a stereo sine, the left channel copied into the right, plus one note from 0 to
    // 0.25, so both the audio and the MIDI exports have content to write.
    juce::AudioBuffer<float> tone (2, 24000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.25f * std::sin ((float) i * 0.05f));
    tone.copyFrom (1, 0, tone, 0, 0, tone.getNumSamples());
    vesk::test::installSource (processor, stem, tone);
    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 0.0);
    notes.addEvent (juce::MidiMessage::noteOff (1, 40), 0.25);
    // updateMatchedPairs links the note-on to its note-off so the note has a length.
    notes.updateMatchedPairs();
    vesk::test::installNotes (processor, stem, notes);
    // The notes flag is set so the MIDI export does not take its no-notes branch.
    processor.hasNotes[(size_t) stem] = true;
    zvl::StemStrip strip (processor, stem);
    strip.setSize (900, 100);

    struct Export
    {
        const char* name;
        const char* file;
        std::function<void (const juce::File&)> start;
    };
    // The full mix, the stem's audio and the stem's MIDI each go through the same full-disk
    // checks.
    const Export exports[] { { "the full mix", "mix.wav", [&] (const juce::File& f) { page->exportFullChosen (f); } },
                             { "a stem's audio", "bass.wav", [&] (const juce::File& f) { strip.exportStemChosen (f, false); } },
                             { "a stem's notes", "bass.mid", [&] (const juce::File& f) { strip.exportStemChosen (f, true); } } };
    struct Disk
    {
        const char* name;
        bool tmpfs;
    };
    // The tmpfs first: a mount is seen by the threads started after it (the render workers start
    // with their first render), not by those started before.
    for (const auto& disk : { Disk { "a full tmpfs", true }, Disk { "a played disk", false } })
    {
        SCOPED_TRACE (disk.name);
        const auto temporaries = zvl::privateTempFolder();
        if (disk.tmpfs)
        {
            // A 64 KiB tmpfs is mounted over the private temp folder. If mounting is not allowed,
            // this disk is skipped with a printed line.
            if (! vesk::test::mountSmallDisk (temporaries, 64 * 1024))
            {
                std::printf ("[ skipped ] %s: this machine does not let the test mount a tmpfs\n", disk.name);
                continue;
            }
            // The folder's path must stay the same so that renders land on the small disk.
            ASSERT_EQ (zvl::privateTempFolder(), temporaries);
            // Filling the tmpfs makes the first temporary write fail.
            ASSERT_TRUE (vesk::test::fillDisk (temporaries.getChildFile ("filler"), 0));
        }
        else
        {
            // For the second disk, every write in the save calls goes through noRoomLeft.
            zvl::setSaveCallsForTesting ({ noRoomLeft });
        }

        for (const auto& e : exports)
        {
            SCOPED_TRACE (e.name);
            // Each export gets a fresh directory, so the target's absence is checked per case.
            const auto target = vesk::test::freshDir ("export-no-room").getChildFile (e.file);
            e.start (target);
            ASSERT_TRUE (vesk::test::pumpUntil ([] { return vesk::test::openModalWindows() == 1; })) << "not a quiet success";
            auto* box = openAlert();
            ASSERT_NE (box, nullptr);
            EXPECT_EQ (box->getName(), "Export Failed");
            // The description must name the full disk and must not fall back to the
            // nothing-to-export message.
            EXPECT_TRUE (box->getDescription().contains ("the disk is full")) << box->getDescription();
            EXPECT_FALSE (box->getDescription().contains ("nothing to export")) << box->getDescription();
            if (disk.tmpfs)
                vesk::test::saveArtifact (box->createComponentSnapshot (box->getLocalBounds()), "export-temporary-disk-full");
            vesk::test::closeModalWindows();
            // The failed export never creates its target.
            EXPECT_FALSE (target.exists());
        }

        // The save calls are reset after each disk. The tmpfs is detached with MNT_DETACH, which
        // unmounts it even if files on it are still open.
        zvl::setSaveCallsForTesting ({});
        if (disk.tmpfs)
            ::umount2 (temporaries.getFullPathName().toRawUTF8(), MNT_DETACH);
    }
}
