/*
 * Keeps each stem's notes twice, as the audio thread's sequence and as an unchanging shared
 * snapshot for other readers, and exchanges both with a Prepared pair under the caller's hold.
 * Each stem's counter moves on after the exchange with release order and is read with acquire.
 */
#include "SharedNotes.h"

namespace zvl
{
SharedNotes::Prepared::Prepared() : snapshot (std::make_shared<const juce::MidiMessageSequence>()) {}

// played is declared before snapshot, so it copies notes before the move empties them.
SharedNotes::Prepared::Prepared (juce::MidiMessageSequence notes)
    : played (notes), snapshot (std::make_shared<const juce::MidiMessageSequence> (std::move (notes)))
{
}

SharedNotes::SharedNotes()
{
    // Each stem starts with an empty snapshot, so snapshotLocked never hands out null.
    for (auto& snapshot : snapshots)
        snapshot = std::make_shared<const juce::MidiMessageSequence>();
}

SharedNotes::Snapshot SharedNotes::snapshotLocked (int stem) const
{
    jassert (juce::isPositiveAndBelow (stem, numStems));
    return snapshots[(size_t) stem];
}

void SharedNotes::swapLocked (int stem, Prepared& prepared) noexcept
{
    jassert (juce::isPositiveAndBelow (stem, numStems));
    // Exchanges contents, leaving the replaced sequence in prepared for its destructor.
    played[(size_t) stem].swapWith (prepared.played);
    snapshots[(size_t) stem].swap (prepared.snapshot);
    // Released after the swap: whoever sees the new version and then takes the hold finds the new notes.
    versions[(size_t) stem].fetch_add (1, std::memory_order_release);
}

const juce::MidiMessageSequence& SharedNotes::playedLocked (int stem) const noexcept
{
    jassert (juce::isPositiveAndBelow (stem, numStems));
    return played[(size_t) stem];
}

unsigned int SharedNotes::version (int stem) const noexcept
{
    jassert (juce::isPositiveAndBelow (stem, numStems));
    return versions[(size_t) stem].load (std::memory_order_acquire);
}
} // namespace zvl
