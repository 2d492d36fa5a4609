#pragma once

#include "SafeSave.h"

#include <juce_core/juce_core.h>

namespace zvl
{
/** The per-user folder "Hallomire/VESK" in the application-data directory, which holds the
    program's small settings files. Not created here. */
juce::File settingsFolder();

/** Replaces a file's whole content through SafeSave: a crash or a full disk never leaves half a
    file, and a failure keeps the old one and says why. Creates the parent folder when missing.
    Line feeds in the text are written as CR LF, and the text as writableText makes it, so that it
    always reads back. */
juce::Result replaceFileAtomically (const juce::File& file, const juce::String& text,
                                    SaveAccess access = SaveAccess::usual);

/** Writes lines joined by CR LF, with no line end after the last, atomically. */
juce::Result writeSettingsLines (const juce::File& file, const juce::StringArray& lines);

/** Largest lines file the program reads; a bigger one is set aside (see readSettingsText). */
inline constexpr juce::int64 maxSettingsLinesBytes = 4 * 1024 * 1024;

/** Reads a text file as lines, accepting CR LF, LF and CR; a missing file gives no lines. Lines
    that are not valid UTF-8 are dropped; a file over maxSettingsLinesBytes is set aside and gives
    no lines. */
juce::StringArray readSettingsLines (const juce::File& file);
} // namespace zvl
