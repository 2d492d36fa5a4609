#include "SignInLine.h"

#include <cloud/FailureMessages.h>

namespace zvl
{
SignInLine signInLineAfter (const SignInLine& before, SignInEvent event)
{
    switch (event)
    {
        case SignInEvent::jobRefused:
            // Without a sign-in the refusal needs no check: there is none left to hold.
            return { before.signedIn ? juce::String (requestRefused) : juce::String (failure::signInAgain), before.signedIn };
        case SignInEvent::checkRefused:
            // The panel that comes back says why; the line changes only where it spoke of the
            // refused request, which the check has now explained.
            return { before.text == requestRefused ? juce::String (failure::signInAgain) : before.text, false };
        case SignInEvent::checkSignedIn:
            return { before.text, true };
        case SignInEvent::menuSignOut:
            // The user's own choice: the line keeps what it said and does not claim the service ended it.
            return { before.text, false };
        case SignInEvent::checkFailed:
            break;
    }
    return before;
}
} // namespace zvl
