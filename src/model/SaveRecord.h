#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>

namespace zvl
{
/** The record of the temporary files VESK's saves have open, kept in VESK's own settings folder so
    that a save killed part way can be cleaned up after, wherever it was saving. A temporary is
    recorded as soon as it is made and locked, and forgotten once it is renamed into place or
    removed; only what the record names is ever removed after a crash, never a file matched by its
    name. Every VESK running shares the record and takes turns at it. */
juce::File saveRecordFile();

/** Which file a temporary is, so that a file put in its place since is told apart from it: the
    system gives a removed file's inode number to the next file made, often at once, so the moment
    the file was made is part of it where the disk keeps one (0 where it does not). */
struct RecordedFile
{
    dev_t device = 0;
    ino_t inode = 0;
    juce::int64 bornNs = 0;

    bool operator== (const RecordedFile& other) const
    {
        return device == other.device && inode == other.inode && bornNs == other.bornNs;
    }
};

/** The identity of the file open on `fd`, or nothing when the system does not say. */
std::optional<RecordedFile> identityOfOpenFile (int fd);

/** Notes a temporary a save has just made and locked. False when it
    could not be noted (the record cannot be written or another VESK holds it too long): the save
    goes on, and a crash would leave that one temporary where it is rather than risk a user's file. */
bool recordTemporary (const juce::File& temporary, const RecordedFile& identity);

/** Takes a temporary off the record once it has been renamed into place or removed. */
void forgetTemporary (const juce::File& temporary, const RecordedFile& identity);

/** Removes the temporaries the record names that saves killed part way left: only a regular file of
    this user's that is still the very file recorded and that no save holds locked (another VESK
    writing it now). A record that cannot be read removes nothing. Returns how many went. */
int removeLeftOverSaves();

/** The same for the recorded temporaries in `folder` alone, before a save there. */
int removeLeftOverSavesIn (const juce::File& folder);

/** Largest record read: a handful of saves are ever under way at once, each a line of a path. A
    larger file is not ours to trust and makes the clean-up remove nothing. */
inline constexpr juce::int64 maxSaveRecordBytes = 256 * 1024;
} // namespace zvl
