#include "AppTestSupport.h"
#include "engine/StemFixtures.h"
#include "TestSupport.h"

#include "../cloud/StandIn.h"

#include <cloud/BackendClient.h>
#include <cloud/ServiceRequest.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace
{
/** Long enough that a job still sleeping at the end of a test proves the stop did not wake it. */
constexpr int longSleepMs = 60000;

struct Jobs : ::testing::Test
{
    Jobs()
    {
        signIn (true);
        p.backend->jobOverride = [this] (BackendClient& client) { body (client); };
    }

    ~Jobs() override
    {
        // Set before shutdown so that a job held in the stubborn loop below can still end; nothing
        // else releases that loop.
        releaseStubborn = true;
        p.backend->shutdown();
    }

    void signIn (bool on)
    {
        const juce::ScopedLock sl (p.accountLock);
        p.account.signedIn = on;
        p.account.token = on ? "t" : "";
    }

    /** The default stand-in job: reports progress, then sleeps until it is asked to exit. */
    void body (BackendClient& client)
    {
        ++runs;
        // Read through specForThisThread on the worker, which gives the job's copy of the
        // blueprint; ComposeStartsTheWorkerOnACopyOfTheBlueprint edits the live spec afterwards
        // and still expects 97 here.
        seenBpm = client.owner.specForThisThread().bpm;
        client.setProgress (2, "Composing your song...");
        started = true;
        // sleepUnlessExit returns false when an exit request cuts the sleep short, so wokeEarly
        // records that a stop or cancel reached the job before the 60 s ran out.
        const bool slept = client.sleepUnlessExit (longSleepMs);
        wokeEarly = ! slept;

        if (stubborn)
            while (! releaseStubborn)
                juce::Thread::sleep (5);

        // An install that was already under way when the stop came still lands.
        if (installsWhileStopping)
        {
            client.owner.hasTrack = true;
            client.owner.stemsReady = true;
        }

        // Reported after every stop, so tests can check that a cancelled or stopped job's late
        // error changes neither phase nor status.
        client.owner.onBackendError ("stopped job reports");
        ended = true;
    }

    bool waitFor (const std::atomic<bool>& flag, int timeoutMs = 10000)
    {
        // The timeout is capped through waitCapMs; the flag itself is returned, so false means the
        // wait ran out.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) vesk::test::waitCapMs (timeoutMs);
        while (! flag && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
        return flag;
    }

    std::atomic<int> runs { 0 };
    std::atomic<int> seenBpm { 0 };
    std::atomic<bool> started { false }, ended { false }, wokeEarly { false };
    std::atomic<bool> stubborn { false }, releaseStubborn { false }, installsWhileStopping { false };
    ZarvelAudioProcessor p; // last, so that it goes first and stops the job before the flags go
};
} // namespace

TEST_F (Jobs, ComposeWhileSignedOutChangesNothing)
{
    // A start needs a signed-in account; refused, it must not stop playback, move the phase or
    // launch a job.
    signIn (false);
    p.playing = true;
    EXPECT_FALSE (p.startCompose());
    EXPECT_TRUE (p.playing);
    EXPECT_EQ (p.generationPhase, 0);
    EXPECT_FALSE (p.backend->isJobRunning());
}

TEST_F (Jobs, ComposeStartsTheWorkerOnACopyOfTheBlueprint)
{
    p.playing = true;
    p.playStem = 2;
    p.stems[3].level = 0.5f;
    p.hasTrack = true;
    p.spec.bpm = 97;

    ASSERT_TRUE (p.startCompose());
    // A successful compose stops playback, clears the soloed stem, zeroes stem levels and drops
    // the old track; mode 0 with stem index -1 marks a whole-song compose.
    EXPECT_FALSE (p.playing);
    EXPECT_EQ (p.playStem, -1);
    EXPECT_EQ (p.stems[3].level, 0.0f);
    EXPECT_FALSE (p.hasTrack);
    EXPECT_EQ (p.backend->mode, 0);
    EXPECT_EQ (p.backend->stemIndex, -1);
    EXPECT_EQ ((int) p.backend->brief.getProperty ("bpm", 0), 97);

    // Changed after the brief was copied: the job must still see 97, proving it works on its own
    // copy.
    p.spec.bpm = 150; // the message thread keeps editing; the job must not see it
    ASSERT_TRUE (waitFor (started));
    EXPECT_EQ (seenBpm, 97);
    // Phase 2 and the status come from the body's setProgress call.
    EXPECT_EQ (p.generationPhase, 2);
    EXPECT_EQ (p.getStatusText(), "Composing your song...");
    EXPECT_EQ (&p.specForThisThread(), &p.spec) << "the message thread reads the live blueprint";
}

TEST_F (Jobs, EveryStartIsRefusedWhileBusy)
{
    p.stemsReady = true;
    p.backend->publishSongId ("song");

    // Phases 1 to 3 mean a job is busy; each starter must be refused without touching phase,
    // status or runs, even with stems and a song id present.
    for (int phase : { 1, 2, 3 })
    {
        p.generationPhase = phase;
        p.setStatusText ("busy");
        EXPECT_FALSE (p.startCompose());
        EXPECT_FALSE (p.startRegenerate (1));
        p.startRemix ("louder");
        EXPECT_EQ (p.generationPhase, phase);
        EXPECT_EQ (p.getStatusText(), "busy");
        EXPECT_EQ (runs, 0);
    }
}

TEST_F (Jobs, EveryStartProceedsWhenIdleReadyOrFailed)
{
    // Each row: a starter and the phase and status it sets.
    const struct
    {
        const char* name;
        std::function<void (ZarvelAudioProcessor&)> start;
        int phase;
        const char* status;
    } starters[] = {
        { "compose", [] (ZarvelAudioProcessor& proc) { proc.startCompose(); }, 1, "Preparing your blueprint..." },
        { "regenerate", [] (ZarvelAudioProcessor& proc) { proc.startRegenerate (5); }, 2, "Regenerating Vocals..." },
        { "remix", [] (ZarvelAudioProcessor& proc) { proc.startRemix ("sparser"); }, 1, "Preparing your remix..." },
    };

    // A job that reports nothing, so that the phase and status seen are the starter's own.
    p.backend->jobOverride = [this] (BackendClient& client)
    {
        ++runs;
        started = true;
        client.sleepUnlessExit (longSleepMs);
    };

    int expectedRuns = 0;
    // Phase 0 is idle, 4 has the instrumental installed with stems pending, 5 follows a failure;
    // every starter must go through in each.
    for (int phase : { 0, 4, 5 })
    {
        for (const auto& starter : starters)
        {
            p.generationPhase = phase;
            p.stemsReady = true;
            p.backend->publishSongId ("song");
            p.cancelRequested = phase == 0; // a cancelled job leaves the flag set until the next start

            started = false;
            // Each start finds the previous row's job still sleeping, so runs matching
            // expectedRuns shows that job was replaced, not run alongside a second one.
            starter.start (p);
            ++expectedRuns;
            EXPECT_FALSE (p.cancelRequested) << starter.name << " in phase " << phase;
            EXPECT_EQ (p.generationPhase, starter.phase) << starter.name << " in phase " << phase;
            EXPECT_EQ (p.getStatusText(), starter.status) << starter.name << " in phase " << phase;
            ASSERT_TRUE (waitFor (started)) << starter.name << " in phase " << phase;
            EXPECT_EQ (runs, expectedRuns) << "the previous job was stopped, not doubled";
        }
    }
}

TEST_F (Jobs, StartInPhaseFourStopsTheRunningJobFirst)
{
    ASSERT_TRUE (p.startCompose());
    ASSERT_TRUE (waitFor (started));
    // Phase 4 lets a new start through while the first job still sleeps, so the start must stop
    // that job before launching its own.
    p.generationPhase = 4; // instrumental installed, stems still on their way

    started = false;
    ASSERT_TRUE (p.startCompose());
    EXPECT_TRUE (wokeEarly) << "the old job's sleep was cut short";
    ASSERT_TRUE (waitFor (started));
    EXPECT_EQ (runs, 2);
}

TEST_F (Jobs, OldSongFlagsSetWhileTheOldJobUnwindsAreClearedForTheNewOne)
{
    ASSERT_TRUE (p.startCompose());
    ASSERT_TRUE (waitFor (started));
    p.generationPhase = 4;
    // The old body sets hasTrack and stemsReady while it unwinds from the stop; the new start must
    // still leave both false.
    installsWhileStopping = true;

    started = false;
    ASSERT_TRUE (p.startCompose());
    EXPECT_FALSE (p.hasTrack) << "the new song starts without the old one's instrumental";
    EXPECT_FALSE (p.stemsReady) << "nor its stems";
    ASSERT_TRUE (waitFor (started)) << "the new job runs";
}

TEST_F (Jobs, JobThatWillNotStopIsNotDoubledAndThePhaseIsRestored)
{
    // Shortens how long a start waits for the old job to stop, so the refusal below comes quickly.
    p.backend->startStopWaitMs = 200;
    stubborn = true;
    ASSERT_TRUE (p.startCompose());
    ASSERT_TRUE (waitFor (started));
    p.generationPhase = 4;
    p.hasTrack = true;
    p.stemsReady = true;
    p.playStem = 3;

    // The old job ignores the stop, so the start is refused and puts back the phase, track, stems
    // and soloed stem, leaving the old job running alone.
    EXPECT_FALSE (p.startCompose());
    EXPECT_EQ (p.generationPhase, 4);
    EXPECT_TRUE (p.hasTrack) << "the old song stays as it was";
    EXPECT_TRUE (p.stemsReady);
    EXPECT_EQ (p.playStem, 3);
    EXPECT_EQ (p.getStatusText(), "The previous generation is still stopping. Try again in a moment.");
    EXPECT_TRUE (p.backend->isJobRunning()) << "the old job was not killed";
    EXPECT_EQ (runs, 1);

    // Releasing the loop lets the body reach its end; only then may a start succeed.
    releaseStubborn = true;
    ASSERT_TRUE (waitFor (ended));
    ASSERT_TRUE (p.startCompose()) << "once it has ended, a new start goes through";
}

TEST_F (Jobs, CancelLeavesPhaseZeroWhateverTheJobReportsAfterwards)
{
    ASSERT_TRUE (p.startCompose());
    ASSERT_TRUE (waitFor (started));

    p.regeneratingStem = 2;
    p.hasTrack = true;
    p.remixing = true;
    // Cancel sets the flag, clears the regenerating stem, track and remix state at once, and wakes
    // the sleeping job.
    p.cancelGeneration();
    EXPECT_TRUE (p.cancelRequested);
    EXPECT_EQ (p.regeneratingStem, -1);
    EXPECT_FALSE (p.hasTrack);
    EXPECT_FALSE (p.remixing);

    ASSERT_TRUE (waitFor (ended)) << "cancel wakes the job";
    EXPECT_TRUE (wokeEarly);
    // The body called onBackendError after waking, but with cancelRequested set it was ignored, so
    // phase 0 and the cancel status remain.
    EXPECT_EQ (p.generationPhase, 0);
    EXPECT_EQ (p.getStatusText(), "Generation cancelled.");

    // The cancelled job is stopped before the next start, which must clear cancelRequested again.
    p.backend->stopJob (-1);
    ASSERT_TRUE (p.startCompose());
    EXPECT_FALSE (p.cancelRequested) << "a new start clears the cancel flag";
}

TEST_F (Jobs, CancelOutsideTheBusyPhasesDoesNothing)
{
    // Cancel acts only in the busy phases; in 0, 4 and 5 it leaves phase and status alone and does
    // not set the flag.
    for (int phase : { 0, 4, 5 })
    {
        p.generationPhase = phase;
        p.setStatusText ("as it was");
        p.cancelGeneration();
        EXPECT_EQ (p.generationPhase, phase);
        EXPECT_EQ (p.getStatusText(), "as it was");
        EXPECT_FALSE (p.cancelRequested);
    }
}

TEST_F (Jobs, ErrorsAndProgressArePublishedUnlessCancelled)
{
    p.regeneratingStem = 3;
    // With no cancel pending, an error clears the stem being regenerated, moves to phase 5 and
    // shows its text.
    p.onBackendError ("Generation failed.");
    EXPECT_EQ (p.regeneratingStem, -1);
    EXPECT_EQ (p.generationPhase, 5);
    EXPECT_EQ (p.getStatusText(), "Generation failed.");

    // Once cancelRequested is set, late errors and late progress from the backend are both
    // dropped.
    p.cancelRequested = true;
    p.onBackendError ("late");
    p.backend->setProgress (2, "late progress");
    EXPECT_EQ (p.generationPhase, 5);
    EXPECT_EQ (p.getStatusText(), "Generation failed.");
}

TEST_F (Jobs, RegenerateChecksItsStemAndStartsInPhaseTwo)
{
    EXPECT_FALSE (p.startRegenerate (1)) << "no stems yet";
    p.stemsReady = true;
    // Valid stem indices run 0 to 5; -1 and 6 are refused, as is any index before stems are ready.
    EXPECT_FALSE (p.startRegenerate (-1));
    EXPECT_FALSE (p.startRegenerate (6));
    EXPECT_EQ (runs, 0);

    // A job that reports no progress of its own, so the status read below is the one the start set.
    p.backend->jobOverride = [this] (BackendClient& client)
    {
        ++runs;
        client.sleepUnlessExit (longSleepMs);
    };
    // Stem 1 regenerates in mode 1 with "Bass" in its status, as stem 5 shows "Vocals" in the
    // table above.
    ASSERT_TRUE (p.startRegenerate (1));
    EXPECT_EQ (p.regeneratingStem, 1);
    EXPECT_EQ (p.backend->mode, 1);
    EXPECT_EQ (p.backend->stemIndex, 1);
    EXPECT_EQ (p.generationPhase, 2);
    EXPECT_EQ (p.getStatusText(), "Regenerating Bass...");
}

TEST_F (Jobs, RemixNeedsASongAndADirection)
{
    // With no song id published there is nothing to remix; the status says so and the phase stays
    // 0.
    p.startRemix ("");
    EXPECT_EQ (p.getStatusText(), "Generate a track first, then remix it.");
    EXPECT_EQ (p.generationPhase, 0);

    p.backend->publishSongId ("song-1");
    p.setStatusText ("unchanged");
    p.startRemix ("   ");
    EXPECT_EQ (p.getStatusText(), "unchanged");

    signIn (false);
    p.startRemix ("darker");
    EXPECT_EQ (p.getStatusText(), "unchanged");

    signIn (true);
    p.spec.lyrics = "la la";
    p.playing = true;
    // The prompt is trimmed of spaces and the newline before it reaches the backend and
    // remixPrompt; the lyrics come from the blueprint.
    p.startRemix ("  darker, slower \n");
    EXPECT_FALSE (p.playing);
    EXPECT_TRUE (p.remixing);
    EXPECT_EQ (p.generationPhase, 1);
    EXPECT_EQ (p.backend->mode, 2);
    EXPECT_EQ (p.backend->prompt, "darker, slower");
    EXPECT_EQ (p.backend->lyrics, "la la");
    const juce::ScopedLock sl (p.analysisLock);
    EXPECT_EQ (p.remixPrompt, "darker, slower");
}

TEST_F (Jobs, RemixAfterCancelWaitsForTheUnwindingJobBeforeReadingItsFields)
{
    p.backend->jobOverride = [this] (BackendClient& client)
    {
        started = true;
        client.sleepUnlessExit (longSleepMs);
        // The job names its song only after waking from the cancel and this pause, so the remix
        // below finds a song id only if it waits for the job to end.
        juce::Thread::sleep (50); // still unwinding when the remix is asked for
        client.publishSongId ("named-late");
    };
    ASSERT_TRUE (p.startCompose());
    ASSERT_TRUE (waitFor (started));
    p.cancelGeneration();

    p.startRemix ("brighter");
    // No song id was published earlier in this test, so seeing the no-track message would mean the
    // remix read the fields before the job finished.
    EXPECT_FALSE (p.getStatusText() == "Generate a track first, then remix it.");
    EXPECT_EQ (p.backend->mode, 2);
    EXPECT_EQ (p.generationPhase, 1);
}

TEST (JobShutdown, DestroyingTheProcessorDuringAJobStopsItFirst)
{
    std::atomic<bool> started { false }, finished { false };
    auto p = std::make_unique<ZarvelAudioProcessor>();
    {
        const juce::ScopedLock sl (p->accountLock);
        p->account.signedIn = true;
    }
    p->backend->jobOverride = [&] (BackendClient& client)
    {
        started = true;
        client.sleepUnlessExit (longSleepMs);
        // Touches members declared after the worker; they must still exist.
        vesk::test::installNotes (client.owner, 0, {});
        client.owner.hasNotes[0] = false;
        finished = true;
    };

    ASSERT_TRUE (p->startCompose());
    while (! started)
        juce::Thread::sleep (1);

    // Destroying the processor must wake the sleeping job and let it finish writing to members
    // before they go; finished shows it did.
    p.reset();
    EXPECT_TRUE (finished);
}

TEST (JobShutdown, ShortWorkersAreWaitedForBeforeTheProcessorGoes)
{
    std::atomic<bool> finished { false };
    auto p = std::make_unique<ZarvelAudioProcessor>();
    std::atomic<bool> wokeEarly { false };
    ASSERT_TRUE (p->shortWorkers.launch ([&]
    {
        // abortableSleep returns false when cut short, so wokeEarly shows destruction aborted the
        // sleep rather than waiting out 60 s.
        wokeEarly = ! zvl::abortableSleep (longSleepMs);
        finished = true;
    }));

    p.reset();
    EXPECT_TRUE (finished);
    EXPECT_TRUE (wokeEarly) << "the worker's sleep was cut short";
}

TEST (JobShutdown, AJobStoppedInTheMiddleOfARequestEndsPromptly)
{
    vesk::test::StandIn service;
    ASSERT_TRUE (service.isRunning());
    // Far longer than the 5 s a new start waits: only an aborted read lets the next start through.
    service.addRule (vesk::test::object ({ { "path", "/api/result/" }, { "action", "hang" }, { "hangSeconds", 120 } }));

    std::atomic<int> requests { 0 };
    std::atomic<bool> completed { false };
    ZarvelAudioProcessor p;
    {
        const juce::ScopedLock sl (p.accountLock);
        p.account.signedIn = true;
    }
    p.backend->jobOverride = [&] (BackendClient&)
    {
        zvl::HttpRequest request;
        request.url = service.baseUrl() + "/api/result/job-1";
        request.timeoutMs = 120000;
        ++requests;
        completed = zvl::sendRequest (request).complete;
    };

    ASSERT_TRUE (p.startCompose());
    while (service.requestsTo ("GET", "/api/result/").isEmpty())
        juce::Thread::sleep (5);
    // Phase 4 lets the next start through, and that start must first stop the job blocked in its
    // request.
    p.generationPhase = 4;

    EXPECT_TRUE (p.startCompose()) << "the hanging request was aborted within the start's wait";
    EXPECT_FALSE (completed);

    // The second job's request also hangs; cancel must abort it for stopJob(4000) to see the job
    // end within 4 s.
    while (service.requestsTo ("GET", "/api/result/").size() < 2)
        juce::Thread::sleep (5);
    p.cancelGeneration();
    EXPECT_TRUE (p.backend->stopJob (4000)) << "cancel aborts the request too";
    EXPECT_EQ (requests, 2);
}
