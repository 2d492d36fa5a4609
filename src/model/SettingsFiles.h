#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** The per-user folder "Hallomire/VESK" in the application-data directory, which holds the
    program's small settings files. Not created here. */
juce::File settingsFolder();

/** Replaces a file's whole content atomically: the text goes to a temporary file beside it,
    which is renamed over the target only when every byte was written, so a crash or a full disk
    never leaves half a file. Creates the parent folder when missing. Line feeds in the text are
    written as CR LF, and the text as writableText makes it, so that it always reads back. */
bool replaceFileAtomically (const juce::File& file, const juce::String& text);

/** Writes lines joined by CR LF, with no line end after the last, atomically. */
bool writeSettingsLines (const juce::File& file, const juce::StringArray& lines);

/** Writes every byte to an open file descriptor, going on after short writes and interrupted
    calls; false on any other failure. For writers that need their own open flags and modes. */
bool writeAllToDescriptor (int fd, const void* data, size_t size);

/** Largest lines file the program reads; a bigger one is set aside (see readSettingsText). */
inline constexpr juce::int64 maxSettingsLinesBytes = 4 * 1024 * 1024;

/** Reads a text file as lines, accepting CR LF, LF and CR; a missing file gives no lines. Lines
    that are not valid UTF-8 are dropped; a file over maxSettingsLinesBytes is set aside and gives
    no lines. */
juce::StringArray readSettingsLines (const juce::File& file);
} // namespace zvl
