/*
 * Sends the client's calls to the service. postJson posts a JSON body with the version header and,
 * when the stored token is usable, a bearer header. pollJob asks a job's result address again and
 * again until the job reports done or error. Both calls go through sendRequest, so the calling
 * thread's abort switch can end them. An unauthorised answer while polling reports that the user
 * must sign in again and asks the thread to exit.
 */
#include "BackendClient.h"
#include "FailureMessages.h"
#include "ServiceRequest.h"
#include "VeskSession.h"

#include <app/PluginProcessor.h>

namespace
{
constexpr const char* generationFailed = "Generation failed.";
constexpr const char* generationTimedOut = "Generation timed out.";

// The session is read on every call, so each poll round sends whatever token is stored at that
// moment; with no usable token the request goes out without Authorization.
juce::StringArray withAuth (juce::StringArray headers)
{
    const auto auth = BackendClient::authHeader();
    if (auth.isNotEmpty())
        headers.add (auth);
    return headers;
}
} // namespace

juce::String BackendClient::authHeader()
{
    const auto token = zvl::VeskSession::load().token;
    // isUsableToken refuses an empty token and any space, control or non-ASCII character, so a
    // token can never add header lines; such a token gives no header at all rather than a
    // malformed one.
    return zvl::isUsableToken (token) ? "Authorization: Bearer " + token : juce::String();
}

juce::var BackendClient::postJson (const juce::String& url, const juce::var& body, zvl::RequestOutcome* outcome)
{
    zvl::HttpRequest request;
    request.url = url;
    request.post = true;
    request.postData = juce::JSON::toString (body);
    request.headers = withAuth ({ "Content-Type: application/json",
                                  juce::String ("X-Plugin-Version: ") + zvl::pluginVersionText });
    request.timeoutMs = zvl::serviceTiming().submitTimeoutMs;
    const auto reply = zvl::sendRequest (request);
    // The outcome is optional but needed by callers, because the parsed reply is void both when no
    // response came (status 0) and when the body is not JSON.
    if (outcome != nullptr)
        *outcome = { reply.status, reply.timedOut };
    return zvl::parseJsonReply (reply);
}

void BackendClient::endUnauthorised()
{
    owner.onBackendError (zvl::failure::signInAgain);
    signalThreadShouldExit();
}

juce::var BackendClient::pollJob (const juce::String& baseUrl, const juce::String& jobId, bool& failed, bool reportErrors)
{
    // Every return except the one for done leaves failed true, so callers need not tell rejection,
    // error, abort and time-out apart.
    failed = true;
    if (! zvl::isSafeJobId (jobId))
    {
        if (reportErrors)
            owner.onBackendError (generationFailed);
        return {};
    }

    const auto timing = zvl::serviceTiming();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timing.jobPollDeadlineMs;

    zvl::HttpRequest request;
    request.url = baseUrl + jobId;
    request.timeoutMs = timing.jsonTimeoutMs;

    for (;;)
    {
        if (exitRequested() || zvl::requestsAborted())
            return {};

        request.headers = withAuth ({});
        const auto sent = zvl::sendRequest (request);
        if (zvl::isUnauthorised ({ sent.status, sent.timedOut }))
        {
            endUnauthorised();
            return {};
        }

        const auto reply = zvl::parseJsonReply (sent);
        // An incomplete or non-JSON reply parses to void and gives an empty status, so it counts
        // as still running and polling goes on until the deadline.
        const auto status = reply.getProperty ("status", {}).toString();

        if (status == "done")
        {
            failed = false;
            return reply;
        }

        if (status == "error")
        {
            if (reportErrors)
            {
                // An empty error text would leave the user with a blank failure.
                const auto message = reply.getProperty ("error", {}).toString();
                owner.onBackendError (message.isNotEmpty() ? message : juce::String (generationFailed));
            }
            return {};
        }

        if (! zvl::abortableSleep (timing.jobPollIntervalMs))
            return {};

        // Wall-clock time, so that slow or hanging requests cannot stretch the limit.
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            if (reportErrors)
                owner.onBackendError (generationTimedOut);
            return {};
        }
    }
}
