#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** The most a saved state may hold, in a state file or in the settings file: the blueprint (a few
    kilobytes, some 40 KB with the longest lyrics) and the own states of up to six hosted
    instruments, each at most maxSavedInstrumentStateBytes and kept as text a third longer. A state
    past it is not saved where it could not be read back, and a state file past it is refused
    unread. */
inline constexpr juce::int64 maxSavedStateBytes = 10 * 1024 * 1024;

/** Whether the bytes hold exactly one value tree in the framework's stream format, with every
    count and length inside the data, and no more trees and properties than a state could hold many
    times over. The framework's reader trusts the counts it reads (a hostile count allocates
    gigabytes or loops for minutes) and takes time with the square of the names it meets, so saved
    state is checked with this first. */
bool isWellFormedValueTreeStream (const void* data, size_t size);

/** A restored master level: the stored value as a number (a number written as text too), when
    finite and within 0 to `maxGain`; otherwise the neutral 1.0. */
float sanitisedMasterGain (const juce::var& value, float maxGain);
} // namespace zvl
