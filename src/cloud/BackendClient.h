#pragma once

#include "ServiceRequest.h"

#include <engine/SharedAudio.h>
#include <engine/StemState.h>
#include <model/BuildSpec.h>
#include <model/ProducerAnalysis.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ZarvelAudioProcessor;

/** The one background worker, thread "ZarvelBackend": runs one job at a time (compose, regenerate
    one stem, remix) and publishes progress and failures only through the processor's
    `generationPhase` and `statusText`.

    Protocol (the processor's starters and cancel follow it; nothing else starts or stops the
    thread): a starter writes the job fields only while the thread is stopped, then calls `startJob`.
    Stopping (`stopJob`, `cancelJob`, destruction) signals the thread's exit. `run` ties that signal
    to the request switch of the job (zvl::ThreadExitAbort), so the job's sleeps wake and its HTTP
    reads are cancelled at once: the job ends promptly and the thread is never killed. Threads the
    job starts take the switch over with zvl::AbortScope (zvl::AbortScope::current() on the worker). */
class BackendClient : private juce::Thread
{
public:
    explicit BackendClient (ZarvelAudioProcessor& owner);
    ~BackendClient() override;

    class NotePoll;

    //==============================================================================================
    // Job fields. Starters write mode, brief, prompt, lyrics, stemIndex and the job copies while
    // the thread is stopped; the thread only reads them. The others keep the latest job's values.
    ZarvelAudioProcessor& owner;
    int mode = 0;                      // 0 compose, 1 regenerate one stem, 2 remix
    juce::var brief;
    juce::String audioUrl;
    juce::String songId;               // the worker's own; other threads ask hasSongToRemix()
    juce::String prompt;
    juce::String lyrics;
    juce::String stemsJobId;
    int stemIndex = -1;
    std::array<juce::MidiMessageSequence, zvl::numStems> notes;
    /** Replaced only under `notePollLock` (stop the old poller before taking the lock to swap),
        because the message thread signals it while the worker may be replacing it. */
    std::unique_ptr<NotePoll> notePoll;
    juce::CriticalSection notePollLock;

    /** The blueprint as it stood when the job started. The job reads this, never the live `spec`
        (the message thread keeps editing that); `run` makes it what `specForThisThread` returns. */
    zvl::BuildSpec jobSpec;
    /** The analysis of `jobSpec`, derived on the message thread at the start (it reads the genre
        list, which the message thread edits); the job adds the service's swing and energy. */
    zvl::ProducerAnalysis jobAnalysis;

    /** Whether a song was showing, and with its stems, when this compose or remix started: a job
        that fails before its instrumental arrives gives that song back. */
    bool hadTrackBefore = false;
    bool hadStemsBefore = false;

    /** How long a new start waits for the previous job to end before it refuses (tests shorten it). */
    int startStopWaitMs = 5000;

    //==============================================================================================
    // Thread control, message thread only.
    /** Starts the thread on the job fields; false when the previous run has not ended. */
    bool startJob();
    /** Stops the running job and the note poller's exit signal; waits up to `timeoutMs`. True when
        the worker thread has ended. */
    bool stopJob (int timeoutMs);
    /** Cancel: signals the worker and the poller to exit and aborts their blocking work; no wait. */
    void cancelJob();
    /** Signals the note poller, when one exists, to exit. */
    void signalNotePoll();
    bool isJobRunning() const { return isThreadRunning(); }

    /** Whether a song the service can remix exists. Any thread: it reads a flag the worker sets
        after it wrote `songId`, never the string the worker may be writing. */
    bool hasSongToRemix() const noexcept { return songIdPublished.load (std::memory_order_acquire); }
    /** Worker: stores the service's id of the song just made and then publishes that one exists. */
    void publishSongId (const juce::String& id);

    /** Stops the note poller (up to 4000 ms) and then the worker (up to 8000 ms). Should a wait
        run out, it keeps waiting rather than kill a thread that may hold a lock: every blocking
        step is abortable, so the wait ends. Called by the processor's destructor and by ours. */
    void shutdown();

    //==============================================================================================
    // For the job body (worker thread and the threads it starts).
    /** True once the job was asked to end (a new start, a cancel, destruction). */
    bool exitRequested() const noexcept { return threadShouldExit(); }
    /** Sleeps up to `ms` on the worker thread; false as soon as the job is asked to end. */
    static bool sleepUnlessExit (int ms);
    /** The worker as a framework thread, for code that listens for its exit signal. */
    juce::Thread& thread() noexcept { return *this; }

    /** Publishes a progress step of the running job; nothing while the cancel flag is set. */
    void setProgress (int phase, const juce::String& text);

    /** Replaces the service job for this worker, e.g. with a stand-in that exercises the protocol.
        Set only while the thread is stopped. */
    std::function<void (BackendClient&)> jobOverride;

    //==============================================================================================
    // The job itself (the service request layer, compose and remix, stems, notes).
    /** The body of one job, by `mode`; called by `run` with `jobSpec` in scope. */
    void runJob();
    /** The downloads below convert what they fetch to `rate`, the device's when the job began its
        step; the install brings it to the device's rate as it is then. */
    bool composeInstrumental (juce::AudioBuffer<float>& instrumental, int& swing, int& energy, double rate);
    bool separateStems (const juce::String& url, std::array<juce::AudioBuffer<float>, zvl::numStems>& out, int stem,
                        double rate);
    bool downloadAndDecode (const juce::String& url, juce::AudioBuffer<float>& out, double rate);
    void startNotePoll (const juce::String& jobId, int stem);
    static void parseServerNotes (const juce::var& notesVar,
                                  std::array<juce::MidiMessageSequence, zvl::numStems>& out,
                                  int stem);
    static juce::String authHeader();
    /** POSTs a job; `outcome`, when given, receives how the request ended. */
    static juce::var postJson (const juce::String& url, const juce::var& body, zvl::RequestOutcome* outcome = nullptr);
    juce::var pollJob (const juce::String& baseUrl, const juce::String& jobId, bool& failed, bool reportErrors);
    /** The service refused a request of this job as unauthorised: polling on or installing
        anything would only spend time under a sign-in that no longer counts, so the job reports
        it and ends at its next exit check. */
    void endUnauthorised();

    /** Held around every install into the processor (audio, flags, notes). Cancel and the poller
        signal pass through it after raising their flags, so once they return no install of the
        stopped work can still land. Never held while waiting. */
    std::mutex installGate;

private:
    std::atomic<bool> songIdPublished { false };

    void run() override;
    bool stopAndWait (int timeoutMs);
    void stopNotePoll (int timeoutMs);

    // The steps of a job.
    void runComposeOrRemix();
    void runRegenerate();
    bool installInstrumental (juce::AudioBuffer<float>&& instrumental, int swing, int energy, double madeAt);
    bool installStems (std::array<juce::AudioBuffer<float>, zvl::numStems>& separated, double madeAt);
    /** With `gate` (on `installGate`) locked: runs `install` under a hold of `kind` once the audio
        is at the device's rate, unless the job ended first (false). Whenever the device changed
        its rate after the audio was converted to `madeAt`, `convert (from, to)` converts it again
        with the gate open, so that a cancel never waits for it. */
    template <typename Convert, typename Install>
    bool installAtDeviceRate (std::unique_lock<std::mutex>& gate, zvl::SharedAudio::HoldKind kind, double madeAt,
                              Convert&& convert, Install&& install);
    /** Separates the new song (tried twice) and installs its stems; false when the job ended first. */
    bool separateAndInstallStems();
    /** A compose or remix that failed before anything was installed: the old song's audio is
        still loaded, so it is shown again rather than lost from view until the next COMPOSE. */
    void keepOldSongAfterFailure();
    /** However a job ends after its instrumental was installed, the song must not stay separating. */
    void endUnfinishedSeparation();
    void installNotesOrPoll (int stem);
    /** Signals the note poller and waits for it to end, then deletes it; worker thread only. */
    void retireNotePoll();
    /** Installs service notes unless the job was cancelled or `installer` was asked to exit. */
    bool installNotes (const std::array<juce::MidiMessageSequence, zvl::numStems>& found, const juce::Thread& installer);
    /** The service refused the note poller's sign-in: tells the user, unless the poller was
        already asked to stop (a new job's phase is not to be overwritten). */
    void reportNotesUnauthorised (const juce::Thread& poller);

    /** Lets the benchmarks load a song exactly as a finished job loads it. */
    friend struct JobInstallAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackendClient)
};

/** Thread "ZarvelNotes": asks the stems job's result for notes until they arrive. Its `run` ties
    its exit signal to its requests with zvl::ThreadExitAbort, as the worker's does. */
class BackendClient::NotePoll : public juce::Thread
{
public:
    NotePoll (BackendClient& client, const juce::String& jobId, int stemIndex);
    ~NotePoll() override;

    /** Signals the exit, wakes a sleep and waits up to `timeoutMs` (-1: no limit); true when ended. */
    bool stopAndWait (int timeoutMs);

    BackendClient& client;
    juce::String jobId;
    int stemIndex = -1;
    /** The job's blueprint copy, for snapping the notes it installs to the key and scale. */
    zvl::BuildSpec jobSpec;

    void run() override;

    JUCE_DECLARE_NON_COPYABLE (NotePoll)
};
