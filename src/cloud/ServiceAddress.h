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

/** The service address the application uses: the environment's loopback address when there is
    one, else the build setting. A value that is not allowed is ignored with one line on standard
    error. Read once per process. */
juce::String configuredServiceUrl();
} // namespace zvl
