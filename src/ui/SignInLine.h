#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** What the top bar's error line says about the sign-in, and whether the account is signed in. */
struct SignInLine
{
    juce::String text;
    bool signedIn = true;

    bool operator== (const SignInLine& other) const { return text == other.text && signedIn == other.signedIn; }
};

/** What happened to the sign-in, as the editor learns it. */
enum class SignInEvent
{
    jobRefused,    // the service answered a job's request with 401
    checkSignedIn, // the account check that follows was answered 200: the sign-in holds
    checkRefused,  // the account check was answered 401: the service has ended the sign-in
    checkFailed,   // the account check got no answer it could use: nothing is known of the sign-in
    menuSignOut,   // the user signed out from the account menu
};

/** A job refused while the account is still signed in: the service turned the request down, and
    the account check that follows decides whether the sign-in has really ended. */
inline constexpr const char* requestRefused = "VESK refused the request. Please try again.";

/** The line and the account after `event`. The line says that the sign-in has ended only once the
    account check has found it so (or when there is no sign-in left to check); a job's refusal alone
    says only that the request was refused. */
SignInLine signInLineAfter (const SignInLine& before, SignInEvent event);
} // namespace zvl
