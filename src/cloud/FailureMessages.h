#pragma once

#include "ServiceRequest.h"

namespace zvl
{
/** What the user is told when a request to the service did not give what it needed. Each says
    what happened: nothing answered, an answer came too late, an answer came but was of no use,
    or the service no longer accepts the sign-in. */
namespace failure
{
    inline constexpr const char* serviceUnreachable = "Couldn't reach VESK. Is the server running?";
    inline constexpr const char* backendUnreachable = "Couldn't reach the backend. Is the proxy running?";
    inline constexpr const char* signInFailed = "Sign-in failed.";
    inline constexpr const char* noAnswerInTime = "VESK didn't answer in time. Please try again.";
    inline constexpr const char* unusableReply = "VESK sent a reply that couldn't be used. Please try again.";
    inline constexpr const char* signInAgain = "Your sign-in has ended. Please sign in again.";
} // namespace failure

inline constexpr int httpOk = 200;
inline constexpr int httpUnauthorized = 401;

/** The service refused the request because the sign-in it carried is no longer valid. */
inline bool isUnauthorised (const RequestOutcome& outcome) { return outcome.status == httpUnauthorized; }

/** The sign-in panel's text for a sign-in or account creation that did not sign in. */
juce::String signInFailureMessage (const RequestOutcome& outcome, const juce::var& reply);

/** The job's text for a submission (compose, remix) whose reply holds no job id it can use. */
juce::String submitFailureMessage (const RequestOutcome& outcome, const juce::var& reply);
} // namespace zvl
