/*
 * Runs the service side of a compose, remix or stem regeneration and hands back the decoded
 * instrumental. composeInstrumental sends either a remix request or the brief, checks the reply
 * for a usable job id, then polls that job until it yields a result. It then publishes any new
 * song id, reads swing and energy from the analysis and downloads the audio at the given rate.
 * Every failure returns false, and most also send a user message through owner.onBackendError.
 */
#include "BackendClient.h"
#include "FailureMessages.h"
#include "ServiceRequest.h"
#include "VeskSession.h"

#include <app/PluginProcessor.h>
#include <model/TextParsing.h>

namespace
{
constexpr const char* signInFirst = "Please sign in to VESK.";
constexpr const char* noAudioReturned = "Compose finished but returned no audio.";
constexpr const char* downloadFailed = "Couldn't download the instrumental. Please try again.";

// These are compared against mode below; any value other than these two takes the plain compose
// path.
constexpr int remixMode = 2;
constexpr int regenerateMode = 1;

// The lyrics key is left out entirely when lyrics are empty, rather than sent as an empty string.
juce::var remixBody (const juce::String& songId, const juce::String& prompt, const juce::String& lyrics)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("songId", songId);
    body->setProperty ("prompt", prompt);
    if (lyrics.isNotEmpty())
        body->setProperty ("lyrics", lyrics);
    return juce::var (body);
}
} // namespace

void BackendClient::publishSongId (const juce::String& id)
{
    songId = id;
    // Released after the write: whoever sees the flag set sees a finished id.
    songIdPublished.store (true, std::memory_order_release);
}

bool BackendClient::composeInstrumental (juce::AudioBuffer<float>& instrumental, int& swing, int& energy, double rate)
{
    // This is checked before any request is sent, so a signed-out user is prompted without a
    // request being spent.
    if (zvl::VeskSession::load().token.isEmpty())
    {
        owner.onBackendError (signInFirst);
        return false;
    }

    const auto base = zvl::serviceBaseUrl();
    juce::var reply;
    zvl::RequestOutcome outcome;

    if (mode == remixMode)
    {
        setProgress (1, "Sending your remix direction...");
        reply = postJson (base + zvl::endpoint::remix, remixBody (songId, prompt, lyrics), &outcome);
    }
    else
    {
        setProgress (1, "Uploading blueprint...");
        // Regenerate sends the stem's name; a stemIndex outside 0..numStems-1 sends an empty
        // string instead of reading past stemNames.
        if (mode == regenerateMode)
            if (auto* object = brief.getDynamicObject())
                object->setProperty ("regenerateStem", juce::isPositiveAndBelow (stemIndex, zvl::numStems)
                                                           ? juce::String (zvl::stemNames[(size_t) stemIndex])
                                                           : juce::String());

        reply = postJson (base + zvl::endpoint::compose, brief, &outcome);
    }

    if (exitRequested())
        return false;

    // Account details are applied before the job id is judged, so they are refreshed even when the
    // submission itself fails.
    if (reply.getProperty ("user", {}).isObject())
        owner.applyAccountVar (reply["user"], zvl::VeskSession::load().token);

    const auto jobId = reply.getProperty ("jobId", {}).toString();
    // A 401 fails the submission even if the reply carries a job id.
    if (zvl::isUnauthorised (outcome) || ! zvl::isSafeJobId (jobId))
    {
        owner.onBackendError (zvl::submitFailureMessage (outcome, reply));
        return false;
    }

    setProgress (2, "Composing your song...");
    bool failed = false;
    const auto result = pollJob (base + zvl::endpoint::result, jobId, failed, true);
    if (failed || exitRequested())
        return false;

    audioUrl = result.getProperty ("audioUrl", {}).toString();
    const auto newSongId = result.getProperty ("songId", {}).toString();
    // The id is published before the audio check, so a result with a song id but no audio still
    // records the id.
    if (newSongId.isNotEmpty())
        publishSongId (newSongId);

    if (audioUrl.isEmpty())
    {
        owner.onBackendError (noAudioReturned);
        return false;
    }

    const auto analysis = result.getProperty ("analysis", {});
    // Without an analysis object, swing and energy keep the values the caller passed in.
    if (analysis.isObject())
    {
        // A figure that is not a number in range counts as absent, like a missing one.
        if (! zvl::numberToInt (analysis.getProperty ("swing", 0), swing))
            swing = 0;
        if (! zvl::numberToInt (analysis.getProperty ("energy", 0), energy))
            energy = 0;
    }

    setProgress (2, "Downloading the instrumental...");
    if (downloadAndDecode (audioUrl, instrumental, rate))
        return true;

    // Without a report the job would sit in phase 2 until the user cancels.
    if (! exitRequested())
        owner.onBackendError (downloadFailed);
    return false;
}
