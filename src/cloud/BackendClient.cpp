#include "BackendClient.h"

#include "ServiceRequest.h"

#include <app/PluginProcessor.h>
#include <engine/HeapRelease.h>

namespace
{
// How long the destructor waits for each thread before it falls back to waiting without limit.
constexpr int pollerStopWaitMs = 4000;
constexpr int workerStopWaitMs = 8000;

/** Asks a thread to exit (which throws its request switch) and waits for it; never kills it. */
bool signalAndWait (juce::Thread& thread, int timeoutMs)
{
    thread.signalThreadShouldExit();
    return thread.waitForThreadToExit (timeoutMs);
}
} // namespace

BackendClient::BackendClient (ZarvelAudioProcessor& p) : juce::Thread ("ZarvelBackend"), owner (p)
{
}

BackendClient::~BackendClient()
{
    shutdown();
}

void BackendClient::shutdown()
{
    stopNotePoll (pollerStopWaitMs);

    if (! stopAndWait (workerStopWaitMs))
        stopAndWait (-1);

    // The worker may have started a new poller just before it saw its exit request.
    stopNotePoll (-1);
}

void BackendClient::stopNotePoll (int timeoutMs)
{
    // The poller is replaced only by the worker, which is either stopped here or stopping; holding
    // the lock while waiting keeps it from being deleted under us.
    const juce::ScopedLock sl (notePollLock);

    if (notePoll != nullptr && ! notePoll->stopAndWait (timeoutMs))
        notePoll->stopAndWait (-1);
}

bool BackendClient::stopAndWait (int timeoutMs)
{
    return signalAndWait (*this, timeoutMs);
}

bool BackendClient::startJob()
{
    if (isThreadRunning())
        return false;

    return startThread (juce::Thread::Priority::normal);
}

bool BackendClient::sleepUnlessExit (int ms)
{
    return zvl::abortableSleep (ms);
}

bool BackendClient::stopJob (int timeoutMs)
{
    signalNotePoll();
    return stopAndWait (timeoutMs);
}

void BackendClient::cancelJob()
{
    signalThreadShouldExit();
    signalNotePoll();

    // An install that read the flags before they were raised finishes before we return.
    const std::lock_guard<std::mutex> barrier (installGate);
}

void BackendClient::signalNotePoll()
{
    {
        const juce::ScopedLock sl (notePollLock);

        if (notePoll != nullptr)
            notePoll->signalThreadShouldExit();
    }

    // A poller that was installing notes when the signal came has finished once we return.
    const std::lock_guard<std::mutex> barrier (installGate);
}

void BackendClient::setProgress (int phase, const juce::String& text)
{
    if (owner.cancelRequested)
        return;

    owner.generationPhase = phase;
    owner.setStatusText (text);
}

void BackendClient::run()
{
    // The downloads, decodes and replaced songs of a job are all freed by the time it ends.
    const zvl::ReturnFreedMemoryOnExit returnFreed;
    const zvl::ThreadExitAbort exitAbort (*this);
    const ZarvelAudioProcessor::SpecScope scope (jobSpec);

    if (jobOverride)
        jobOverride (*this);
    else
        runJob();
}

//==================================================================================================
BackendClient::NotePoll::NotePoll (BackendClient& c, const juce::String& id, int stem)
    : juce::Thread ("ZarvelNotes"), client (c), jobId (id), stemIndex (stem), jobSpec (c.jobSpec)
{
}

BackendClient::NotePoll::~NotePoll()
{
    stopAndWait (-1);
}

bool BackendClient::NotePoll::stopAndWait (int timeoutMs)
{
    return signalAndWait (*this, timeoutMs);
}
