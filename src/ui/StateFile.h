#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** What reading a state file the user chose came to. */
enum class StateFileRead
{
    read,        ///< the bytes are a state the processor restores
    missing,     ///< nothing there any more
    folder,      ///< a folder, not a file
    unreadable,  ///< the user may not read it
    notRegular,  ///< a FIFO, a socket or a device, or a link to one: refused without reading a byte
    tooLarge,    ///< past maxSavedStateBytes: refused without reading a byte
    failed,      ///< the read failed part way
    damaged,     ///< cut short, garbled, empty or not a value tree at all
    pastBounds,  ///< a value tree holding more than any state does (see stateBounds)
    foreign,     ///< a value tree, but another program's
    noBlueprint  ///< a state without the song blueprint
};

struct StateFileContent
{
    StateFileRead outcome = StateFileRead::missing;
    /** The state, when the outcome is `read`; empty otherwise. */
    juce::MemoryBlock bytes;
};

/** Reads a state file through the one reader of outside files, and checks that its bytes are
    VESK's state within the bounds of one (checkStateStream), so that a refused file is told apart
    from a loaded one and the framework's reader is given nothing it would take long over. A FIFO or a device is refused at once and unread, but a regular file
    on a slow or hung disk takes as long as the disk does: call it off the message thread. */
StateFileContent readStateFile (const juce::File& file);

/** Why a state file was not loaded, for any outcome but `read`. */
juce::String stateNotLoadedText (const juce::File& file, StateFileRead outcome);

/** Replaces `file` with the processor's `state` through the one writer. A state past
    maxSavedStateBytes, which loading would refuse, is not written. On failure the file there stays
    as it was and the result says why. */
juce::Result writeStateFile (const juce::File& file, const juce::MemoryBlock& state);

/** The message of a state save that failed. */
juce::String stateNotSavedText (const juce::File& target, const juce::String& reason, bool replacing);

/** The titles of the boxes that tell the user so. */
inline constexpr const char* stateNotSavedTitle = "State Not Saved";
inline constexpr const char* stateNotLoadedTitle = "State Not Loaded";
} // namespace zvl
