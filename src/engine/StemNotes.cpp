// The processor's stem-note operations: transcription on demand and installing the service's notes.

#include "AudioToMidi.h"
#include "SharedAudio.h"

#include <app/PluginProcessor.h>

namespace
{
constexpr int kDrumsStem = 0;
}

void ZarvelAudioProcessor::transcribeStemInBackground (int stem)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems) || hasNotes[(size_t) stem].load())
        return;
    shortWorkers.launch ([this, stem] { ensureStemSeq (stem, &shortWorkers.stopFlag()); });
}

void ZarvelAudioProcessor::ensureStemSeq (int stem, const std::atomic<bool>* abort)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems) || hasNotes[(size_t) stem])
        return;

    unsigned int ticket = 0;
    double rate = 0.0;
    // Transcribed where it lies; held until the install, so its identity stays its own meanwhile.
    zvl::SharedAudio::Pin source;
    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::pin);
        const auto& audio = stems[(size_t) stem].audio;
        sharedAudio.pin (source, audio);
        ticket = ++notesGeneration[(size_t) stem];
        // Audio still waiting for its conversion after a change of the device's rate is read at
        // the rate it holds: note times are in seconds either way.
        rate = pendingConversions.pendingRate (zvl::PendingConversions::sourceSlot (stem), audio);
        if (rate <= 0.0)
            rate = sampleRate.load();
    }
    const auto& audio = source.audio();

    juce::MidiMessageSequence notes;
    if (audio.getNumSamples() > 0)
    {
        // An abandoned transcription is not the stem's notes: the stem stays without any, and the
        // next caller transcribes it afresh.
        if (stem == kDrumsStem)
        {
            if (! zvl::AudioToMidi::transcribeDrums (audio, rate, notes, abort))
                return;
        }
        else
        {
            if (! zvl::AudioToMidi::transcribePitched (audio, rate, notes, abort))
                return;
            const auto& blueprint = specForThisThread();
            zvl::AudioToMidi::snapToScale (notes, blueprint.root, blueprint.scale);
        }
    }

    zvl::SharedNotes::Prepared transcribed (std::move (notes));
    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::notes);
        // Notes that arrived while this ran (an edit, the service's notes, a newer transcription
        // or new audio) are newer than a transcription of what was pinned.
        const auto& current = stems[(size_t) stem].audio;
        const auto* now = current.getNumSamples() > 0 && current.getNumChannels() > 0 ? current.getReadPointer (0) : nullptr;
        const auto* then = audio.getNumSamples() > 0 ? audio.getReadPointer (0) : nullptr;
        if (hasNotes[(size_t) stem] || notesGeneration[(size_t) stem] != ticket || now != then)
            return;
        stemNotes.swapLocked (stem, transcribed);
        hasNotes[(size_t) stem] = true;
    }
    // `transcribed` holds the old notes now and lets them go here, outside the lock.
}

void ZarvelAudioProcessor::applyServerStemNotes (const std::array<juce::MidiMessageSequence, zvl::numStems>& notes)
{
    const auto& blueprint = specForThisThread();
    for (size_t k = 0; k < notes.size(); ++k)
    {
        if (notes[k].getNumEvents() == 0 || notesEdited[k])
            continue;

        juce::MidiMessageSequence copy (notes[k]);
        if ((int) k != kDrumsStem)
            zvl::AudioToMidi::snapToScale (copy, blueprint.root, blueprint.scale);

        // Declared before the hold, so that the notes it takes out are let go after it.
        zvl::SharedNotes::Prepared served (std::move (copy));
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::notes);
        // Checked again here: the piano roll may have committed an edit while this was snapping.
        if (notesEdited[k])
            continue;
        stemNotes.swapLocked ((int) k, served);
        hasNotes[k] = true;
        ++notesGeneration[k];
    }
}

zvl::SharedNotes::Snapshot ZarvelAudioProcessor::stemNotesSnapshot (int stem)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return std::make_shared<const juce::MidiMessageSequence>();
    zvl::SharedNotes::Snapshot notes;
    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::notes);
        notes = stemNotes.snapshotLocked (stem);
    }
    return notes;
}

ZarvelAudioProcessor::EditableNotes ZarvelAudioProcessor::notesForEditing (int stem)
{
    EditableNotes taken;
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return taken;

    // Taken into an empty pointer, so that nothing is let go under the hold.
    zvl::SharedNotes::Snapshot notes;
    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::notes);
        notes = stemNotes.snapshotLocked (stem);
        taken.revision = stemNotes.version (stem);
        taken.current = hasNotes[(size_t) stem];
    }
    taken.notes = std::move (notes);
    return taken;
}

bool ZarvelAudioProcessor::commitEditedNotes (int stem, juce::MidiMessageSequence notes, unsigned int& revision)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return false;

    zvl::SharedNotes::Prepared edited (std::move (notes));
    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::notes);
        // Without notes the stem's old ones were dropped (a new song, a regeneration, new audio);
        // with another revision they were replaced. Either way the editor's notes are stale.
        if (! hasNotes[(size_t) stem] || stemNotes.version (stem) != revision)
            return false;

        stemNotes.swapLocked (stem, edited);
        hasNotes[(size_t) stem] = true;
        notesEdited[(size_t) stem] = true;
        ++notesGeneration[(size_t) stem];
        revision = stemNotes.version (stem);
    }
    // `edited` holds the replaced notes now and lets them go here, outside the lock.
    return true;
}
