#pragma once

#include "SaveRecord.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace zvl
{
/** Who may read a saved file. */
enum class SaveAccess
{
    usual,     ///< a new file as the user's umask makes it; a replaced file keeps its permissions
    ownerOnly  ///< readable and writable by its owner alone (the session's token)
};

/** The one way VESK replaces a file on disk. The new content goes to a hidden temporary file
    beside the target; every byte is checked as it is written, the file is flushed to the disk,
    and only a complete file is renamed over the target (and the folder flushed after the rename).
    Any failure leaves the old target exactly as it was and removes the temporary file; the result
    says in a few words why ("the disk is full").

    A target that is a symbolic link is saved where the link leads (the temporary beside that file,
    renamed onto it), and the link stays as the user made it; a link that leads nowhere is not saved.
    The temporary is locked while it exists, the rename included, and is on the record of saves under
    way (SaveRecord.h) until it is renamed or removed, so that a save killed part way is cleaned up
    after and nothing else ever is. A save first removes what killed saves left in its folder.

    The framework's own file stream cannot be used for this: its flush drops the write's result,
    so a file cut short on a full disk passed for a complete one. */
class SafeSave
{
public:
    explicit SafeSave (const juce::File& target, SaveAccess access = SaveAccess::usual);
    /** Removes the temporary file unless finish() put it in place. */
    ~SafeSave();

    /** Appends bytes to the new content; false once anything has failed. */
    bool write (const void* data, size_t size);

    /** Puts the new content in place, or says why it could not. Call once. */
    juce::Result finish();

    /** Ok until something failed. */
    const juce::Result& status() const { return result; }

private:
    void fail (int error);

    juce::File target;
    juce::File temporary;
    RecordedFile temporaryIdentity;
    bool recorded = false;
    int fd = -1;
    /** A second descriptor of the temporary, whose lock outlasts the first's close (which some file
        systems use to report a failed write) until the rename is done. */
    int heldLock = -1;
    juce::Result result = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE (SafeSave)
};

/** Replaces `target` with exactly `size` bytes through SafeSave. The folder must exist. */
juce::Result saveFileContent (const juce::File& target, const void* data, size_t size,
                              SaveAccess access = SaveAccess::usual);

/** The failure of a save as the user reads it: "the disk is full", "you can't write there"... */
juce::String saveFailureReason (int error);

/** Writes every byte to an open file descriptor, going on after short writes and interrupted
    calls; false (errno set) on any other failure, a write that makes no progress included. */
bool writeAllToDescriptor (int fd, const void* data, size_t size);

/** The same through the system's own write, whatever a test put in its place (see SaveCalls). */
bool writeAllUnhooked (int fd, const void* data, size_t size);

/** The system calls every save goes through. Tests replace them to play a disk that fills part way
    or fails at one step, or to see the order of the steps; a call left nullptr is the system's
    own. The same calls make the folder's flush after the rename. */
struct SaveCalls
{
    ssize_t (*write) (int fd, const void* data, size_t size) = nullptr;
    int (*fsync) (int fd) = nullptr;
    int (*close) (int fd) = nullptr;
    int (*rename) (const char* from, const char* to) = nullptr;
};
void setSaveCallsForTesting (const SaveCalls& calls);
} // namespace zvl
