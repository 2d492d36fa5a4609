#include "FailureMessages.h"

namespace zvl
{
namespace
{
    juce::String errorTextOf (const juce::var& reply)
    {
        return reply.getProperty ("error", {}).toString();
    }
} // namespace

juce::String signInFailureMessage (const RequestOutcome& outcome, const juce::var& reply)
{
    const auto error = errorTextOf (reply);
    if (error.isNotEmpty())
        return error;

    if (outcome.status == 0)
        return outcome.timedOut ? failure::noAnswerInTime : failure::serviceUnreachable;

    return failure::signInFailed;
}

juce::String submitFailureMessage (const RequestOutcome& outcome, const juce::var& reply)
{
    // Whatever the reply says beside it, only signing in again helps.
    if (isUnauthorised (outcome))
        return failure::signInAgain;

    const auto error = errorTextOf (reply);
    if (error.isNotEmpty())
        return error;

    if (outcome.timedOut)
        return failure::noAnswerInTime;

    // A status means the service did answer: its reply was what could not be used.
    return outcome.status != 0 ? failure::unusableReply : failure::backendUnreachable;
}
} // namespace zvl
