#pragma once

#include <engine/InstrumentStateCap.h>

#include <juce_core/juce_core.h>

namespace zvl
{
/** The most a saved state may hold, in a state file or in the settings file: the blueprint (a few
    kilobytes, some 40 KB with the longest lyrics) and the own states of up to six hosted
    instruments, each at most maxSavedInstrumentStateBytes and kept as text a third longer. A state
    past it is not saved where it could not be read back, and a state file past it is refused
    unread. */
inline constexpr juce::int64 maxSavedStateBytes = 10 * 1024 * 1024;

/** The type of a saved state's root tree. */
inline constexpr const char* savedStateType = "ZarvelState";

/** What a saved state holds, and so what a state read from outside is held to. The processor
    writes a "ZarvelState" tree with one property (the master level), the "ZarvelSpec" blueprint
    (some forty properties of numbers and short texts, lyrics the longest) and one "Instrument"
    child per stem (up to five properties, the plug-in's own state as text the longest): eight trees,
    two levels, some eighty values, no lists and no binary values. The framework's reader trusts
    what it reads: it builds every value of a list however many there are (9,500,000 empty ones fit
    in 9.5 MB and took seconds and hundreds of megabytes on the message thread), recurses once per
    level, and takes time with the square of the names it meets. Each count is the real figure
    many times over and each length the longest VESK writes, so that no state VESK wrote is
    refused, and what passes is built in a moment. */
namespace stateBounds
{
/** Trees, the root included. */
inline constexpr int maxTrees = 64;
/** Properties of all trees together: each adds a name to the framework's name pool for good. */
inline constexpr int maxProperties = 1024;
/** Values of all kinds, the items of lists included. */
inline constexpr int maxValues = 2048;
/** Trees and lists inside one another, the root's level counted as the first. */
inline constexpr int maxNesting = 8;
/** The longest text value, tree type or property name: an instrument's own state as text. */
inline constexpr juce::int64 maxTextBytes = maxSavedInstrumentStateTextLength;
/** The largest binary value: an instrument's own state kept raw. */
inline constexpr juce::int64 maxBinaryBytes = maxSavedInstrumentStateBytes;
} // namespace stateBounds

/** What a block of bytes offered as a saved state turned out to be. */
enum class StateStreamCheck
{
    state,      ///< VESK's state: a "ZarvelState" tree holding a "ZarvelSpec" blueprint
    noBlueprint,///< a "ZarvelState" tree without the blueprint
    foreign,    ///< a value tree of another type
    pastBounds, ///< a value tree that holds more than any saved state does (see stateBounds)
    malformed   ///< not one whole value tree in the framework's stream format
};

/** Checks the bytes against the framework's value-tree stream format and the bounds of a saved
    state without building anything, in time proportional to their length. */
StateStreamCheck checkStateStream (const void* data, size_t size);

/** Whether the bytes hold exactly one value tree in the framework's stream format, with every
    count and length inside the data, and within the bounds of a saved state: what the framework's
    reader may be given. Whatever the root's type. */
bool isWellFormedValueTreeStream (const void* data, size_t size);

/** A restored master level: the stored value as a number (a number written as text too), when
    finite and within 0 to `maxGain`; otherwise the neutral 1.0. */
float sanitisedMasterGain (const juce::var& value, float maxGain);
} // namespace zvl
