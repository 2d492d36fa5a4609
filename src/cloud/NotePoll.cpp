#include "AudioDownload.h"
#include "BackendClient.h"
#include "FailureMessages.h"
#include "ServiceRequest.h"

#include <app/PluginProcessor.h>
#include <model/TextParsing.h>

#include <cmath>

namespace
{
constexpr int noteFields = 4;
constexpr int noteOnStatus = 0x90;
constexpr int noteOffStatus = 0x80;

/** A note from the service is kept only with finite times inside the song: nothing before its
    start, nothing past the longest audio the client accepts at all. */
bool noteTimesUsable (double start, double end)
{
    return std::isfinite (start) && std::isfinite (end) && start >= 0.0 && end > start
        && end <= zvl::audioLimits::maxSeconds;
}

bool anyEvents (const std::array<juce::MidiMessageSequence, zvl::numStems>& sequences)
{
    for (const auto& sequence : sequences)
        if (sequence.getNumEvents() > 0)
            return true;
    return false;
}
} // namespace

void BackendClient::parseServerNotes (const juce::var& notesVar,
                                      std::array<juce::MidiMessageSequence, zvl::numStems>& out,
                                      int stem)
{
    for (int k = 0; k < zvl::numStems; ++k)
    {
        auto& sequence = out[(size_t) k];
        sequence.clear();

        if ((stem >= 0 && stem != k) || ! notesVar.isObject())
            continue;

        const auto* list = notesVar.getProperty (zvl::stemKey (k), {}).getArray();
        if (list == nullptr)
            continue;

        for (const auto& note : *list)
        {
            const auto* fields = note.getArray();
            if (fields == nullptr || fields->size() < noteFields)
                continue;

            const double start = (*fields)[0];
            const double end = (*fields)[1];
            int number = 0;
            int velocity = 0;

            if (! zvl::numberToInt ((*fields)[2], number) || ! zvl::numberToInt ((*fields)[3], velocity)
                || ! noteTimesUsable (start, end) || ! juce::isPositiveAndNotGreaterThan (number, 127))
                continue;
            velocity = juce::jlimit (1, 127, velocity);

            sequence.addEvent (juce::MidiMessage (noteOnStatus, number, velocity, start));
            sequence.addEvent (juce::MidiMessage (noteOffStatus, number, 0, end));
        }

        sequence.updateMatchedPairs();
    }
}

void BackendClient::startNotePoll (const juce::String& jobId, int stem)
{
    if (jobId.isEmpty())
        return;

    retireNotePoll();

    const juce::ScopedLock sl (notePollLock);

    // A new job's starter signals the poller before it stops this worker: a poller started
    // after that signal would never be told to stop, and would install an old song's notes.
    if (exitRequested())
        return;

    notePoll = std::make_unique<NotePoll> (*this, jobId, stem);
    notePoll->startThread (juce::Thread::Priority::normal);
}

void BackendClient::installNotesOrPoll (int stem)
{
    if (anyEvents (notes))
        installNotes (notes, thread());
    else
        startNotePoll (stemsJobId, stem);
}

void BackendClient::retireNotePoll()
{
    // Only this worker thread replaces `notePoll`, so the pointer stays valid while we wait; the
    // wait happens outside notePollLock, which the poller's own install path may need.
    signalNotePoll();
    if (notePoll != nullptr)
        notePoll->waitForThreadToExit (-1);

    const juce::ScopedLock sl (notePollLock);
    notePoll.reset();
}

bool BackendClient::installNotes (const std::array<juce::MidiMessageSequence, zvl::numStems>& found,
                                  const juce::Thread& installer)
{
    const std::lock_guard<std::mutex> gate (installGate);

    if (owner.cancelRequested || installer.threadShouldExit())
        return false;

    owner.applyServerStemNotes (found);
    return true;
}

void BackendClient::reportNotesUnauthorised (const juce::Thread& poller)
{
    const std::lock_guard<std::mutex> gate (installGate);

    if (owner.cancelRequested || poller.threadShouldExit())
        return;

    owner.onBackendError (zvl::failure::signInAgain);
}

void BackendClient::NotePoll::run()
{
    const zvl::ThreadExitAbort exitAbort (*this);
    const ZarvelAudioProcessor::SpecScope scope (jobSpec);

    if (! zvl::isSafeJobId (jobId))
        return;

    const auto timing = zvl::serviceTiming();
    zvl::HttpRequest request;
    request.url = zvl::serviceBaseUrl() + zvl::endpoint::stemsResult + jobId;
    request.timeoutMs = timing.jsonTimeoutMs;

    for (int attempt = 0; attempt < timing.notePollMaxRequests; ++attempt)
    {
        if (threadShouldExit())
            return;

        const auto auth = authHeader();
        request.headers = auth.isNotEmpty() ? juce::StringArray { auth } : juce::StringArray();

        const auto sent = zvl::sendRequest (request);
        if (zvl::isUnauthorised ({ sent.status, sent.timedOut }))
        {
            // Asking on would only be refused again, without the user knowing why.
            client.reportNotesUnauthorised (*this);
            return;
        }

        const auto reply = zvl::parseJsonReply (sent);
        if (reply.isObject())
        {
            if (reply.getProperty ("status", {}).toString() == "error")
                return;

            std::array<juce::MidiMessageSequence, zvl::numStems> found;
            parseServerNotes (reply.getProperty ("notes", {}), found, stemIndex);

            if (anyEvents (found))
            {
                client.installNotes (found, *this);
                return;
            }
        }

        if (! zvl::abortableSleep (timing.notePollIntervalMs))
            return;
    }
}
