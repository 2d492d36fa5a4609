// Presses on the Output page that cannot do what they are for say so, before any dialog opens; a
// regenerate that worked says so too; New Project leaves nothing of the old song open. In the real
// editor window against the stand-in service; pictures under test-artifacts/ (presses-*.png).
#include "MouseFixtures.h"
#include "OutputPageTestAccess.h"
#include "StripsInEditorFixture.h"

#include <ui/output/EqEditor.h>
#include <ui/output/PianoRoll.h>

#include <gtest/gtest.h>

using A = EditorTestAccess;
using P = OutputPageTestAccess;
using S = StemStripTestAccess;
using Slot = zvl::StemStrip::WindowSlot;
using vesk::test::object;

namespace
{
// Indices into the page's strips and the processor's per-stem arrays. The vocals index is the stem
// the service is told to return silent below, and the bass index is the stem named in the expected
// notices.
constexpr int bassStem = 1, guitarStem = 3, vocalsStem = 5;

// The editor, processor, service and the strip(), strips(), record(), shot(), tickUntil() and
// waitForPoller() helpers used below are not declared here; they come from StripsInEditor and its
// header.
struct OutputPagePresses : vesk::test::StripsInEditor
{
    // The page is reached through the editor's test access, so presses land on the same page the
    // editor shows.
    zvl::OutputPage& page() { return A::outputPage (*editor); }

    /** COMPOSE until the stems are in. `stopNotePoll` ends the wait for the service's notes, when
        it sends none, rather than wait out every attempt. */
    void compose (bool stopNotePoll = false)
    {
        // The compose request runs inside record(); the steps after it wait for the poller to
        // finish and for the stems to be flagged ready.
        record ([&] { editor->composeRequest(); });
        // Signalling the note poll lets the wait below end even though the service never sends
        // notes.
        if (stopNotePoll)
            processor->backend->signalNotePoll();
        waitForPoller();
        // A fatal assertion in this void helper only returns from compose(), so callers keep
        // running and a failed compose also shows up as later failures.
        ASSERT_TRUE (processor->stemsReady.load());
        // Three editor ticks let the editor switch to the Output view once the stems are in; the
        // next check requires that view.
        A::tick (*editor, 3);
        ASSERT_EQ (A::view (*editor), ZarvelAudioProcessorEditor::Output);
    }

    /** Whether any dialog of the page or a strip was made. */
    bool anyChooser()
    {
        // The page's own chooser is checked first, then each strip's. Any non-null one means a
        // dialog was created.
        if (P::chooser (page()) != nullptr)
            return true;
        for (auto* s : strips())
            if (S::chooser (*s) != nullptr)
                return true;
        return false;
    }

    juce::AlertWindow* messageBox()
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        // This returns the single modal as an AlertWindow. It gives null when there are zero
        // modals, more than one, or when the one modal is some other kind of component; the waits
        // below poll it until it is non-null.
        return manager->getNumModalComponents() == 1 ? dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (0)) : nullptr;
    }
};
} // namespace

TEST_F (OutputPagePresses, WithoutASongEachPressSaysWhatIsMissingAndOpensNoDialog)
{
    editor->showView (ZarvelAudioProcessorEditor::Output);
    A::tick (*editor);
    // Precondition: no track is loaded, so every press below takes its missing-song branch.
    ASSERT_FALSE (processor->hasTrack.load());

    // Each row holds the name used for the trace and the picture, the action to perform, and the
    // exact notice expected. Menu items 2 and 3 are the stem export and audio replacement, as the
    // row names and expected texts show.
    const struct { const char* name; std::function<void()> press; juce::String says; } presses[] = {
        { "play", [&] { P::playButton (page()).onClick(); }, "Generate a track first, then play it." },
        { "play-stem", [&] { S::button (*strip (guitarStem), "play").onClick(); }, "Generate a track first, then play it." },
        { "regenerate", [&] { S::button (*strip (guitarStem), "regen").onClick(); }, "Generate a track first, then regenerate a stem." },
        { "export", [&] { page().exportFull(); }, "Generate a track first, then export it." },
        { "export-stem", [&] { strip (guitarStem)->exportMenuChosen (2); }, "Generate a track first, then export it." },
        { "replace-audio", [&] { strip (guitarStem)->exportMenuChosen (3); }, "Generate a track first, then replace a stem's audio." },
    };
    for (const auto& p : presses)
    {
        // All six presses share the same checks, so the trace tags each failure with the press
        // that caused it.
        SCOPED_TRACE (p.name);
        p.press();
        // One tick lets the editor display the notice the press posted before it is read.
        A::tick (*editor);
        EXPECT_EQ (A::noticeText (*editor), p.says);
        EXPECT_FALSE (anyChooser());
        EXPECT_EQ (vesk::test::openModalWindows(), 0);
        EXPECT_FALSE (processor->playing.load());
        // The generation phase staying at 0 shows that no press started a job.
        EXPECT_EQ (processor->generationPhase.load(), 0);
        shot (juce::String ("presses-without-song-") + p.name);
    }
    // requestsTo() matches the service's recorded requests by method and path. A count of zero
    // means no press reached the network.
    EXPECT_EQ (service.requestsTo ("POST", "/api/").size(), 0) << "nothing was asked of the service";
}

TEST_F (OutputPagePresses, AStemWithoutNotesSaysSoBeforeAnyDialog)
{
    // The Vocals come back silent and the service sends no notes: the stem is transcribed when
    // the export asks, and nothing is found.
    service.configure (object ({ { "notes", "none" }, { "silentStems", juce::Array<juce::var> { "vocals" } } }));
    // Passing true ends the note poll early, since the service was configured to send no notes.
    compose (true);
    // The vocals start without the notes flag; the loop's first pass is the one that transcribes.
    ASSERT_FALSE (processor->hasNotes[(size_t) vocalsStem].load());

    auto* vocals = strip (vocalsStem);
    // The first pass starts from the untranscribed state and the second from the already
    // transcribed one. Both must end in the same box, with no dialog.
    for (const auto* when : { "before-transcription", "after-transcription" })
    {
        SCOPED_TRACE (when);
        vocals->exportMenuChosen (2);
        // The box appears asynchronously, after transcription, so the message loop is pumped until
        // a lone AlertWindow is modal.
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return messageBox() != nullptr; }));
        EXPECT_EQ (messageBox()->getName(), "No Notes to Export");
        EXPECT_FALSE (anyChooser()) << "no dialog was opened for a file that cannot be written";
        // The flag turns true after the export's transcription even though it found nothing, so
        // the second pass begins from that state.
        EXPECT_TRUE (processor->hasNotes[(size_t) vocalsStem].load());
        vesk::test::saveArtifact (messageBox()->createComponentSnapshot (messageBox()->getLocalBounds()),
                                  juce::String ("presses-no-notes-") + when);
        // The box must be closed before the next pass, because messageBox() only reports a lone
        // modal.
        vesk::test::closeModalWindows();
    }

    // Its MIDI chip, dragged out, renders the notes and says there are none instead of doing nothing.
    {
        auto& chip = S::chip (*vocals, true);
        // Every event shares the same button, click count and (5,5) point, so the down, drag and
        // up calls form one gesture 20 px long.
        const auto event = [&] (juce::Point<float> at)
        {
            return vesk::test::mouseAt (chip, at, vesk::test::leftButton, 1, { 5.0f, 5.0f });
        };
        chip.mouseDown (event ({ 5.0f, 5.0f }));
        chip.mouseDrag (event ({ 25.0f, 5.0f }));
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return messageBox() != nullptr; }));
        EXPECT_EQ (messageBox()->getName(), "No Notes to Export");
        // While the box is up the chip must not be dragging, so no empty MIDI file is handed out.
        EXPECT_FALSE (chip.isDragging());
        // Releasing the mouse ends the gesture before the box is closed, leaving the chip idle.
        chip.mouseUp (event ({ 25.0f, 5.0f }));
        vesk::test::closeModalWindows();
    }

    // A stem with notes goes on to its dialog.
    strip (bassStem)->exportMenuChosen (2);
    // Bass has notes, so the same menu item goes on to its file chooser; the check pumps until
    // that chooser exists.
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return S::chooser (*strip (bassStem)) != nullptr; }));
}

TEST_F (OutputPagePresses, AfterSeparationEndedWithoutStemsEachStemPressSaysWhyAndOpensNothing)
{
    // This text is the expected regenerate notice. Its second sentence also ends the replace-audio
    // notice below.
    const auto unavailable = juce::String::fromUTF8 ("Stems were unavailable this time, so there is none to regenerate. "
                                                     "Use New \xe2\x86\x92 Compose again to retry stem separation.");
    const auto playText = juce::String::fromUTF8 ("\xe2\x96\xb6");

    const struct { const char* name; std::function<void()> endSeparation; } endings[] = {
        // The service separates the song into nothing.
        { "no-stems", [&]
          {
              // An empty stems array makes separation finish with no stems at all.
              service.configure (object ({ { "stems", juce::Array<juce::var>() } }));
              editor->composeRequest();
          } },
        // The separation's poll is refused midway; the account check still finds the sign-in good.
        { "refused-midway", [&]
          {
              // A pending count this large keeps separation polling, so the 401 rule can be added
              // while it is still running.
              service.configure (object ({ { "stemsPending", 1000000 } }));
              editor->composeRequest();
              ASSERT_TRUE (tickUntil ([&] { return processor->separatingStems.load(); }));
              // From here on, GETs on the stems path are answered with 401 and the sign-in
              // message.
              service.addRule (object ({ { "method", "GET" }, { "path", "/api/stems/" }, { "times", -1 }, { "status", 401 },
                                         { "json", object ({ { "error", "Please sign in." } }) } }));
          } },
    };

    for (const auto& ending : endings)
    {
        SCOPED_TRACE (ending.name);
        ending.endSeparation();
        // A fatal assertion inside endSeparation only leaves the lambda. This check stops the test
        // instead of going on to inspect a half-started ending.
        if (HasFatalFailure())
            return;
        // The ending has settled once the track is in, the separating flag is down and no backend
        // job runs.
        ASSERT_TRUE (tickUntil ([&] { return processor->hasTrack.load() && ! processor->separatingStems.load()
                                             && ! processor->backend->isJobRunning(); }));
        waitForPoller();
        A::tick (*editor, 2);
        ASSERT_FALSE (processor->stemsReady.load());
        auto* bass = strip (bassStem);
        // noContent confirms the bass strip has no audio, which is the state every press below is
        // meant to hit.
        ASSERT_TRUE (S::noContent (*bass));
        // The phase recorded before the presses. Each press must leave it unchanged, which is the
        // evidence that no job began.
        const auto phase = processor->generationPhase.load();

        // Each row expects either an editor notice or a modal box title; whichever one is
        // non-empty picks the branch below.
        const struct { const char* name; std::function<void()> press; juce::String notice, box; } presses[] = {
            { "export-wav", [&] { bass->exportMenuChosen (1); }, "", "No Audio to Export" },
            { "regenerate", [&] { S::button (*bass, "regen").onClick(); }, unavailable, "" },
            { "play", [&] { S::button (*bass, "play").onClick(); }, "Stems were unavailable this time, so the Bass stem can't play alone.", "" },
            // New audio would be taken and never heard: only the full mix plays and exports.
            { "replace-audio", [&] { bass->exportMenuChosen (3); },
              juce::String::fromUTF8 ("Stems were unavailable this time, so the Bass stem's audio can't be replaced. "
                                      "Use New \xe2\x86\x92 Compose again to retry stem separation."), "" },
        };
        for (const auto& p : presses)
        {
            SCOPED_TRACE (p.name);
            // Waiting out the notice's lifetime plus one tick clears the previous press's notice,
            // so an old notice cannot satisfy this press's check.
            A::tick (*editor, A::noticeTicks (*editor) + 1);
            p.press();
            A::tick (*editor);
            if (p.box.isNotEmpty())
            {
                ASSERT_TRUE (vesk::test::pumpUntil ([&] { return messageBox() != nullptr; }));
                EXPECT_EQ (messageBox()->getName(), p.box);
                vesk::test::saveArtifact (messageBox()->createComponentSnapshot (messageBox()->getLocalBounds()),
                                          juce::String ("presses-no-content-") + ending.name + "-" + p.name);
                vesk::test::closeModalWindows();
            }
            else
            {
                EXPECT_EQ (A::noticeText (*editor), p.notice);
                EXPECT_EQ (vesk::test::openModalWindows(), 0);
                shot (juce::String ("presses-no-content-") + ending.name + "-" + p.name);
            }
            EXPECT_FALSE (anyChooser()) << "nothing was opened for a press that cannot do its job";
            // The stem's play button keeps its unlit text and playStem never becomes bass, so only
            // the full mix could play.
            EXPECT_EQ (S::button (*bass, "play").getButtonText(), playText) << "the stem is not lit: the full mix plays";
            EXPECT_NE (processor->playStem.load(), bassStem);
            EXPECT_EQ (processor->generationPhase.load(), phase) << "no job was started";
        }
    }
}

TEST_F (OutputPagePresses, AStemThatPlaysAloneLightsAndGoesOutOnTheSecondPress)
{
    compose();
    auto* bass = strip (bassStem);
    ASSERT_FALSE (S::noContent (*bass));

    // The first press plays bass alone: playing turns on, playStem becomes the bass index, the
    // button text changes, and no notice appears.
    S::button (*bass, "play").onClick();
    A::tick (*editor);
    EXPECT_TRUE (processor->playing.load());
    EXPECT_EQ (processor->playStem.load(), bassStem);
    EXPECT_EQ (S::button (*bass, "play").getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xa0"));
    EXPECT_EQ (A::noticeText (*editor), "");

    // The second press does not stop playback. playStem returns to -1 while playing stays true, so
    // the whole mix continues.
    S::button (*bass, "play").onClick();
    A::tick (*editor);
    EXPECT_TRUE (processor->playing.load()) << "the whole mix goes on";
    EXPECT_EQ (processor->playStem.load(), -1);
    EXPECT_EQ (S::button (*bass, "play").getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6"));
    // Playback is stopped directly so the fixture's teardown starts from a stopped processor.
    processor->playing = false;
}

TEST_F (OutputPagePresses, ARegenerateThatWorkedSaysSoOnTheOutputPage)
{
    compose();
    S::button (*strip (guitarStem), "regen").onClick();
    // Waiting for the overlay first makes sure the regenerate has actually begun before the test
    // waits for the job to finish.
    ASSERT_TRUE (tickUntil ([&] { return A::overlay (*editor).isVisible(); }));
    ASSERT_TRUE (tickUntil ([&] { return processor->generationPhase.load() == 4 && ! processor->backend->isJobRunning(); }));
    A::tick (*editor);
    EXPECT_EQ (A::view (*editor), ZarvelAudioProcessorEditor::Output);
    EXPECT_EQ (A::noticeText (*editor), "Stem regenerated.");
    EXPECT_EQ (A::errorText (*editor), "");
    shot ("presses-regenerated");

    // A COMPOSE that follows is no regenerate: it arrives without that word.
    A::tick (*editor, A::noticeTicks (*editor) + 1);
    // The notice must be empty before the compose, so any notice read afterwards came from the
    // compose itself.
    ASSERT_EQ (A::noticeText (*editor), "");
    editor->composeRequest();
    ASSERT_TRUE (tickUntil ([&] { return A::overlay (*editor).isVisible(); }));
    ASSERT_TRUE (tickUntil ([&] { return processor->generationPhase.load() == 4 && ! processor->backend->isJobRunning(); }));
    waitForPoller();
    A::tick (*editor);
    // Inequality allows any other notice, including none.
    EXPECT_NE (A::noticeText (*editor), "Stem regenerated.");
}

TEST_F (OutputPagePresses, NewProjectClosesTheStemWindowsAndForgetsTheRemixDirection)
{
    compose();
    auto* bass = strip (bassStem);
    bass->openPianoRoll();
    bass->openEqEditor();
    // A SafePointer becomes null once its window is deleted, which is how the checks after New
    // Project see both windows closed.
    juce::Component::SafePointer<juce::DocumentWindow> roll (bass->windowIn (Slot::pianoRoll));
    juce::Component::SafePointer<juce::DocumentWindow> eq (bass->windowIn (Slot::eq));
    ASSERT_NE (roll, nullptr);
    ASSERT_NE (eq, nullptr);
    // The windows show asynchronously. Pumping until both are showing means New Project has live
    // windows to close.
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return roll->isShowing() && eq->isShowing(); }));
    P::remixBox (page()).setText ("darker keys");

    // Passing true takes the accepted branch of the New Project confirmation directly, without
    // showing a dialog.
    editor->newProjectConfirmed (true);
    A::tick (*editor);
    EXPECT_EQ (roll, nullptr);
    EXPECT_EQ (eq, nullptr);
    EXPECT_EQ (P::remixBox (page()).getText(), "");
    EXPECT_EQ (A::view (*editor), ZarvelAudioProcessorEditor::Build);
    shot ("presses-new-project");

    // The next song's page starts with an empty remix box.
    editor->showView (ZarvelAudioProcessorEditor::Output);
    // A second compose on the new song must not bring "darker keys" back into the box.
    compose();
    EXPECT_EQ (P::remixBox (page()).getText(), "");
}
