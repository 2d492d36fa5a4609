#include "FailureMessages.h"
#include "ServiceRequest.h"
#include "VeskSession.h"

#include <app/PluginProcessor.h>

#include <mutex>

namespace
{
using zvl::httpOk;
using zvl::httpUnauthorized;

constexpr const char* sessionNotSaved = "Couldn't save your sign-in on this computer.";

/** Serialises the account's changes (the record, the session file, the epoch), so that a stale
    worker's check and its write cannot interleave with a sign-out or a newer sign-in. Never held
    across a request. */
std::mutex accountCommitLock;

juce::var httpJson (const juce::String& url, const juce::var* body, const juce::String& token, zvl::RequestOutcome& outcome)
{
    zvl::HttpRequest request;
    request.url = url;
    request.post = body != nullptr;
    if (body != nullptr)
        request.postData = juce::JSON::toString (*body);

    request.headers.add ("Content-Type: application/json");
    if (zvl::isUsableToken (token))
        request.headers.add ("Authorization: Bearer " + token);

    request.timeoutMs = zvl::serviceTiming().jsonTimeoutMs;

    const auto reply = zvl::sendRequest (request);
    outcome = { reply.status, reply.timedOut };
    return zvl::parseJsonReply (reply);
}

/** Saves a signed-in account and installs it; false, with nothing installed, when the session
    file could not be written. Every job request reads its token from that file, so an account
    that is not saved would look signed in while its requests went out without a token. Called
    with accountCommitLock held, once the caller has checked that the epoch did not move on (a
    sign-out or a newer request since the worker started). */
bool commitAccount (ZarvelAudioProcessor& processor, const juce::String& token, const juce::String& email)
{
    if (! zvl::VeskSession::save (token, email))
        return false;

    zvl::VeskAccount record;
    record.token = token;
    record.email = email;
    record.signedIn = token.isNotEmpty();

    const juce::ScopedLock sl (processor.accountLock);
    processor.account = record;
    return true;
}

/** Called with accountCommitLock held. `reason` is what the sign-in panel says when it comes
    back: empty when the user signed out, the reason when the service ended the sign-in, so the
    panel does not ask for a sign-in again without saying why. */
void signOutCommitted (ZarvelAudioProcessor& processor, const juce::String& reason = {})
{
    ++processor.accountEpoch;
    zvl::VeskSession::remove();
    {
        const juce::ScopedLock sl (processor.accountLock);
        processor.account = {};
        processor.authError = reason;
    }
    processor.authState = 1;
}
} // namespace

void ZarvelAudioProcessor::authRequest (const juce::String& url, const juce::String& email, const juce::String& password)
{
    authState = 2;
    {
        const juce::ScopedLock sl (accountLock);
        authError.clear();
    }

    juce::uint32 epoch = 0;
    {
        const std::lock_guard<std::mutex> commit (accountCommitLock);
        epoch = ++accountEpoch;
    }

    shortWorkers.launch ([this, url, email, password, epoch]
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("email", email);
        object->setProperty ("password", password);
        const juce::var body (object);

        zvl::RequestOutcome outcome;
        const auto reply = httpJson (url, &body, {}, outcome);
        const auto token = reply.getProperty ("token", {}).toString();

        const std::lock_guard<std::mutex> commit (accountCommitLock);
        if (accountEpoch != epoch)
            return;

        if (outcome.status == httpOk && zvl::isUsableToken (token))
        {
            // The token is what every later request needs: keep it even when the reply carries
            // no user object, with the address the user signed in with.
            const auto user = reply.getProperty ("user", {});
            const auto userEmail = user.isObject() ? user.getProperty ("email", {}).toString() : email;
            if (commitAccount (*this, token, userEmail))
            {
                authState = 3;
                return;
            }
        }

        // A sign-in the service accepted fails here only when its session could not be saved.
        const auto message = outcome.status == httpOk && zvl::isUsableToken (token) ? juce::String (sessionNotSaved)
                                                                                    : zvl::signInFailureMessage (outcome, reply);

        {
            const juce::ScopedLock sl (accountLock);
            authError = message;
        }
        authState = 1;
    });
}

void ZarvelAudioProcessor::refreshAccount()
{
    const auto token = zvl::VeskSession::load().token;
    if (token.isEmpty())
        return;

    const juce::uint32 epoch = accountEpoch;

    shortWorkers.launch ([this, token, epoch]
    {
        zvl::RequestOutcome outcome;
        const auto reply = httpJson (zvl::serviceBaseUrl() + zvl::endpoint::me, nullptr, token, outcome);

        if (outcome.status == httpUnauthorized)
        {
            const std::lock_guard<std::mutex> commit (accountCommitLock);
            if (accountEpoch == epoch)
                signOutCommitted (*this, zvl::failure::signInAgain);
            return;
        }

        if (outcome.status != httpOk || ! reply.isObject())
            return;

        const auto user = reply.getProperty ("user", {});
        if (! user.isObject())
            return;

        const std::lock_guard<std::mutex> commit (accountCommitLock);
        if (accountEpoch == epoch)
            commitAccount (*this, token, user.getProperty ("email", {}).toString());
    });
}

void ZarvelAudioProcessor::applyAccountVar (const juce::var& user, const juce::String& token)
{
    if (! user.isObject())
        return;

    const std::lock_guard<std::mutex> commit (accountCommitLock);

    const auto saved = token.isNotEmpty() ? token : zvl::VeskSession::load().token;

    // Signed out meanwhile: there is no session left to update.
    if (saved.isEmpty())
        return;

    commitAccount (*this, saved, user.getProperty ("email", {}).toString());
}

void ZarvelAudioProcessor::signOut()
{
    const std::lock_guard<std::mutex> commit (accountCommitLock);
    signOutCommitted (*this);
}
