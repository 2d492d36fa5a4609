// The editor shell driven through the processor's atomics and its own handlers: the timer's
// reactions, compose/cancel/undo, the project commands, the sign-in panel and the page switch.
#include "EditorTestAccess.h"
#include "engine/StemFixtures.h"
#include "Snapshots.h"
#include "TestSupport.h"

#include <ui/Palette.h>
#include <ui/ProjectFile.h>
#include <cloud/VeskSession.h>
#include <model/BoundedInput.h>
#include <model/CustomStores.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <unistd.h>

using A = EditorTestAccess;
using Editor = ZarvelAudioProcessorEditor;

namespace
{
// The submit button's caption while a sign-in request is in progress.
const juce::String workingText = juce::String::fromUTF8 ("Working\xe2\x80\xa6");

// A stand-in job that reports composing and then waits until it is asked to end.
void composeUntilStopped (BackendClient& b)
{
    // Phase 2 is the composing phase; the job then polls every 5 ms until the backend asks it to
    // exit.
    b.setProgress (2, "Composing your song...");
    while (! b.exitRequested())
        b.sleepUnlessExit (5);
}

// Each test gets a processor whose backend runs composeUntilStopped and an editor built on it;
// ticks are driven explicitly by the tests.
struct EditorFixture : ::testing::Test
{
    ZarvelAudioProcessor processor;
    std::unique_ptr<Editor> editor;

    void SetUp() override
    {
        vesk::test::standInJob (processor, composeUntilStopped);
        editor = std::make_unique<Editor> (processor);
        A::stopClock (*editor);
    }

    // Modal boxes left open by a test are closed before the editor goes. The job is stopped last,
    // with a 5 second limit.
    void TearDown() override
    {
        vesk::test::closeModalWindows();
        editor.reset();
        processor.backend->stopJob (5000);
    }

    void setStatus (const juce::String& s) { processor.setStatusText (s); }
};
} // namespace

TEST_F (EditorFixture, OpensSignedOutOnTheBuildPage)
{
    EXPECT_EQ (editor->getWidth(), 1280);
    EXPECT_EQ (editor->getHeight(), 800);
    // authState 1 is the signed-out state; the undo stack starts with the single start-up
    // snapshot.
    EXPECT_EQ (processor.authState.load(), 1);
    EXPECT_EQ (A::view (*editor), Editor::Build);
    EXPECT_EQ (processor.undoStack.size(), 1u);
    EXPECT_TRUE (A::splash (*editor).isVisible());
    // The application window around the editor and the framework's own dialogs share the palette.
    auto& standard = juce::LookAndFeel::getDefaultLookAndFeel();
    // The editor sets the process-wide default look and feel, so windows the editor does not own
    // take the palette too.
    EXPECT_EQ (standard.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), zvl::palette::background);
    EXPECT_EQ (standard.findColour (juce::AlertWindow::backgroundColourId).getARGB(), zvl::palette::cardBody);
    EXPECT_EQ (standard.getTypefaceForFont (juce::Font (14.0f))->getName(), "Manrope");

    // The first tick shows the sign-in panel; undo stays disabled because there is only one
    // snapshot.
    A::tick (*editor);
    EXPECT_TRUE (A::authPanel (*editor).isVisible());
    EXPECT_FALSE (A::button (*editor, "account").isVisible());
    EXPECT_FALSE (A::overlay (*editor).isVisible());
    EXPECT_FALSE (A::button (*editor, "undo").isEnabled());

    // The children sit where the layout puts them, and follow a resize to the minimum.
    EXPECT_EQ (A::button (*editor, "about").getBounds(), juce::Rectangle<int> (974, 21, 60, 30));
    EXPECT_EQ (A::button (*editor, "output").getBounds(), juce::Rectangle<int> (1168, 19, 104, 34));
    // The page area starts below the 72-pixel top bar and takes the remaining 800 - 72 = 728
    // pixels.
    EXPECT_EQ (A::buildPage (*editor).getBounds(), juce::Rectangle<int> (0, 72, 1280, 728));
    editor->setSize (1240, 700);
    // Shrinking the width by 40 (1280 to 1240) moves the about button from x 974 to 934, so it is
    // anchored to the right edge.
    EXPECT_EQ (A::button (*editor, "about").getBounds(), juce::Rectangle<int> (934, 21, 60, 30));
    EXPECT_EQ (A::authPanel (*editor).getBounds(), juce::Rectangle<int> (0, 0, 1240, 700));
}

TEST_F (EditorFixture, TheCoversStayOnTopWithoutBeingRaisedOnEveryTick)
{
    // Every raise of a child repaints the whole window: during the splash, the sign-in panel and
    // the splash must not take turns at the front on each tick.
    struct Reorders : juce::ComponentListener
    {
        int count = 0;
        void componentChildrenChanged (juce::Component&) override { ++count; }
    } reorders;

    A::tick (*editor);
    ASSERT_TRUE (A::splash (*editor).isVisible());
    ASSERT_TRUE (A::authPanel (*editor).isVisible());
    editor->addComponentListener (&reorders);
    // Any reordering of children during these ten ticks would fire componentChildrenChanged and be
    // counted here.
    A::tick (*editor, 10);
    editor->removeComponentListener (&reorders);
    EXPECT_EQ (reorders.count, 0);

    // Order of the children, bottom to top, leaving out those that stay on top by themselves.
    const auto stacked = [this]
    {
        juce::Array<juce::Component*> children;
        for (auto* child : editor->getChildren())
            if (! child->isAlwaysOnTop())
                children.add (child);
        return children;
    };
    auto children = stacked();
    ASSERT_GE (children.size(), 2);
    EXPECT_EQ (children.getLast(), &A::splash (*editor));
    EXPECT_EQ (children[children.size() - 2], &A::authPanel (*editor));

    // Once the splash has gone, the sign-in panel is the top and is left there.
    A::splash (*editor).finish();
    A::tick (*editor);
    EXPECT_EQ (stacked().getLast(), &A::authPanel (*editor));
}

TEST_F (EditorFixture, InitialViewNeedsATrackAndTheSplashPlaysOncePerProcess)
{
    // A stored Output view (1) is only kept when there is a track. Without one the editor opens
    // Build and writes 0 back.
    const struct { int storedView; bool track; Editor::View view; int storedAfter; } cases[] = {
        { 1, false, Editor::Build, 0 }, { 1, true, Editor::Output, 1 }, { 0, true, Editor::Build, 0 },
    };
    for (auto& c : cases)
    {
        editor.reset();
        processor.currentView = c.storedView;
        processor.hasTrack = c.track;
        editor = std::make_unique<Editor> (processor);
        EXPECT_EQ (A::view (*editor), c.view);
        EXPECT_EQ (processor.currentView.load(), c.storedAfter);
        EXPECT_EQ (A::outputPage (*editor).isVisible(), c.view == Editor::Output);
        // The fixture's editor was already made earlier in this process, so none of these
        // re-created editors shows the splash.
        EXPECT_FALSE (A::splash (*editor).isVisible()) << "only the first editor of a process plays the splash";
    }
}

TEST_F (EditorFixture, TimerFollowsTheGenerationPhase)
{
    vesk::test::signIn (processor);
    // Phases 1 and 2 show the animated overlay. Phase 5 hides it and shows the status as the
    // error. The next phase 1 clears that error. Phase 4 switches to Output, and later phases
    // leave the view where it is.
    const struct { int phase; const char* status; bool overlay; Editor::View view; const char* error; } steps[] = {
        { 1, "Uploading blueprint...", true, Editor::Build, "" },
        { 2, "Composing your song...", true, Editor::Build, "" },
        { 5, "Generation timed out.", false, Editor::Build, "Generation timed out." },
        { 1, "Preparing your blueprint...", true, Editor::Build, "" }, // the new job makes the error stale
        { 4, "Instrumental ready", false, Editor::Output, "" },
        { 2, "Regenerating Bass...", true, Editor::Output, "" },
        { 4, "Stem regenerated.", false, Editor::Output, "" },
        { 0, "Generation cancelled.", false, Editor::Output, "" },
    };
    for (auto& s : steps)
    {
        SCOPED_TRACE (s.status);
        processor.generationPhase = s.phase;
        setStatus (s.status);
        A::tick (*editor);
        auto& overlay = A::overlay (*editor);
        EXPECT_EQ (overlay.isVisible(), s.overlay);
        EXPECT_EQ (overlay.isAnimating(), s.overlay);
        if (s.overlay)
        {
            EXPECT_EQ (overlay.statusText, s.status);
        }
        EXPECT_EQ (A::view (*editor), s.view);
        EXPECT_EQ (A::errorText (*editor), s.error);
    }

    // Back on the Build page, the page switches to Output again only on the next phase 4.
    editor->showView (Editor::Build);
    // Phase is 0 at this point, so three ticks leave the page alone.
    A::tick (*editor, 3);
    EXPECT_EQ (A::view (*editor), Editor::Build);
}

TEST_F (EditorFixture, OverlayShowsTheRemixDirection)
{
    vesk::test::signIn (processor);
    processor.remixing = true;
    {
        const juce::ScopedLock lock (processor.analysisLock);
        // The remix prompt is shared with other threads and is written only under analysisLock.
        processor.remixPrompt = "more cowbell";
    }
    processor.generationPhase = 1;
    setStatus ("Preparing your remix...");
    A::tick (*editor);
    auto& overlay = A::overlay (*editor);
    EXPECT_TRUE (overlay.remixing);
    EXPECT_EQ (overlay.remixPrompt, "more cowbell");
    EXPECT_EQ (overlay.statusText, "Preparing your remix...");
    // The overlay covers the page area and only its button reacts.
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 72, 1280, 728));
    // The cancel button is centred horizontally: 545 + 190 / 2 = 640, half the 1280-pixel width.
    EXPECT_EQ (overlay.cancelButton.getBounds(), juce::Rectangle<int> (545, 514, 190, 34));
}

TEST_F (EditorFixture, EditorsBornInPhaseFourOrFiveReactOnTheirFirstTick)
{
    for (int phase : { 4, 5 })
    {
        editor.reset();
        processor.generationPhase = phase;
        setStatus ("Couldn't reach VESK.");
        editor = std::make_unique<Editor> (processor);
        A::tick (*editor);
        // An editor created while the phase is already 4 or 5 treats that phase as new on its
        // first tick.
        EXPECT_EQ (A::view (*editor), phase == 4 ? Editor::Output : Editor::Build);
        EXPECT_EQ (A::errorText (*editor), phase == 5 ? "Couldn't reach VESK." : "");
    }
}

TEST_F (EditorFixture, BannersAndToastsLastTheirTickCounts)
{
    vesk::test::signIn (processor);
    const auto standard = juce::String::fromUTF8 ("Stems were unavailable this time \xe2\x80\x94 playing the full mix. "
                                                  "Use New \xe2\x86\x92 Compose again to retry stem separation.");

    // Separation ends without stems: the banner shows for 360 ticks.
    processor.separatingStems = true;
    A::tick (*editor);
    processor.separatingStems = false;
    processor.degradedStems = true;
    A::tick (*editor);
    // The banner appears on the tick after separation ends with degraded stems.
    EXPECT_EQ (A::noticeText (*editor), standard);
    // The tick that raises the banner already counts one of its 360.
    A::tick (*editor, 358);
    EXPECT_EQ (A::noticeText (*editor), standard);
    A::tick (*editor);
    EXPECT_EQ (A::noticeText (*editor), "");

    // The service's own note replaces the standard text.
    {
        const juce::ScopedLock lock (processor.analysisLock);
        processor.stemsNote = "Vocals were not separated.";
    }
    processor.generationPhase = 4;
    A::tick (*editor);
    EXPECT_EQ (A::noticeText (*editor), "Vocals were not separated.");

    // A toast replaces the banner, is taken from the processor and lasts 240 ticks.
    processor.toastText = "Scanning for VST3 instruments";
    A::tick (*editor);
    // Showing the toast empties processor.toastText, so it is shown only once.
    EXPECT_EQ (processor.toastText, "");
    EXPECT_EQ (A::noticeText (*editor), "Scanning for VST3 instruments");
    EXPECT_EQ (A::noticeTicks (*editor), 240);
    // The counter starts at 240 after the tick that shows the toast; after 239 more ticks the
    // toast is still up, and the next tick clears it.
    A::tick (*editor, 239);
    EXPECT_EQ (A::noticeText (*editor), "Scanning for VST3 instruments");
    A::tick (*editor);
    EXPECT_EQ (A::noticeText (*editor), "");
}

TEST_F (EditorFixture, PeriodicUndoSnapshotsAndAccountRefreshCounts)
{
    processor.spec.bpm = 101;
    // The blueprint changed, but 44 ticks are not enough; the 45th tick takes a snapshot and
    // enables undo.
    A::tick (*editor, 44);
    EXPECT_EQ (processor.undoStack.size(), 1u);
    EXPECT_FALSE (A::button (*editor, "undo").isEnabled());
    A::tick (*editor);
    EXPECT_EQ (processor.undoStack.size(), 2u);
    EXPECT_TRUE (A::button (*editor, "undo").isEnabled());

    // Signed out, the account counter stands still; signed in, it wraps on the 360th tick.
    EXPECT_EQ (A::accountTicks (*editor), 0);
    vesk::test::signIn (processor);
    // Once signed in, the counter reads 359 after 359 ticks; the 360th tick returns it to 0.
    A::tick (*editor, 359);
    EXPECT_EQ (A::accountTicks (*editor), 359);
    A::tick (*editor);
    EXPECT_EQ (A::accountTicks (*editor), 0);
}

TEST_F (EditorFixture, ComposeIsRefusedWhileBusyOrSignedOut)
{
    processor.generationPhase = 0;
    // Signed out, the request leaves the phase at 0 and starts no job.
    editor->composeRequest();
    EXPECT_EQ (processor.generationPhase.load(), 0) << "signed out";
    EXPECT_FALSE (processor.backend->isJobRunning());

    vesk::test::signIn (processor);
    // Phases 1 to 3 count as busy: the request must leave the phase, the track, the status and the
    // backend exactly as they were.
    for (int phase : { 1, 2, 3 })
    {
        processor.generationPhase = phase;
        processor.hasTrack = true;
        setStatus ("busy");
        editor->composeRequest();
        EXPECT_EQ (processor.generationPhase.load(), phase);
        EXPECT_TRUE (processor.hasTrack.load());
        EXPECT_EQ (processor.getStatusText(), "busy");
        EXPECT_FALSE (processor.backend->isJobRunning());
    }
}

TEST_F (EditorFixture, ComposeStartsFromIdleErrorOrWhileStemsSeparate)
{
    vesk::test::signIn (processor);
    // Phase 4 is included because compose must also start while stems are still separating after
    // an earlier song.
    for (int phase : { 0, 5, 4 })
    {
        SCOPED_TRACE (phase);
        processor.generationPhase = phase;
        processor.hasTrack = true;
        processor.stemsReady = true;
        processor.playing = true;
        processor.cancelRequested = true;
        // A started compose clears the track, stems, playback and any leftover cancel flag, and
        // sets backend mode 0 with no stem index.
        editor->composeRequest();
        EXPECT_TRUE (processor.backend->isJobRunning());
        EXPECT_FALSE (processor.hasTrack.load());
        EXPECT_FALSE (processor.stemsReady.load());
        EXPECT_FALSE (processor.playing.load());
        EXPECT_FALSE (processor.cancelRequested.load());
        EXPECT_EQ (processor.backend->mode, 0);
        EXPECT_EQ (processor.backend->stemIndex, -1);
        // composeUntilStopped moves the phase to 2 on its own thread, so the test waits for it
        // before ticking.
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return processor.generationPhase.load() == 2; }));
        A::tick (*editor);
        EXPECT_TRUE (A::overlay (*editor).isVisible());

        // The job reaches "instrumental ready"; the next COMPOSE stops it and starts anew.
        processor.generationPhase = 4;
        A::tick (*editor);
    }
}

TEST_F (EditorFixture, RefusedStartRestoresThePhaseAndTellsTheUser)
{
    vesk::test::signIn (processor);
    std::atomic<bool> release { false };
    // This job never checks exitRequested, so stopping it cannot succeed until `release` is set.
    vesk::test::standInJob (processor, [&release] (BackendClient&)
    {
        // An old job that does not listen: it ends only when the test lets it.
        while (! release)
            juce::Thread::sleep (5);
    });
    ASSERT_TRUE (processor.startCompose());
    processor.generationPhase = 4;
    setStatus ("Instrumental ready");
    A::tick (*editor);

    editor->composeRequest();
    // The new job could not start, so the phase goes back to 4 instead of staying on a busy phase.
    EXPECT_EQ (processor.generationPhase.load(), 4);
    A::tick (*editor);
    EXPECT_FALSE (A::overlay (*editor).isVisible()) << "nothing looks busy that is not";
    EXPECT_TRUE (A::noticeText (*editor).isNotEmpty());
    // The refusal reaches the user as a notice that repeats the processor's status text.
    EXPECT_EQ (A::noticeText (*editor), processor.getStatusText());

    // The job is replaced only once the old one has ended: the worker runs the job it holds.
    release = true;
    ASSERT_TRUE (processor.backend->stopJob (5000));
    vesk::test::standInJob (processor, composeUntilStopped);
}

TEST_F (EditorFixture, CancelActsOnlyWhileBusy)
{
    // Cancel changes state only in the busy phases 1 to 3; in phases 0, 4 and 5 every field keeps
    // its value.
    const struct { int phase; bool acts; } cases[] = { { 0, false }, { 1, true }, { 2, true }, { 3, true }, { 4, false }, { 5, false } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.phase);
        processor.generationPhase = c.phase;
        processor.hasTrack = true;
        processor.regeneratingStem = 2;
        processor.cancelRequested = false;
        setStatus ("before");
        // The overlay's onCancel handler is the same one the button runs.
        A::overlay (*editor).onCancel(); // what "Cancel Generation" runs
        EXPECT_EQ (processor.generationPhase.load(), c.acts ? 0 : c.phase);
        EXPECT_EQ (processor.getStatusText(), c.acts ? "Generation cancelled." : "before");
        EXPECT_EQ (processor.hasTrack.load(), ! c.acts);
        EXPECT_EQ (processor.regeneratingStem.load(), c.acts ? -1 : 2);
        EXPECT_EQ (processor.cancelRequested.load(), c.acts);
    }
}

TEST_F (EditorFixture, UndoStepsBackOneSnapshotAtATime)
{
    // Only the start-up snapshot: nothing to undo.
    editor->undo();
    // Undo with only the start-up snapshot keeps the default bpm of 145.
    EXPECT_EQ (processor.spec.bpm, 145);

    processor.spec.bpm = 100;
    processor.commitUndo();
    processor.spec.bpm = 120;
    editor->showView (Editor::Output);

    // The change to 120 was never committed, so the first undo returns to the latest snapshot
    // (100) and not to the one before it. Undo also returns to the Build page.
    editor->undo();
    EXPECT_EQ (processor.spec.bpm, 100);
    EXPECT_EQ (A::view (*editor), Editor::Build);
    EXPECT_EQ (processor.currentView.load(), 0);
    editor->undo();
    EXPECT_EQ (processor.spec.bpm, 145);
    const juce::ScopedLock lock (processor.analysisLock);
    // Undo restores the analysis as well as the spec, so its bpm follows.
    EXPECT_EQ (processor.analysis.bpm, 145);
}

TEST_F (EditorFixture, NewProjectStopsTheOldSongFirstAndClearsEverything)
{
    vesk::test::signIn (processor);
    // The old song's job is still separating stems; when it notices the stop it would install
    // them unless the cancel flag tells it not to.
    vesk::test::standInJob (processor, [] (BackendClient& b)
    {
        while (! b.exitRequested())
            b.sleepUnlessExit (5);
        if (! b.owner.cancelRequested)
        {
            const juce::SpinLock::ScopedLockType lock (b.owner.audioLock);
            b.owner.fullMix.setSize (2, 777);
            b.owner.hasTrack = true;
        }
    });
    processor.spec.bpm = 99;
    ASSERT_TRUE (processor.startCompose());
    processor.generationPhase = 4;
    processor.separatingStems = true;
    processor.hasTrack = true;
    processor.stemsReady = true;
    processor.playing = true;
    processor.songLength = 1000;
    processor.playPosition = 500;
    {
        const juce::SpinLock::ScopedLockType lock (processor.audioLock);
        processor.fullMix.setSize (2, 1000);
        processor.stems[2].audio.setSize (2, 100);
        processor.stems[2].hasAudio = true;
    }
    {
        juce::MidiMessageSequence notes;
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0.0);
        vesk::test::installNotes (processor, 1, notes);
    }
    processor.hasNotes[1] = true;
    processor.instrumentLayer[3] = true;
    A::tick (*editor);

    // True is the confirmed answer to the new-project question; false is checked in
    // NewProjectWhileBusyOnlyShowsTheBuildPage.
    editor->newProjectConfirmed (true);

    EXPECT_FALSE (processor.backend->isJobRunning());
    // An empty mix proves the stopped job saw the cancel flag and wrote nothing after the reset.
    EXPECT_EQ (processor.fullMix.getNumSamples(), 0);
    EXPECT_FALSE (processor.hasTrack.load());
    EXPECT_FALSE (processor.stemsReady.load());
    EXPECT_FALSE (processor.playing.load());
    EXPECT_EQ (processor.songLength.load(), 0);
    EXPECT_EQ (processor.playPosition.load(), 0);
    EXPECT_EQ (processor.stems[2].audio.getNumSamples(), 0);
    EXPECT_FALSE (processor.stems[2].hasAudio.load());
    EXPECT_EQ (processor.stemNotesSnapshot (1)->getNumEvents(), 0);
    EXPECT_FALSE (processor.hasNotes[1].load());
    EXPECT_FALSE (processor.instrumentLayer[3].load());
    EXPECT_EQ (processor.generationPhase.load(), 0);
    EXPECT_EQ (processor.getStatusText(), "Build your song, then press Compose.");
    // The spec returns to its defaults (bpm 145).
    EXPECT_EQ (processor.spec.bpm, 145);
    EXPECT_EQ (A::view (*editor), Editor::Build);

    // The old blueprint, not the audio, comes back with undo.
    editor->undo();
    // Undo brings back the old blueprint (bpm 99), but the cleared audio stays cleared.
    EXPECT_EQ (processor.spec.bpm, 99);
    EXPECT_EQ (processor.fullMix.getNumSamples(), 0);
}

TEST_F (EditorFixture, NewProjectWhileBusyOnlyShowsTheBuildPage)
{
    processor.spec.bpm = 90;
    processor.generationPhase = 2;
    processor.hasTrack = true;
    editor->showView (Editor::Output);
    // While phase 2 is running, a confirmed new project only switches to Build and leaves the song
    // and the blueprint alone.
    editor->newProjectConfirmed (true);
    EXPECT_EQ (processor.spec.bpm, 90);
    EXPECT_TRUE (processor.hasTrack.load());
    EXPECT_EQ (processor.generationPhase.load(), 2);
    EXPECT_EQ (A::view (*editor), Editor::Build);

    editor->newProjectConfirmed (false);
    EXPECT_EQ (processor.spec.bpm, 90);
}

TEST_F (EditorFixture, FileMenuHandlersRespectTheGenerationPhase)
{
    processor.generationPhase = 2;
    // In a busy phase, item 2 opens no chooser and no dialog, while item 1 still asks the
    // new-project question.
    editor->fileMenuChosen (2);
    EXPECT_EQ (A::chooser (*editor), nullptr);
    EXPECT_EQ (vesk::test::openModalWindows(), 0);

    editor->fileMenuChosen (1);
    EXPECT_EQ (vesk::test::openModalWindows(), 1) << "the new-project question";
    vesk::test::closeModalWindows();

    processor.generationPhase = 0;
    editor->fileMenuChosen (2);
    ASSERT_NE (A::chooser (*editor), nullptr);
    vesk::test::closeModalWindows();
    // Item 0 opens nothing.
    editor->fileMenuChosen (0);
    EXPECT_EQ (vesk::test::openModalWindows(), 0);
}

TEST_F (EditorFixture, SavedProjectOpensToTheSameBlueprint)
{
    auto dir = vesk::test::freshDir ("editor-projects");
    processor.spec.bpm = 88;
    processor.spec.root = 2;
    processor.spec.lyrics = "line one";
    // Saving to "beat" writes "beat.vesk". A successful save opens no dialog.
    editor->saveProjectChosen (dir.getChildFile ("beat"));
    const auto saved = dir.getChildFile ("beat.vesk");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_EQ (vesk::test::openModalWindows(), 0);

    processor.spec = zvl::BuildSpec();
    processor.hasTrack = true;
    editor->showView (Editor::Output);
    const auto snapshots = processor.undoStack.size();
    // Opening replaces the blueprint and the analysis, shows Build, keeps the generated audio, and
    // adds an undo snapshot.
    editor->openProjectFile (saved);
    EXPECT_EQ (processor.spec.bpm, 88);
    EXPECT_EQ (processor.spec.root, 2);
    EXPECT_EQ (processor.spec.lyrics, "line one");
    EXPECT_EQ (A::view (*editor), Editor::Build);
    EXPECT_TRUE (processor.hasTrack.load()) << "opening keeps the generated track";
    EXPECT_GT (processor.undoStack.size(), snapshots);
    {
        const juce::ScopedLock lock (processor.analysisLock);
        EXPECT_EQ (processor.analysis.bpm, 88);
    }

    // Files that give no blueprint change nothing; a damaged one is said to be.
    auto bad = dir.getChildFile ("bad.vesk");
    // This XML is cut short, so it cannot be parsed, and the editor shows one "Project Not Opened"
    // box.
    bad.replaceWithText ("<ZarvelSpec bpm=\"40\"");
    const auto before = processor.undoStack.size();
    editor->openProjectFile (bad);
    EXPECT_EQ (vesk::test::openModalWindows(), 1) << "Project Not Opened";
    vesk::test::closeModalWindows();
    // A missing file and a directory give no blueprint; the spec and the undo stack stay as they
    // were.
    editor->openProjectFile (dir.getChildFile ("missing.vesk"));
    editor->openProjectFile (dir);
    EXPECT_EQ (processor.spec.bpm, 88);
    EXPECT_EQ (processor.undoStack.size(), before);
}

TEST_F (EditorFixture, ABlueprintIsUnsavedUntilAProjectFileHoldsIt)
{
    const auto dir = vesk::test::freshDir ("editor-kept");
    // A default spec counts as saved.
    EXPECT_FALSE (processor.blueprintUnsaved()) << "the defaults, as the Build page shows them, lose nothing";

    processor.spec.bpm = 88;
    EXPECT_TRUE (processor.blueprintUnsaved());
    editor->saveProjectChosen (dir.getChildFile ("beat"));
    EXPECT_FALSE (processor.blueprintUnsaved()) << "saved";

    processor.spec.bpm = 90;
    EXPECT_TRUE (processor.blueprintUnsaved());
    editor->openProjectFile (dir.getChildFile ("beat.vesk"));
    EXPECT_FALSE (processor.blueprintUnsaved()) << "opened";

    // A write that failed keeps nothing; another program's XML opened leaves the blueprint unsaved.
    processor.spec.bpm = 91;
    // The folder does not exist, so the write fails and the blueprint stays unsaved.
    EXPECT_FALSE (editor->writeProject (dir.getChildFile ("no/such/folder/beat.vesk")));
    vesk::test::closeModalWindows();
    EXPECT_TRUE (processor.blueprintUnsaved());
    const auto other = dir.getChildFile ("other.vesk");
    // A root element other than ZarvelSpec is not treated as a project, so it does not mark the
    // blueprint as saved.
    ASSERT_TRUE (other.replaceWithText ("<Preset bpm=\"40\"/>"));
    editor->openProjectFile (other);
    vesk::test::closeModalWindows();
    EXPECT_TRUE (processor.blueprintUnsaved());

    editor->newProjectConfirmed (true);
    EXPECT_FALSE (processor.blueprintUnsaved()) << "a new project starts from the defaults";
}

TEST_F (EditorFixture, AProjectOfAShapeNoProjectHasIsRefusedWithAMessage)
{
    auto dir = vesk::test::freshDir ("editor-refused");
    // 5000 attributes on one element are refused before anything in the spec or the undo stack
    // changes.
    std::string text = "<ZarvelSpec";
    for (int i = 0; i < 5000; ++i)
        text += " a" + std::to_string (i) + "=\"1\"";
    const auto flat = dir.getChildFile ("flat.vesk");
    flat.replaceWithText (text + "/>");
    processor.spec.bpm = 91;
    const auto snapshots = processor.undoStack.size();

    editor->openProjectFile (flat);
    EXPECT_EQ (processor.spec.bpm, 91);
    EXPECT_EQ (processor.undoStack.size(), snapshots);

    auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Project Not Opened");
    vesk::test::saveArtifact (box->createComponentSnapshot (box->getLocalBounds()), "project-not-opened");
    vesk::test::closeModalWindows();
}

TEST_F (EditorFixture, SavingNeverReplacesAnotherFileWithoutAsking)
{
    auto dir = vesk::test::freshDir ("editor-overwrite");
    auto existing = dir.getChildFile ("beat.vesk");
    existing.replaceWithText ("keep me");
    processor.spec.bpm = 77;

    // Typed as beat.txt: the extension is fixed first, and the file it becomes exists.
    editor->saveProjectChosen (dir.getChildFile ("beat.txt"));
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_FALSE (dir.getChildFile ("beat.txt").exists());
    EXPECT_EQ (vesk::test::openModalWindows(), 1) << "the replace question";
    vesk::test::closeModalWindows();

    // Declining keeps the old content; accepting writes the current blueprint (bpm 77).
    editor->overwriteConfirmed (existing, false);
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    editor->overwriteConfirmed (existing, true);
    auto tree = zvl::readProjectTree (existing);
    EXPECT_EQ ((int) tree.getProperty ("bpm"), 77);
}

TEST_F (EditorFixture, FailedSaveTellsTheUser)
{
    auto dir = vesk::test::freshDir ("editor-save-fail");
    // Even a failed write that was never confirmed through a dialog shows one message box.
    EXPECT_FALSE (editor->writeProject (dir.getChildFile ("no/such/folder/beat.vesk")));
    EXPECT_EQ (vesk::test::openModalWindows(), 1);
}

TEST_F (EditorFixture, SignInPanelReflectsTheRequest)
{
    auto& panel = A::authPanel (*editor);
    A::tick (*editor);
    ASSERT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.submitButton.getButtonText(), "Sign In");

    // Validation: the e-mail is trimmed, the password is not, and the text stays on screen.
    const struct { const char* email; const char* password; } invalid[] = { { "", "pw" }, { "   ", "pw" }, { "a@b.example", "" } };
    for (auto& c : invalid)
    {
        panel.message.clear();
        panel.emailEditor.setText (c.email);
        panel.passwordEditor.setText (c.password);
        panel.submit();
        A::tick (*editor, 3);
        EXPECT_EQ (panel.message, "Enter your email and password.");
        EXPECT_EQ (processor.authState.load(), 1);
    }

    // authState 2 is a request in progress: the submit button is disabled and shows workingText.
    processor.authState = 2;
    A::tick (*editor);
    EXPECT_FALSE (panel.submitButton.isEnabled());
    EXPECT_EQ (panel.submitButton.getButtonText(), workingText);

    {
        // authError is written under accountLock and appears once the state falls back to 1.
        const juce::ScopedLock lock (processor.accountLock);
        processor.authError = "Wrong password.";
    }
    processor.authState = 1;
    A::tick (*editor);
    EXPECT_TRUE (panel.submitButton.isEnabled());
    EXPECT_EQ (panel.submitButton.getButtonText(), "Sign In");
    EXPECT_EQ (panel.message, "Wrong password.");

    panel.modeButton.triggerClick();
    // The click handler takes effect asynchronously, so the test pumps the message loop until
    // register mode is on; switching also clears the message.
    EXPECT_TRUE (vesk::test::pumpUntil ([&panel] { return panel.registerMode; }));
    EXPECT_EQ (panel.message, "");
    A::tick (*editor);
    EXPECT_EQ (panel.submitButton.getButtonText(), "Create Account");
    EXPECT_EQ (panel.modeButton.getButtonText(), "Have an account?  Sign in");
    // The mode decides which endpoint the request goes to.
    EXPECT_EQ (zvl::authPath (true), "/api/auth/register");
    EXPECT_EQ (zvl::authPath (false), "/api/auth/login");
}

TEST_F (EditorFixture, PasswordIsClearedOnSignInAndSignOut)
{
    auto& panel = A::authPanel (*editor);
    panel.emailEditor.setText ("maker@studio.example");
    panel.passwordEditor.setText ("secret");
    A::tick (*editor);

    vesk::test::signIn (processor);
    A::tick (*editor);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_TRUE (A::button (*editor, "account").isVisible());
    // Signing in clears the password but keeps the e-mail.
    EXPECT_EQ (panel.passwordEditor.getText(), "");
    EXPECT_EQ (panel.emailEditor.getText(), "maker@studio.example");

    panel.passwordEditor.setText ("typed again");
    // Account item 0 leaves the signed-in state 3; item 3 signs out to 1 and clears any retyped
    // password.
    editor->accountMenuChosen (0);
    EXPECT_EQ (processor.authState.load(), 3);
    editor->accountMenuChosen (3);
    EXPECT_EQ (processor.authState.load(), 1);
    EXPECT_EQ (panel.passwordEditor.getText(), "");
    A::tick (*editor);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_FALSE (A::button (*editor, "account").isVisible());
}

TEST_F (EditorFixture, TabsSwitchPagesAndColours)
{
    auto& buildTab = A::button (*editor, "build");
    auto& outputTab = A::button (*editor, "output");
    // The active tab uses the accent colour and the other tab the surface colour; clicking swaps
    // them and also updates the stored view.
    EXPECT_EQ (buildTab.findColour (juce::TextButton::buttonColourId).getARGB(), zvl::palette::accent);
    EXPECT_EQ (outputTab.findColour (juce::TextButton::buttonColourId).getARGB(), zvl::palette::surface);

    outputTab.triggerClick();
    EXPECT_TRUE (vesk::test::pumpUntil ([this] { return A::view (*editor) == Editor::Output; }));
    EXPECT_TRUE (A::outputPage (*editor).isVisible());
    EXPECT_FALSE (A::buildPage (*editor).isVisible());
    EXPECT_EQ (processor.currentView.load(), 1);
    EXPECT_EQ (outputTab.findColour (juce::TextButton::buttonColourId).getARGB(), zvl::palette::accent);
    EXPECT_EQ (outputTab.findColour (juce::TextButton::textColourOffId).getARGB(), zvl::palette::background);
    EXPECT_EQ (buildTab.findColour (juce::TextButton::textColourOffId).getARGB(), zvl::palette::muted);

    EXPECT_EQ (A::button (*editor, "file").getTooltip(), "New, Open or Save a project (your build blueprint).");
    EXPECT_EQ (A::button (*editor, "about").getTooltip(), "About VESK & Auralynd");
    EXPECT_EQ (A::button (*editor, "undo").getTooltip(), "Undo the last change to your build.");
}

TEST (EditorClock, FrameRateOnlyWhileSomethingMoves)
{
    // Any one of the three activity flags is enough for the frame interval; only when all three
    // are false does the clock use the rest interval.
    const struct { zvl::EditorActivity activity; int ms; } cases[] = {
        { {}, zvl::editorRestMs },
        { { true, false, false }, zvl::editorFrameMs },
        { { false, true, false }, zvl::editorFrameMs },
        { { false, false, true }, zvl::editorFrameMs },
        { { true, true, true }, zvl::editorFrameMs },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zvl::editorTimerMs (c.activity), c.ms);
    EXPECT_GE (zvl::editorRestMs, 6 * zvl::editorFrameMs) << "a rest poll that costs next to nothing";
    EXPECT_LE (zvl::editorRestMs, 300) << "a change behind the editor still shows within a fraction of a second";

    // Counters kept in frames advance by what one callback stands for.
    const struct { int intervalMs, frames; } counts[] = { { 0, 1 }, { zvl::editorFrameMs, 1 }, { zvl::editorRestMs, zvl::editorRestFrames } };
    for (const auto& c : counts)
        EXPECT_EQ (zvl::framesPerCallback (c.intervalMs), c.frames) << c.intervalMs;
}

TEST_F (EditorFixture, ClockRestsAtRestAndRunsAtFrameRateWhileSomethingMoves)
{
    vesk::test::signIn (processor);
    A::startClock (*editor);
    A::tick (*editor);
    // Signed in, on the Build page, with nothing playing or running, the first tick drops the
    // clock to the rest interval.
    EXPECT_EQ (A::clockMs (*editor), zvl::editorRestMs) << "signed in on the Build page, nothing moving";

    const struct
    {
        const char* what;
        std::function<void()> start, end;
    } movers[] = {
        { "playback", [this] { processor.playing = true; }, [this] { processor.playing = false; } },
        { "a job", [this] { processor.generationPhase = 2; }, [this] { processor.generationPhase = 0; } },
        { "stems separating", [this] { processor.separatingStems = true; }, [this] { processor.separatingStems = false; } },
        { "a sign-in request", [this] { processor.authState = 2; }, [this] { processor.authState = 3; } },
    };
    // Each mover keeps the frame rate for as long as it lasts, and the clock rests again on the
    // first tick after it ends.
    for (const auto& m : movers)
    {
        SCOPED_TRACE (m.what);
        m.start();
        A::tick (*editor);
        EXPECT_EQ (A::clockMs (*editor), zvl::editorFrameMs);
        A::tick (*editor);
        EXPECT_EQ (A::clockMs (*editor), zvl::editorFrameMs);
        m.end();
        A::tick (*editor);
        EXPECT_EQ (A::clockMs (*editor), zvl::editorRestMs);
    }
    EXPECT_FALSE (A::overlay (*editor).isVisible());

    // On the Output page a stem's meter falls back after playback stops: frame rate until it is dark.
    processor.hasTrack = true;
    processor.stems[0].hasAudio = true;
    processor.stems[0].level = 0.8f;
    processor.playing = true;
    editor->showView (Editor::Output);
    A::tick (*editor);
    EXPECT_EQ (A::clockMs (*editor), zvl::editorFrameMs);
    processor.playing = false;
    A::tick (*editor);
    EXPECT_EQ (A::clockMs (*editor), zvl::editorFrameMs) << "the meter is still falling";
    // The tick after playback stops is counted as tick 1; the loop is capped at 200 ticks so a
    // meter that never settles fails the test instead of hanging.
    int ticks = 1;
    for (; A::clockMs (*editor) != zvl::editorRestMs && ticks < 200; ++ticks)
        A::tick (*editor);
    EXPECT_LT (ticks, 200) << "the meter comes to rest";
    A::tick (*editor, 3);
    EXPECT_EQ (A::clockMs (*editor), zvl::editorRestMs);

    // At rest a toast still lasts its 240 frames: each slow tick stands for several.
    processor.toastText = "Scanning for VST3 instruments";
    A::tick (*editor);
    // Each slow tick counts editorRestFrames frames, so the 240-frame toast lasts 240 /
    // editorRestFrames ticks; with editorRestFrames of 10 that would be 24.
    const int restTicks = 240 / zvl::editorRestFrames;
    A::tick (*editor, restTicks - 1);
    EXPECT_EQ (A::noticeText (*editor), "Scanning for VST3 instruments");
    A::tick (*editor);
    EXPECT_EQ (A::noticeText (*editor), "");
}

TEST_F (EditorFixture, APressAnywhereInTheWindowBringsTheFrameRateBack)
{
    vesk::test::signIn (processor);
    editor->setTopLeftPosition (0, 0);
    // The editor needs a real desktop peer so the press can be sent through the window's own mouse
    // handling.
    editor->addToDesktop (0);
    editor->setVisible (true);
    A::splash (*editor).finish();
    A::startClock (*editor);
    A::tick (*editor);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    // On the top bar itself, and on a child (the active tab, which leaves the page as it is).
    const juce::Point<float> places[] = { { 600.0f, 8.0f }, A::button (*editor, "build").getBounds().getCentre().toFloat() };
    for (auto at : places)
    {
        SCOPED_TRACE (at.toString());
        ASSERT_EQ (A::clockMs (*editor), zvl::editorRestMs);
        const auto send = [peer, at] (juce::ModifierKeys mods)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        };
        // The press alone brings back the frame interval, before any tick runs.
        send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (A::clockMs (*editor), zvl::editorFrameMs);
        send (juce::ModifierKeys());
        EXPECT_EQ (A::view (*editor), Editor::Build);
        // Nothing started: the next tick rests again.
        A::tick (*editor);
        // The press started nothing, so the next tick returns the clock to rest.
        EXPECT_EQ (A::clockMs (*editor), zvl::editorRestMs);
    }
}

TEST (EditorNotices, ASettingsFileSetAsideAtStartIsNamedOnce)
{
    // This clears any notice pending from an earlier test, so only this test's set-aside file can
    // appear.
    zvl::takeSetAsideNotice();
    const auto session = zvl::VeskSession::file();
    session.getParentDirectory().createDirectory();
    // A session file of 100000 '[' characters cannot be parsed, so it is set aside at start-up and
    // the processor begins signed out.
    session.replaceWithText (juce::String::repeatedString ("[", 100000));

    ZarvelAudioProcessor processor;
    Editor editor (processor);
    A::stopClock (editor);
    A::tick (editor);

    EXPECT_TRUE (A::noticeText (editor).contains ("session.json")) << A::noticeText (editor);
    EXPECT_EQ (processor.authState.load(), 1);
    // After 400 more ticks the notice is gone and does not come back.
    A::tick (editor, 400);
    EXPECT_EQ (A::noticeText (editor), "") << "shown once";
    // The set-aside copy is removed so later tests start without it.
    session.getSiblingFile ("session.json.damaged").deleteFile();
}

namespace
{
// The number of reads still to fail. fetch_sub returns the old value: with 1, the first call sees
// 1 and fails, leaving 0; the next call sees 0 and reads for real, leaving -1.
std::atomic<int> startReadErrors { 0 };

// Replaces the read call: it fails with EIO while the counter is positive and otherwise does a
// normal read.
ssize_t readFailingAtStart (int fd, void* data, size_t size)
{
    if (startReadErrors.fetch_sub (1) > 0)
    {
        errno = EIO;
        return -1;
    }
    return ::read (fd, data, size);
}
} // namespace

TEST (ReadErrorAtStart, TheBannerSaysWhichFileCouldNotBeReadAndThatVeskLeavesItAsItIs)
{
    zvl::settingsFolder().deleteRecursively();
    ASSERT_TRUE (zvl::settingsFolder().createDirectory());
    ASSERT_TRUE (zvl::customGroovesFile().replaceWithText ("Earlier Genre"));
    // The stores are reset so the processor built next reads the genre file from disk instead of
    // reusing what was already loaded.
    zvl::resetCustomStoresForTesting();
    zvl::takeSetAsideNotice();

    // The disk fails the first read, the genre list's, while the processor is made.
    startReadErrors = 1;
    zvl::setReadCallForTesting (readFailingAtStart);
    ZarvelAudioProcessor processor;
    // The hook is removed straight after construction, so later reads in this process are
    // unaffected.
    zvl::setReadCallForTesting (nullptr);
    // A value at or below 0 shows the failing read really went through the hook during
    // construction.
    ASSERT_LE (startReadErrors.load(), 0) << "the start read the genre list";

    Editor editor (processor);
    A::stopClock (editor);
    vesk::test::showPastSplash (editor);
    const auto notice = A::noticeText (editor);
    EXPECT_EQ (notice, "VESK couldn't read \"custom_grooves.txt\" (the disk reported an error). It started without what "
                       "the file holds and won't save over it until VESK starts again.");
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return editor.isShowing(); }));
    vesk::test::saveArtifact (editor.createComponentSnapshot (editor.getLocalBounds()), "banner-read-error-at-start");
    // The file that could not be read keeps its original content; forgetLeftAlone then lifts the
    // no-save rule so later tests can write it again.
    EXPECT_EQ (zvl::customGroovesFile().loadFileAsString(), "Earlier Genre");
    zvl::forgetLeftAlone (zvl::customGroovesFile());
    processor.backend->stopJob (5000);
}
