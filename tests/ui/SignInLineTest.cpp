// The top bar's line about the sign-in, decided from what happened to it, called directly.
#include <ui/SignInLine.h>

#include <gtest/gtest.h>

#include <vector>

using zvl::SignInEvent;
using zvl::SignInLine;

TEST (SignInLine, SaysTheSignInHasEndedOnlyOnceItHas)
{
    const juce::String ended = "Your sign-in has ended. Please sign in again.";
    const juce::String refused = "VESK refused the request. Please try again.";
    // Each case starts from a line and a signed-in flag, applies its events in order, and gives
    // the line and flag expected after them.
    const struct
    {
        const char* name;
        SignInLine before;
        std::vector<SignInEvent> events;
        SignInLine after;
    } cases[] = {
        { "a job refused, the check finds the sign-in good", { "", true }, { SignInEvent::jobRefused, SignInEvent::checkSignedIn }, { refused, true } },
        { "a job refused, the check is refused too", { "", true }, { SignInEvent::jobRefused, SignInEvent::checkRefused }, { ended, false } },
        { "a job refused, the check fails on the network", { "", true }, { SignInEvent::jobRefused, SignInEvent::checkFailed }, { refused, true } },
        { "a job refused, no check answered yet", { "", true }, { SignInEvent::jobRefused }, { refused, true } },
        { "a menu sign-out", { "", true }, { SignInEvent::menuSignOut }, { "", false } },
        { "a menu sign-out after a job refused", { "", true }, { SignInEvent::jobRefused, SignInEvent::menuSignOut }, { refused, false } },
        { "a menu sign-out keeps another job's error", { "Model overloaded.", true }, { SignInEvent::menuSignOut }, { "Model overloaded.", false } },
        { "a job refused after the user signed out", { "", false }, { SignInEvent::jobRefused }, { ended, false } },
        { "a check refused with no job before it", { "", true }, { SignInEvent::checkRefused }, { "", false } },
        { "a check refused keeps another job's error", { "Model overloaded.", true }, { SignInEvent::checkRefused }, { "Model overloaded.", false } },
    };
    // For the second case, jobRefused turns { "", true } into { refused, true }, as the fourth
    // case shows, and checkRefused then turns that into { ended, false }.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto line = c.before;
        for (const auto event : c.events)
            line = zvl::signInLineAfter (line, event);
        // Text and flag are compared separately, so a failure names which one differs under the
        // case's trace.
        EXPECT_EQ (line.text, c.after.text);
        EXPECT_EQ (line.signedIn, c.after.signedIn);
    }
}
