/*
 * Runs a stem separation. It submits the audio address with an optional stem and tempo, then polls
 * the job until its result lists download addresses for each stem. Those are fetched and decoded
 * on parallel threads into the caller's buffers at one sample rate. A stem of -1 asks for every
 * stem, and any other index for that one alone. An acoustic guitar track, when present, is mixed
 * into the guitar stem. The call succeeds when at least one stem was decoded.
 */
#include "AudioDownload.h"
#include "BackendClient.h"
#include "FailureMessages.h"
#include "ServiceRequest.h"

#include <app/PluginProcessor.h>
#include <model/TextParsing.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
constexpr int guitarStem = 3;
constexpr const char* acousticGuitarKey = "guitar_acoustic";

juce::var stemsRequest (const juce::String& audioUrl, int stemIndex, const juce::var& brief)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("audioUrl", audioUrl);

    // An index at or past numStems sends an empty stem key; a negative index sends none.
    if (stemIndex >= 0)
        body->setProperty ("stem", stemIndex < zvl::numStems ? zvl::stemKey (stemIndex) : juce::String());

    int bpm = 0;
    // A bpm that is missing, not a number or below 1 is left out; for example 0 or -5 sends no
    // bpm.
    if (! zvl::numberToInt (brief.getProperty ("bpm", 0), bpm))
        bpm = 0;
    if (bpm >= 1)
        body->setProperty ("bpm", bpm);

    return juce::var (body);
}
} // namespace

bool BackendClient::separateStems (const juce::String& url, std::array<juce::AudioBuffer<float>, zvl::numStems>& out, int stem,
                                   double rate)
{
    // What an earlier separation left must not be mistaken for this one's result.
    stemsJobId.clear();
    for (auto& sequence : notes)
        sequence.clear();

    const auto base = zvl::serviceBaseUrl();
    zvl::RequestOutcome outcome;
    const auto reply = postJson (base + zvl::endpoint::stems, stemsRequest (url, stem, brief), &outcome);
    if (exitRequested())
        return false;

    if (zvl::isUnauthorised (outcome))
    {
        endUnauthorised();
        return false;
    }

    const auto jobId = reply.getProperty ("jobId", {}).toString();
    if (! zvl::isSafeJobId (jobId))
        return false;

    stemsJobId = jobId;

    bool failed = false;
    // With reportErrors false nothing is shown to the user here, so a failed separation only
    // returns false.
    const auto result = pollJob (base + zvl::endpoint::stemsResult, jobId, failed, false);
    if (failed || exitRequested())
        return false;

    {
        const juce::ScopedLock sl (owner.analysisLock);
        owner.stemsNote = result.getProperty ("stemsNote", {}).toString();
    }

    const auto stemUrls = result.getProperty ("stems", {});
    if (! stemUrls.isObject())
        return false;

    parseServerNotes (result.getProperty ("notes", {}), notes, stem);

    // Each download writes only its own buffer; they share the count and the abort switch.
    std::atomic<int> decoded { 0 };
    juce::AudioBuffer<float> acoustic;
    std::vector<std::thread> downloads;
    // The current switch is thread_local, so new threads start without one; each download installs
    // the caller's switch so that aborting the job also cancels its downloads.
    auto* abort = zvl::AbortScope::current();

    // Every download converts to the one rate, even when the device changes meanwhile: the acoustic
    // guitar is added into the guitar, and the install converts them all together if need be.
    const auto download = [this, abort, rate] (juce::String stemUrl, juce::AudioBuffer<float>& target, std::atomic<int>* count)
    {
        return std::thread ([this, abort, rate, stemUrl, &target, count]
        {
            std::unique_ptr<zvl::AbortScope> scope;
            if (abort != nullptr)
                scope = std::make_unique<zvl::AbortScope> (*abort);

            if (downloadAndDecode (stemUrl, target, rate) && count != nullptr)
                ++*count;
        });
    };

    for (int k = 0; k < zvl::numStems; ++k)
    {
        if (stem >= 0 && stem != k)
            continue;

        const auto stemUrl = stemUrls.getProperty (zvl::stemKey (k), {}).toString();
        if (stemUrl.isNotEmpty())
            downloads.push_back (download (stemUrl, out[(size_t) k], &decoded));
    }

    if (stem == -1 || stem == guitarStem)
    {
        const auto acousticUrl = stemUrls.getProperty (acousticGuitarKey, {}).toString();
        if (acousticUrl.isNotEmpty())
            downloads.push_back (download (acousticUrl, acoustic, nullptr));
    }

    // Every thread must end before acoustic is read and before out, acoustic and the counter,
    // which the threads hold by reference, go out of scope.
    for (auto& thread : downloads)
        thread.join();

    if (acoustic.getNumSamples() > 0)
    {
        auto& guitar = out[(size_t) guitarStem];
        // A guitar stem with no audio of its own becomes a stem through the acoustic track alone.
        // For example, if the guitar URL is missing and the acoustic track decodes, decoded goes
        // from 0 to 1 and the call succeeds.
        if (guitar.getNumSamples() == 0)
            ++decoded;
        zvl::addStemInto (guitar, acoustic);
    }

    return decoded > 0;
}

bool BackendClient::downloadAndDecode (const juce::String& url, juce::AudioBuffer<float>& out, double rate)
{
    if (! zvl::isFetchableUrl (url))
        return false;

    zvl::HttpRequest request;
    request.url = url;
    request.timeoutMs = zvl::serviceTiming().downloadTimeoutMs;
    request.maxBytes = zvl::audioLimits::maxBytes;

    const auto reply = zvl::sendRequest (request);
    if (! reply.complete || reply.body.isEmpty() || exitRequested() || zvl::requestsAborted())
        return false;

    juce::AudioBuffer<float> decoded;
    double fileRate = 0.0;
    if (! zvl::decodeAudioBytes (reply.body.getData(), reply.body.getSize(), decoded, fileRate))
        return false;

    ZarvelAudioProcessor::resampleInPlace (decoded, fileRate, rate);
    // out is assigned only on success, so a failed download leaves the caller's buffer as it was.
    out = std::move (decoded);
    return true;
}
