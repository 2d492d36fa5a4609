#pragma once

#include "StemState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

namespace zvl
{
/** The stems' notes: the one place they live, so that whatever writes them, every reader (the
    audio thread, a MIDI export, a piano roll, a hosted instrument) sees the same notes. The audio
    thread plays from its own sequences while other threads read and replace them, behind the same
    lock as the audio (`SharedAudio`):

    - a reader takes, under the hold, only the stem's `Snapshot` (one reference more, nothing
      copied or allocated) and reads it after leaving the hold; a snapshot never changes, so it
      stays valid and whole however often the notes are replaced meanwhile;
    - a writer prepares its notes outside the hold as `Prepared` (the audio thread's sequence and
      the readers' snapshot, each made once), only swaps them in under it, and lets the `Prepared`
      go after it: that frees the replaced notes, or leaves the old snapshot to its last reader;
    - every swap moves the stem's `version` on, so a view that shows the notes can tell, without
      the lock, that it shows notes the stem no longer holds.

    So the hold costs a few pointer swaps whatever the number of notes, and notes are never
    allocated or freed under it, nor on the audio thread, which only ever reads its own sequence.
    Nothing outside can write either sequence except through `swapLocked`. */
class SharedNotes
{
public:
    using Snapshot = std::shared_ptr<const juce::MidiMessageSequence>;

    /** Notes made ready to install, and after `swapLocked` the notes they replaced. */
    class Prepared
    {
    public:
        /** No notes: what a new project installs. */
        Prepared();
        explicit Prepared (juce::MidiMessageSequence notes);

    private:
        friend class SharedNotes;
        juce::MidiMessageSequence played;
        Snapshot snapshot;
    };

    SharedNotes();

    /** The stem's notes as they are now; never null. Call with a `SharedAudio::Hold` taken, and
        let the snapshot go after it. */
    Snapshot snapshotLocked (int stem) const;

    /** Installs `prepared` as the stem's notes, leaving the replaced ones in it, and moves the
        stem's version on. Call with a `SharedAudio::Hold` taken; destroy `prepared` after the
        hold, never on the audio thread. */
    void swapLocked (int stem, Prepared& prepared) noexcept;

    /** The audio thread's sequence of the stem: read it only while holding the audio lock. */
    const juce::MidiMessageSequence& playedLocked (int stem) const noexcept;

    /** Moves on at every install of the stem's notes; readable on any thread without the lock. */
    unsigned int version (int stem) const noexcept;

private:
    std::array<juce::MidiMessageSequence, numStems> played;
    std::array<Snapshot, numStems> snapshots;
    std::array<std::atomic<unsigned int>, numStems> versions {};

    JUCE_DECLARE_NON_COPYABLE (SharedNotes)
};
} // namespace zvl
