/*
 * Reads a state file the user chose in two stages and writes one back through the shared writer.
 * readStateFile first takes the bytes through readRegularFile, capped at maxSavedStateBytes. Only
 * if that succeeds does it check them with checkStateStream. Each stage's outcome is mapped onto
 * the single StateFileRead enum, so that callers see one result. stateNotLoadedText and
 * stateNotSavedText turn those outcomes and write failures into the sentences shown to the user.
 */
#include "StateFile.h"
#include "FileMessages.h"

#include <app/StateStream.h>
#include <engine/InstrumentHost.h>
#include <engine/StemState.h>
#include <model/BoundedInput.h>
#include <model/SafeSave.h>

namespace zvl
{
namespace
{
/** Room in a state for the blueprint and the instruments' names beside their own states. */
constexpr juce::int64 stateRoomBesideInstruments = 1024 * 1024;
// The cap must fit numStems instrument states, each at its largest and grown by a third, plus a
// megabyte for everything else; otherwise a state the processor can save would be refused on
// loading.
static_assert (maxSavedStateBytes > numStems * maxSavedInstrumentStateBytes * 4 / 3 + stateRoomBesideInstruments,
               "a state with the six largest instrument states kept must be one a state file may hold");

// Maps the reader's outcome one to one, except that `missing` is split by a second look at the
// path, into a folder or nothing there.
StateFileRead stateFileReadOf (RegularFileRead outcome, const juce::File& file)
{
    switch (outcome)
    {
        case RegularFileRead::read:       return StateFileRead::read;
        // The reader takes a folder for nothing there; the user chose it, and is told what it is.
        case RegularFileRead::missing:    return file.isDirectory() ? StateFileRead::folder : StateFileRead::missing;
        case RegularFileRead::unreadable: return StateFileRead::unreadable;
        case RegularFileRead::notRegular: return StateFileRead::notRegular;
        case RegularFileRead::tooLarge:   return StateFileRead::tooLarge;
        case RegularFileRead::failed:     return StateFileRead::failed;
    }
    // Reached only by a value outside the enumerators, which is reported as a failed read.
    return StateFileRead::failed;
}

// The second stage: what the check of the read bytes found. A malformed stream is reported as
// damaged.
StateFileRead stateFileReadOf (StateStreamCheck check)
{
    switch (check)
    {
        case StateStreamCheck::state:       return StateFileRead::read;
        case StateStreamCheck::noBlueprint: return StateFileRead::noBlueprint;
        case StateStreamCheck::foreign:     return StateFileRead::foreign;
        case StateStreamCheck::pastBounds:  return StateFileRead::pastBounds;
        case StateStreamCheck::malformed:   return StateFileRead::damaged;
    }
    return StateFileRead::damaged;
}
} // namespace

StateFileContent readStateFile (const juce::File& file)
{
    StateFileContent content;
    content.outcome = stateFileReadOf (readRegularFile (file, maxSavedStateBytes, content.bytes), file);
    if (content.outcome == StateFileRead::read)
        content.outcome = stateFileReadOf (checkStateStream (content.bytes.getData(), content.bytes.getSize()));
    // On any refusal the bytes are dropped, so a caller can never restore a partial or rejected
    // state.
    if (content.outcome != StateFileRead::read)
        content.bytes.reset();
    return content;
}

juce::String stateNotLoadedText (const juce::File& file, StateFileRead outcome)
{
    const auto reason = [outcome]() -> juce::String
    {
        switch (outcome)
        {
            case StateFileRead::missing:  return "it is not there any more.";
            case StateFileRead::folder:   return "it is a folder, not a file.";
            // Whole megabytes by integer division: a 50 MB cap (52,428,800 bytes) reads "50 MB",
            // and any part of a megabyte is dropped.
            case StateFileRead::tooLarge: return "it is larger than any VESK state (up to "
                                               + juce::String (maxSavedStateBytes / (1024 * 1024)) + " MB).";
            case StateFileRead::damaged:  return "it is damaged or is not a VESK state.";
            case StateFileRead::pastBounds: return "it holds far more than any VESK state does.";
            case StateFileRead::foreign:  return "it holds another program's data, not a VESK state.";
            case StateFileRead::noBlueprint: return "it is not a VESK state: it holds no song blueprint.";
            case StateFileRead::unreadable: return readRefusalReason (RegularFileRead::unreadable);
            case StateFileRead::notRegular: return readRefusalReason (RegularFileRead::notRegular);
            case StateFileRead::failed:     return readRefusalReason (RegularFileRead::failed);
            // `read` has no reason and yields an empty one; the text is meant for refusals only.
            case StateFileRead::read:     break;
        }
        return {};
    }();
    return "\"" + file.getFileName() + "\" was not loaded: " + reason;
}

juce::Result writeStateFile (const juce::File& file, const juce::MemoryBlock& state)
{
    // Refused before anything is written, so the file already on disk is untouched.
    if ((juce::int64) state.getSize() > maxSavedStateBytes)
        return juce::Result::fail ("the state is larger than VESK loads back");
    return saveFileContent (file, state.getData(), state.getSize());
}

juce::String stateNotSavedText (const juce::File& target, const juce::String& reason, bool replacing)
{
    // The noun is passed only when an existing file is being replaced; otherwise it is empty.
    return notSavedText (target, reason, replacing ? "state file" : "");
}
} // namespace zvl
