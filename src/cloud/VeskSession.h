#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** Who is signed in. `signedIn` is true exactly when `token` is not empty. */
struct VeskAccount
{
    bool signedIn = false;
    juce::String token;
    juce::String email;
};

/** The session file "session.json" in the settings folder: the service's bearer token and the
    account's e-mail address between runs. */
struct VeskSession
{
    /** The file's path; creates nothing. */
    static juce::File file();

    /** Reads the file into a fresh record; anything missing or unreadable reads as signed out. A
        file too large or nested too deep to be a session is set aside (see setAsideDamagedFile). */
    static VeskAccount load();

    /** Replaces the file with {"token", "email"} as multi-line JSON with CR LF line ends. The token
        is a secret: the file is created readable by its owner only (0600); folders it has to create
        are its owner's only (0700), while a folder that exists keeps its mode. The file is swapped
        in by rename so that a reader never sees half a file.
        False when the file could not be written. */
    static bool save (const juce::String& token, const juce::String& email);

    /** Deletes the file (sign-out). */
    static bool remove();
};
} // namespace zvl
