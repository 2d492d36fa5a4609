#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vesk::test
{
/** The private folder this test process uses as HOME, XDG_CONFIG_HOME and TMPDIR. */
juce::File privateRoot();

/** A fresh, empty folder inside the private root. */
juce::File freshDir (const juce::String& name);

/** Everything in a folder, hidden files included, by name, sorted. */
juce::StringArray namesIn (const juce::File& folder);

/** The source tree, for fixtures and tools checked into the repository. */
juce::File sourceDir();

/** Runs a command (no shell) and returns its exit code, or -1 when it could not start or ran past
    `timeoutMs` and was ended with everything it started; its standard output and error go to
    `output`, up to where it was ended. */
int runCommand (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 60000);

/** The texts of a JSON array, in order; empty for anything else. */
juce::StringArray stringsOf (const juce::var& array);

/** Runs the message loop until `done` returns true or the time runs out; returns `done()`. The
    time is a cap that only ends a hang, so it widens in sanitized builds as runCommand's does. */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000);

/** A cap of `ms` on a wait of the test's own, widened in sanitized builds like the caps above:
    sanitized code at load can take minutes over work a release build does in seconds, and a cap
    exists to end a hang, never to judge a slow run. */
int waitCapMs (int ms);

/** Processor time the calling thread has used, in milliseconds: what a stretch of work on that
    thread costs, whatever else a busy machine runs meanwhile. */
double threadCpuMs();
} // namespace vesk::test
