#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** The name of the environment variable that may point the application at a service on this
    machine (the stand-in, for tests and for trying the application without the cloud). */
inline constexpr const char* serviceUrlVariable = "VESK_SERVICE_URL";

/** `value` when it is an http or https address whose host is a loopback address (127.0.0.1, ::1
    or localhost), with an optional port and path and nothing else; otherwise empty. Only this
    machine can be named, so the variable cannot send a user's sign-in anywhere else. */
juce::String loopbackServiceUrl (const juce::String& value);

/** The address the application was built with (the build setting VESK_SERVICE_URL). */
juce::String builtServiceUrl();

/** What the environment variable makes of the service address: the address used, and the line
    to print on standard error (empty when there is nothing to say). */
struct ServiceUrlChoice
{
    juce::String url;
    juce::String warning;
};

/** The service address for the environment's value `fromEnvironment` and the address the
    application was built with, `built`. An empty value, or one that names `built` itself (letter
    case of scheme and host and trailing slashes aside), keeps `built` without a word, so that a
    real service's recipe may set both; a loopback address is taken; anything else keeps `built`,
    and the warning says so and which address is used. The token therefore only ever goes to
    `built` or to this machine. */
ServiceUrlChoice chooseServiceUrl (const juce::String& fromEnvironment, const juce::String& built);

/** The service address the application uses (chooseServiceUrl over the environment and the build
    setting), its warning printed on standard error. Read once per process. */
juce::String configuredServiceUrl();
} // namespace zvl
