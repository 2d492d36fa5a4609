#include "SharedNotes.h"

namespace zvl
{
SharedNotes::Prepared::Prepared() : snapshot (std::make_shared<const juce::MidiMessageSequence>()) {}

SharedNotes::Prepared::Prepared (juce::MidiMessageSequence notes)
    : played (notes), snapshot (std::make_shared<const juce::MidiMessageSequence> (std::move (notes)))
{
}

SharedNotes::SharedNotes (std::array<juce::MidiMessageSequence, numStems>& playedNotes) : played (playedNotes)
{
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
    played[(size_t) stem].swapWith (prepared.played);
    snapshots[(size_t) stem].swap (prepared.snapshot);
}
} // namespace zvl
