/*
 * Runs the processor's compose, remix and regenerate jobs against the fixture's scripted HTTP
 * service, and checks three things afterwards: the steps the job reported, the processor state it
 * left, and the requests the service logged. Each step is a pair of a phase number and a status
 * text. A finished job ends at phase 4 and a failed one at phase 5. Most tests first call
 * runCompose to install a song, then start a second job and replay it through record. The service
 * takes configure settings and addRule scripted answers before the job starts. Fields guarded by
 * analysisLock or audioLock are read under that lock.
 */
#include "CloudFixture.h"

#include <gtest/gtest.h>

using namespace vesk::test;

namespace
{
// Built from explicit UTF-8 bytes so that it compares equal to the status text the processor
// produces; a plain ASCII literal would not match.
const juce::String instrumentalReady = juce::CharPointer_UTF8 ("Instrumental ready \xe2\x80\x94 separating stems\xe2\x80\xa6");

// The steps a full compose reports in order. Two steps can share a phase, so the same phase number
// repeats.
const Steps composeSteps {
    { 1, "Uploading blueprint..." },
    { 2, "Composing your song..." },
    { 2, "Downloading the instrumental..." },
    { 4, instrumentalReady },
    { 4, "Generation complete." },
};

/** 2 s at 44100 Hz, converted to the processor's 48000 Hz. */
constexpr int songSamples = 96000;
} // namespace

TEST_F (CloudJob, ComposeInstallsTheInstrumentalThenSixCleanStemsWithTheirNotes)
{
    // runCompose returns the recorded steps, so the whole sequence is compared in one check.
    const auto steps = runCompose();
    EXPECT_EQ (steps, composeSteps);

    auto& p = *processor;
    EXPECT_TRUE (p.hasTrack.load());
    EXPECT_TRUE (p.stemsReady.load());
    EXPECT_FALSE (p.degradedStems.load());
    EXPECT_FALSE (p.separatingStems.load());
    EXPECT_EQ (p.songLength.load(), songSamples);
    {
        // analysis is read under analysisLock because the job writes it from its own thread.
        const juce::ScopedLock sl (p.analysisLock);
        EXPECT_EQ (p.analysis.swing, 57);
        EXPECT_EQ (p.analysis.energy, 8);
    }

    // Each stem index is checked in turn, and SCOPED_TRACE names the stem in any failure message.
    for (int s = 0; s < zvl::numStems; ++s)
    {
        SCOPED_TRACE (zvl::stemNames[(size_t) s]);
        EXPECT_TRUE (p.stems[(size_t) s].hasAudio.load());
        // Only stem 3 ends up with the remove-bleed effect switched on; every other stem must have
        // it off.
        EXPECT_EQ (p.stems[(size_t) s].fxOn[(size_t) zvl::fxRemoveBleed].load(), s == 3);
        EXPECT_TRUE (p.hasNotes[(size_t) s].load());
        const auto notes = p.stemNotesSnapshot (s);
        EXPECT_GT (notes->getNumEvents(), 0);
        for (auto* event : *notes)
            EXPECT_EQ (event->message.getChannel(), 1);
        // The audio buffers are read under audioLock, which is a spin lock shared with the audio
        // side.
        const juce::SpinLock::ScopedLockType sl (p.audioLock);
        EXPECT_EQ (p.stems[(size_t) s].audio.getNumSamples(), songSamples);
    }
    {
        // The drums' notes are installed as the service sent them: three hits.
        EXPECT_EQ (p.stemNotesSnapshot (0)->getNumEvents(), 6);
        // The first event keeps the note number the service sent (36), so no remapping happened on
        // install.
        EXPECT_EQ (p.stemNotesSnapshot (0)->getEventPointer (0)->message.getNoteNumber(), 36);
    }

    // What the service saw.
    const auto composes = service.requestsTo ("POST", "/api/compose");
    // ASSERT stops the test here, so the index 0 accesses below never run on an empty list.
    ASSERT_EQ (composes.size(), 1);
    EXPECT_EQ (composes[0].header ("Content-Type"), "application/json");
    EXPECT_EQ (composes[0].header ("X-Plugin-Version"), "0.1.17");
    EXPECT_EQ (composes[0].header ("Authorization"), "Bearer " + token);
    // Both sides are serialised on one line, so the uploaded body must match spec.toBrief() in
    // every key and value.
    EXPECT_EQ (juce::JSON::toString (composes[0].json(), true), juce::JSON::toString (p.spec.toBrief(), true));

    const auto polls = service.requestsTo ("GET", "/api/result/");
    // At least two polls are required; only the first one's headers are checked.
    ASSERT_GE (polls.size(), 2);
    EXPECT_EQ (polls[0].header ("Authorization"), "Bearer " + token);
    // Polls carry the bearer token but not the version header, unlike the two POSTs.
    EXPECT_FALSE (polls[0].hasHeader ("X-Plugin-Version"));

    const auto stemsPosts = service.requestsTo ("POST", "/api/stems");
    ASSERT_EQ (stemsPosts.size(), 1);
    EXPECT_EQ (stemsPosts[0].header ("X-Plugin-Version"), "0.1.17");
    const auto stemsBody = stemsPosts[0].json();
    EXPECT_TRUE (stemsBody["audioUrl"].toString().endsWith ("/instrumental.wav"));
    EXPECT_EQ ((int) stemsBody["bpm"], 145);
    // A full separation sends no "stem" key; a regenerate sends one, as checked in a later test.
    EXPECT_FALSE (stemsBody.hasProperty ("stem"));

    const auto downloads = service.requestsTo ("GET", "/audio/");
    EXPECT_EQ (downloads.size(), 8);    // the instrumental, six stems and the acoustic guitar
    for (const auto& d : downloads)
        EXPECT_FALSE (d.hasHeader ("Authorization")) << d.path;
    // A peak of two or more means at least two audio downloads were in flight at the same time.
    EXPECT_GE (service.audioPeak(), 2);   // stems download side by side
}

TEST_F (CloudJob, RemixSendsTheTrimmedDirectionForTheLastSong)
{
    runCompose();
    // Changes the service's settings for the remix that follows.
    service.configure (object ({ { "stemsPending", 0 } }));

    processor->spec.lyrics = "la la";
    // The direction has spaces on both sides; the check below expects them trimmed, both in
    // remixPrompt and in the request body.
    processor->startRemix ("  darker, slower  ");
    // The remix is already running, so record is given an empty action and only collects the
    // steps.
    const auto steps = record ([] {});

    const Steps expected {
        { 1, "Sending your remix direction..." },
        { 2, "Composing your song..." },
        { 2, "Downloading the instrumental..." },
        { 4, instrumentalReady },
        { 4, "Generation complete." },
    };
    // A remix repeats the compose sequence; only its first step's text is different.
    EXPECT_EQ (steps, expected);
    {
        const juce::ScopedLock sl (processor->analysisLock);
        EXPECT_EQ (processor->remixPrompt, "darker, slower");
    }

    // Without lyrics the body has only the song and the direction.
    processor->spec.lyrics.clear();
    // The second remix runs with lyrics cleared, which gives the two-property body checked below.
    processor->startRemix ("brighter");
    record ([] {});

    const auto remixes = service.requestsTo ("POST", "/api/remix");
    ASSERT_EQ (remixes.size(), 2);
    // Exactly two properties are sent here, so an empty lyrics field is left out rather than sent
    // blank.
    EXPECT_EQ (remixes[1].json().getDynamicObject()->getProperties().size(), 2);
    EXPECT_EQ (remixes[1].json()["prompt"].toString(), "brighter");
    // Compared as raw text in the default multi-line format, so key order (songId, prompt, lyrics)
    // matters as well as the values.
    EXPECT_EQ (remixes[0].body, juce::JSON::toString (object ({ { "songId", "song-2" },
                                                                { "prompt", "darker, slower" },
                                                                { "lyrics", "la la" } })));
    EXPECT_EQ (remixes[0].header ("Authorization"), "Bearer " + token);
}

TEST_F (CloudJob, RegeneratingOneStemReplacesOnlyThatStem)
{
    runCompose();
    // These copies of every stem buffer are the baseline for proving that only stem 1 changed.
    const auto before = stemCopies();

    // Stem index 1 is the bass, as the "Bass" and "bass" names sent below show.
    ASSERT_TRUE (processor->startRegenerate (1));
    const auto steps = record ([] {});

    const Steps expected {
        { 1, "Uploading blueprint..." },
        { 2, "Composing your song..." },
        { 2, "Downloading the instrumental..." },
        { 3, "Separating stems..." },
        { 4, "Stem regenerated." },
    };
    EXPECT_EQ (steps, expected);
    // -1 means that no stem is being regenerated any more.
    EXPECT_EQ (processor->regeneratingStem.load(), -1);

    const auto composes = service.requestsTo ("POST", "/api/compose");
    ASSERT_EQ (composes.size(), 2);
    EXPECT_EQ (composes[1].json()["regenerateStem"].toString(), "Bass");
    // Accepts the key either as the last line of a pretty-printed body or anywhere in the body, so
    // the exact layout does not matter.
    EXPECT_TRUE (composes[1].body.trimEnd().endsWith ("\"regenerateStem\": \"Bass\"\n}")
                 || composes[1].body.contains ("\"regenerateStem\": \"Bass\""));

    const auto stemsPosts = service.requestsTo ("POST", "/api/stems");
    ASSERT_EQ (stemsPosts.size(), 2);
    EXPECT_EQ (stemsPosts[1].json()["stem"].toString(), "bass");

    // After the compose's eight downloads: the new instrumental and the bass alone.
    const auto downloads = service.requestsTo ("GET", "/audio/");
    // 10 = the compose's 8 downloads + the new instrumental + the bass; index 9 is the last one.
    ASSERT_EQ (downloads.size(), 10);
    EXPECT_TRUE (downloads[9].path.endsWith ("/bass.wav"));

    const auto after = stemCopies();
    for (int s = 0; s < zvl::numStems; ++s)
        EXPECT_EQ (identical (before[(size_t) s], after[(size_t) s]), s != 1) << s;
    EXPECT_TRUE (processor->stemsReady.load());
    EXPECT_TRUE (processor->hasNotes[1].load());
}

TEST_F (CloudJob, ARegenerationThatBringsNoAudioOrTargetsALockedStemKeepsTheStem)
{
    runCompose();

    const juce::String noAudio = "No audio came back for Bass, so it was kept.";
    // Each case has its own locked flag, service setting or scripted rule, final status text, and
    // a flag for whether a compose request is expected.
    struct Case { const char* name; bool lock; juce::var config; juce::var rule; juce::String message; bool sends; };
    const Case cases[] = {
        { "locked", true, {}, {}, "Bass is locked, so it was kept. Unlock it to regenerate.", false },
        { "composeRefused", false, {}, object ({ { "path", "/api/compose" }, { "status", 503 }, { "json", object ({ { "error", "Model overloaded." } }) } }),
          "Model overloaded.", true },
        { "stemsJobError", false, {}, object ({ { "path", "/api/stems/" }, { "json", object ({ { "status", "error" } }) } }), noAudio, true },
        { "silent", false, object ({ { "silentStems", juce::Array<juce::var> { "bass" } } }), {}, noAudio, true },
        // The new instrumental holds every instrument: it does not pass for the missing stem.
        { "noStemInTheResult", false, object ({ { "stems", juce::Array<juce::var>() }, { "silentStems", juce::Array<juce::var>() } }), {},
          noAudio, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = stemCopies();
        const auto composesBefore = service.requestsTo ("POST", "/api/compose").size();
        // The lock is set before the start call because a locked stem is turned down without any
        // request (sends is false).
        processor->stems[1].locked = c.lock;
        if (! c.config.isVoid())
            service.configure (c.config);
        if (! c.rule.isVoid())
            service.addRule (c.rule);

        // startRegenerate returns true even for a locked stem; the refusal shows up as the phase 5
        // step.
        ASSERT_TRUE (processor->startRegenerate (1));
        const auto steps = record ([] {});

        ASSERT_FALSE (steps.empty());
        EXPECT_EQ (steps.back(), (Step { 5, c.message }));
        EXPECT_EQ (processor->regeneratingStem.load(), -1);
        EXPECT_TRUE (identical (before[1], stemCopies()[1]));
        // Compares against the count taken before this case, because cases run one after another
        // in the same fixture.
        EXPECT_EQ (service.requestsTo ("POST", "/api/compose").size() > composesBefore, c.sends);

        processor->stems[1].locked = false;
        // Puts the processor back at phase 4, the phase a finished job ends in, before the next
        // case.
        processor->generationPhase = 4;
    }
}

TEST_F (CloudJob, StemsThatNeverArriveLeaveTheFullMixPlaying)
{
    // The result lists no stems and includes a note, so separation yields nothing while the full
    // mix stays playable.
    service.configure (object ({ { "stems", juce::Array<juce::var>() }, { "stemsNote", "Separation is busy." } }));
    const auto steps = runCompose();

    // The step sequence matches a successful compose; the missing stems show only in the flags
    // below.
    EXPECT_EQ (steps, composeSteps);
    EXPECT_FALSE (processor->stemsReady.load());
    EXPECT_TRUE (processor->degradedStems.load());
    EXPECT_EQ (processor->songLength.load(), songSamples);
    // Two POSTs to /api/stems: the first try plus one retry, after which the job stops trying.
    EXPECT_EQ (service.requestsTo ("POST", "/api/stems").size(), 2);   // tried once more
    const juce::ScopedLock sl (processor->analysisLock);
    EXPECT_EQ (processor->stemsNote, "Separation is busy.");
}

TEST_F (CloudJob, AFailedSeparationLeavesNothingOfThePreviousOne)
{
    runCompose();
    const auto stemsPollsBefore = service.requestsTo ("GET", "/api/stems/").size();

    // Both tries of the second song's separation are refused.
    service.addRule (object ({ { "method", "POST" }, { "path", "/api/stems" }, { "times", 2 }, { "status", 503 }, { "json", object ({}) } }));
    const auto steps = runCompose();
    // Gives any poller left over from the first song time to send a request, so the check at the
    // end can catch it.
    juce::Thread::sleep (300);

    EXPECT_EQ (steps.back(), (Step { 4, "Generation complete." }));
    EXPECT_TRUE (processor->degradedStems.load());
    for (int s = 0; s < zvl::numStems; ++s)
        EXPECT_FALSE (processor->hasNotes[(size_t) s].load()) << s;
    // No poller went after the first song's stems job.
    EXPECT_EQ (service.requestsTo ("GET", "/api/stems/").size(), stemsPollsBefore);
}

TEST_F (CloudJob, LateNotesArriveThroughThePoller)
{
    // The service holds the notes back and sends them only after a few polls, so compose finishes
    // without them.
    service.configure (object ({ { "notes", "late" }, { "lateNotesAfter", 2 } }));
    runCompose();

    for (int s = 0; s < zvl::numStems; ++s)
        EXPECT_FALSE (processor->hasNotes[(size_t) s].load());

    // Waits for stem 1's notes, which only the poller can install.
    ASSERT_TRUE (waitFor ([this] { return processor->hasNotes[1].load(); }));
    waitForPoller();

    // The job id is the last path segment of the most recent stems poll.
    const auto jobId = service.requestsTo ("GET", "/api/stems/").getLast().path.fromLastOccurrenceOf ("/", false, false);
    const auto polls = service.requestsTo ("GET", "/api/stems/" + jobId);
    // At least four polls to that job show the poller kept asking until the late notes came.
    EXPECT_GE (polls.size(), 4);
    EXPECT_EQ (polls.getLast().header ("Authorization"), "Bearer " + token);
    EXPECT_EQ (processor->stemNotesSnapshot (0)->getNumEvents(), 6);
}

TEST_F (CloudJob, ANewSongNeverGetsTheOldSongsLateNotes)
{
    service.configure (object ({ { "notes", "none" } }));
    runCompose();
    // Exactly one stems job exists, so oldJobPath belongs to the first song.
    const auto firstJob = service.requestsTo ("POST", "/api/stems").size();
    ASSERT_EQ (firstJob, 1);
    const auto oldJobPath = service.requestsTo ("GET", "/api/stems/").getLast().path;

    // The first song's notes turn up just after the second song has started.
    service.addRule (object ({ { "method", "GET" }, { "path", oldJobPath }, { "times", -1 }, { "delayMs", 600 },
                               { "json", object ({ { "status", "done" },
                                                   { "notes", object ({ { "bass", juce::Array<juce::var> { juce::Array<juce::var> { 0.0, 0.5, 41, 100 } } } }) } }) } }));

    record ([this] { processor->startCompose(); });
    // Sleeps past the 600 ms delay so that the old job's late answer has surely arrived before the
    // checks.
    juce::Thread::sleep (1000);

    for (int s = 0; s < zvl::numStems; ++s)
        EXPECT_FALSE (processor->hasNotes[(size_t) s].load()) << s;
}

//==================================================================================================
struct CancelCase
{
    const char* name;
    // Mode 1 regenerates stem 2 of a song composed first.
    int mode;                  // 0 compose, 1 regenerate
    // The request matching this method and path is held open so that the cancel lands during that
    // step.
    const char* hangMethod;
    const char* hangPath;
};

// gtest uses this to print a case by its name instead of its raw bytes.
void PrintTo (const CancelCase& c, std::ostream* out) { *out << c.name; }

class CancelDuringStep : public CloudJob, public ::testing::WithParamInterface<CancelCase> {};

TEST_P (CancelDuringStep, EndsTheJobAtOnceAndInstallsNothing)
{
    const auto c = GetParam();
    // A regenerate needs an installed song, so one is composed first.
    if (c.mode == 1)
        runCompose();

    const auto before = stemCopies();
    const auto mixBefore = fullMixLength();
    // The matched request hangs for 30 s, far longer than the 3 s wait below.
    service.addRule (object ({ { "method", c.hangMethod }, { "path", c.hangPath }, { "action", "hang" }, { "hangSeconds", 30 } }));
    // Counted first so the wait below sees a new request, not one left from the compose.
    const auto seenBefore = service.requestsTo (c.hangMethod, c.hangPath).size();

    ASSERT_TRUE (c.mode == 0 ? processor->startCompose() : processor->startRegenerate (2));
    // Waits until the hanging request has actually been sent, so the cancel hits that step.
    ASSERT_TRUE (waitFor ([&] { return service.requestsTo (c.hangMethod, c.hangPath).size() > seenBefore; }));

    processor->cancelGeneration();
    // Phase 0 and the cancel text are set immediately, before the worker has stopped.
    EXPECT_EQ (processor->generationPhase.load(), 0);
    EXPECT_EQ (processor->getStatusText(), "Generation cancelled.");

    // The hanging request is abandoned: the worker ends well before the service would answer.
    EXPECT_TRUE (waitFor ([this] { return ! processor->backend->isJobRunning(); }, 3000));
    EXPECT_EQ (processor->generationPhase.load(), 0);
    // The state is checked again after the worker ends, so the ending thread does not overwrite
    // the cancel.
    EXPECT_EQ (processor->getStatusText(), "Generation cancelled.");
    EXPECT_FALSE (processor->hasTrack.load());
    EXPECT_EQ (fullMixLength(), mixBefore);
    const auto after = stemCopies();
    for (int s = 0; s < zvl::numStems; ++s)
        EXPECT_TRUE (identical (before[(size_t) s], after[(size_t) s])) << s;
}

// The lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P (Steps, CancelDuringStep, ::testing::Values (
    CancelCase { "upload", 0, "POST", "/api/compose" },
    CancelCase { "composing", 0, "GET", "/api/result/" },
    CancelCase { "download", 0, "GET", "/audio/" },
    CancelCase { "regenerateUpload", 1, "POST", "/api/compose" },
    CancelCase { "regenerateSeparation", 1, "GET", "/api/stems/" },
    CancelCase { "regenerateDownload", 1, "GET", "/audio/" }),
    [] (const auto& tested) { return std::string (tested.param.name); });

//==================================================================================================
struct FailureCase
{
    const char* name;
    juce::var rule;
    juce::String message;
    bool endsAtADeadline = false;   // the rule holds the answer back for good: a deadline ends the job
};

void PrintTo (const FailureCase& c, std::ostream* out) { *out << c.name; }

class ComposeFailure : public CloudJob, public ::testing::WithParamInterface<FailureCase> {};

TEST_P (ComposeFailure, EndsInPhaseFiveWithItsMessageAndInstallsNothing)
{
    // Bound by reference, since GetParam returns a reference to a parameter that outlives the
    // test.
    const auto& c = GetParam();
    if (c.endsAtADeadline)
        shortenDeadlines();
    service.addRule (c.rule);

    const auto steps = runCompose();
    ASSERT_FALSE (steps.empty());
    EXPECT_EQ (steps.back(), (Step { 5, c.message }));
    EXPECT_FALSE (processor->hasTrack.load());
    // A failed first compose leaves a full mix of length 0.
    EXPECT_EQ (fullMixLength(), 0);
    // No separation is requested when the compose step fails.
    EXPECT_TRUE (service.requestsTo ("POST", "/api/stems").isEmpty());
}

const juce::String unreachable = "Couldn't reach the backend. Is the proxy running?";
const juce::String downloadFailed = "Couldn't download the instrumental. Please try again.";
const juce::String unusable = "VESK sent a reply that couldn't be used. Please try again.";
const juce::String tooSlow = "VESK didn't answer in time. Please try again.";
// The 401 cases end with this text, whatever error text the service sent.
const juce::String signInAgain = "Your sign-in has ended. Please sign in again.";
// Longer than any test runs: the request is never answered.
constexpr int heldForGood = 600;

// Error text the service sends is shown when it is non-empty, otherwise a fixed message. A status
// of "Done" with a capital D never counts as finished, so that job runs into its deadline. A job
// id containing path segments, a 6 MiB body and truncated JSON all count as unusable replies. A
// file URL for audio ends as a failed download.
INSTANTIATE_TEST_SUITE_P (Replies, ComposeFailure, ::testing::Values (
    FailureCase { "refusedWithText", object ({ { "path", "/api/compose" }, { "status", 402 }, { "json", object ({ { "error", "Out of credits." } }) } }), "Out of credits." },
    FailureCase { "refusedWithoutText", object ({ { "path", "/api/compose" }, { "status", 500 }, { "json", object ({}) } }), unusable },
    FailureCase { "refusedWithEmptyText", object ({ { "path", "/api/compose" }, { "json", object ({ { "error", "" } }) } }), unusable },
    FailureCase { "malformedJson", object ({ { "path", "/api/compose" }, { "raw", "{\"jobId\": \"job-1\"" } }), unusable },
    FailureCase { "droppedConnection", object ({ { "path", "/api/compose" }, { "action", "drop" } }), unreachable },
    FailureCase { "hugeBody", object ({ { "path", "/api/compose" }, { "action", "huge" }, { "bytes", 6 * 1024 * 1024 } }), unusable },
    FailureCase { "submissionTimesOut", object ({ { "path", "/api/compose" }, { "action", "hang" }, { "hangSeconds", heldForGood } }), tooSlow, true },
    FailureCase { "unsafeJobId", object ({ { "path", "/api/compose" }, { "json", object ({ { "jobId", "../auth/me" } }) } }), unusable },
    FailureCase { "submissionUnauthorised", object ({ { "path", "/api/compose" }, { "status", 401 }, { "json", object ({ { "error", "Please sign in." } }) } }), signInAgain },
    FailureCase { "pollUnauthorised", object ({ { "path", "/api/result/" }, { "times", -1 }, { "status", 401 }, { "json", object ({ { "error", "Please sign in." } }) } }), signInAgain },
    FailureCase { "jobError", object ({ { "path", "/api/result/" }, { "json", object ({ { "status", "error" } }) } }), "Generation failed." },
    FailureCase { "jobErrorWithText", object ({ { "path", "/api/result/" }, { "json", object ({ { "status", "error" }, { "error", "Model overloaded." } }) } }), "Model overloaded." },
    FailureCase { "jobErrorWithEmptyText", object ({ { "path", "/api/result/" }, { "json", object ({ { "status", "error" }, { "error", "" } }) } }), "Generation failed." },
    FailureCase { "neverDone", object ({ { "path", "/api/result/" }, { "times", -1 }, { "json", object ({ { "status", "Done" } }) } }), "Generation timed out.", true },
    FailureCase { "pollsHang", object ({ { "path", "/api/result/" }, { "times", -1 }, { "action", "hang" }, { "hangSeconds", heldForGood } }), "Generation timed out.", true },
    FailureCase { "noAudioUrl", object ({ { "path", "/api/result/" }, { "times", -1 }, { "json", object ({ { "status", "done" }, { "songId", "s-1" } }) } }), "Compose finished but returned no audio." },
    FailureCase { "fileAudioUrl", object ({ { "path", "/api/result/" }, { "times", -1 }, { "json", object ({ { "status", "done" }, { "audioUrl", "file:///etc/hostname" } }) } }), downloadFailed },
    FailureCase { "audioNotFound", object ({ { "path", "/audio/" }, { "status", 404 }, { "json", object ({ { "error", "gone" } }) } }), downloadFailed },
    FailureCase { "audioNotAudio", object ({ { "path", "/audio/" }, { "raw", "RIFF but not really" }, { "contentType", "audio/wav" } }), downloadFailed },
    // A header claiming more than the bytes hold is read to their end; one claiming more channels
    // than a stem takes is refused before anything is sized for it.
    FailureCase { "audioClaimsTooMuch", object ({ { "path", "/audio/" }, { "action", "wavHeader" }, { "channels", 9 } }), downloadFailed },
    FailureCase { "audioDropped", object ({ { "path", "/audio/" }, { "action", "drop" } }), downloadFailed }),
    [] (const auto& tested) { return std::string (tested.param.name); });

TEST_F (CloudJob, ASignOutWhileTheServiceComposesEndsTheJobAtOnce)
{
    // The result stays pending for far longer than the job's poll deadline.
    service.configure (object ({ { "resultPending", 100000 } }));
    // The lambda starts the compose, waits for the first result poll and signs out while the job
    // is still polling.
    const auto steps = record ([this]
    {
        ASSERT_TRUE (processor->startCompose());
        ASSERT_TRUE (waitFor ([this] { return service.requestsTo ("GET", "/api/result/").size() >= 1; }));
        processor->signOut();
    });

    ASSERT_FALSE (steps.empty());
    // The sign-out ends the job at phase 5 with the sign-in text, not with a timeout.
    EXPECT_EQ (steps.back(), (Step { 5, signInAgain }));
    EXPECT_FALSE (processor->hasTrack.load());
    EXPECT_EQ (fullMixLength(), 0);
    // Every poll after the sign-out went out without a token; the first refusal ended the job.
    const auto polls = service.requestsTo ("GET", "/api/result/");
    int withoutToken = 0;
    for (const auto& poll : polls)
        withoutToken += poll.hasHeader ("Authorization") ? 0 : 1;
    // Exactly one poll went out without a token, so the first refusal after sign-out stopped the
    // polling.
    EXPECT_EQ (withoutToken, 1);
}

TEST_F (CloudJob, ASeparationRefusedAsUnauthorisedEndsTheJobWithoutStems)
{
    // times -1 refuses every stems POST with 401.
    service.addRule (object ({ { "method", "POST" }, { "path", "/api/stems" }, { "times", -1 }, { "status", 401 },
                               { "json", object ({ { "error", "Please sign in." } }) } }));
    const auto steps = runCompose();
    ASSERT_FALSE (steps.empty());
    EXPECT_EQ (steps.back(), (Step { 5, signInAgain }));
    EXPECT_FALSE (processor->stemsReady.load());
    // Unlike the empty-stems case, a 401 is not retried.
    EXPECT_EQ (service.requestsTo ("POST", "/api/stems").size(), 1) << "refused once, not tried again";
    for (int s = 0; s < zvl::numStems; ++s)
        EXPECT_EQ (stemCopies()[(size_t) s].getNumSamples(), 0) << s;
}

TEST_F (CloudJob, ComposeWithoutASavedSignInSendsNothing)
{
    // Deletes the saved session, so there is no token to send.
    zvl::VeskSession::remove();
    const auto steps = runCompose();
    ASSERT_FALSE (steps.empty());
    EXPECT_EQ (steps.back(), (Step { 5, "Please sign in to VESK." }));
    // The job fails before it sends any request to the service.
    EXPECT_TRUE (service.requests().isEmpty());
}

TEST_F (CloudJob, AnAcousticGuitarAloneBecomesTheGuitarStem)
{
    // The separation returns only drums and an acoustic guitar.
    service.configure (object ({ { "stems", juce::Array<juce::var> { "drums", "guitar_acoustic" } } }));
    // A bpm of 0 causes the bpm key to be left out of the stems request, as checked at the end.
    processor->spec.bpm = 0;
    runCompose();

    EXPECT_TRUE (processor->stemsReady.load());
    for (int s = 0; s < zvl::numStems; ++s)
        EXPECT_EQ (processor->stems[(size_t) s].hasAudio.load(), s == 0 || s == 3) << s;
    {
        const juce::SpinLock::ScopedLockType sl (processor->audioLock);
        // The guitar stem has the single channel it was delivered with.
        EXPECT_EQ (processor->stems[3].audio.getNumChannels(), 1);
    }
    EXPECT_FALSE (service.requestsTo ("POST", "/api/stems")[0].json().hasProperty ("bpm"));
}

TEST_F (CloudJob, AStemUrlOutsideTheAllowedSchemesIsNotFetched)
{
    // The scripted stems answer gives drums a file URL and bass an HTTP URL on the service.
    service.addRule (object ({ { "path", "/api/stems/" }, { "skip", 1 }, { "json", object ({
        { "status", "done" },
        { "stems", object ({ { "drums", "file:///etc/hostname" }, { "bass", service.baseUrl() + "/audio/song-3/bass.wav" } }) } }) } }));

    runCompose();
    // stemsReady stays true, and only the fetchable bass gets audio.
    EXPECT_TRUE (processor->stemsReady.load());
    EXPECT_FALSE (processor->stems[0].hasAudio.load());
    EXPECT_TRUE (processor->stems[1].hasAudio.load());
}

TEST_F (CloudJob, AFailedRemixOrComposeShowsTheSongThatWasThereBefore)
{
    runCompose();
    ASSERT_TRUE (processor->hasTrack.load());
    ASSERT_TRUE (processor->stemsReady.load());
    const int mixBefore = fullMixLength();

    // Both endpoints refuse every request with 402 and the same error text.
    const auto outOfCredits = object ({ { "error", "Out of credits." } });
    service.addRule (object ({ { "path", "/api/remix" }, { "times", -1 }, { "status", 402 }, { "json", outOfCredits } }));
    service.addRule (object ({ { "path", "/api/compose" }, { "times", -1 }, { "status", 402 }, { "json", outOfCredits } }));

    const std::vector<std::pair<const char*, std::function<void()>>> starts {
        { "remix", [this] { processor->startRemix ("darker"); } },
        { "compose", [this] { processor->startCompose(); } },
    };
    // Each start runs against the same installed song, which must survive both failures.
    for (const auto& [name, start] : starts)
    {
        SCOPED_TRACE (name);
        const auto steps = record (start);
        ASSERT_FALSE (steps.empty());
        EXPECT_EQ (steps.back(), (Step { 5, "Out of credits." }));
        EXPECT_TRUE (processor->hasTrack.load());
        EXPECT_TRUE (processor->stemsReady.load());
        // The earlier full mix is kept at its length.
        EXPECT_EQ (fullMixLength(), mixBefore);
    }
}
