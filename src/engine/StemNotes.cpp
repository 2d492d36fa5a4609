// The processor's stem-note operations: transcription on demand and installing the service's notes.

#include "AudioToMidi.h"
#include "StemSource.h"

#include <app/PluginProcessor.h>

namespace
{
constexpr int kDrumsStem = 0;
}

void ZarvelAudioProcessor::ensureStemSeq (int stem)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems) || hasNotes[(size_t) stem])
        return;

    juce::AudioBuffer<float> source;
    unsigned int ticket = 0;
    zvl::SourceIdentity identity;
    zvl::reserveCopyOf (audioLock, stems[(size_t) stem].audio, source);
    {
        const juce::SpinLock::ScopedLockType lock (audioLock);
        source.makeCopyOf (stems[(size_t) stem].audio, true);
        identity = zvl::SourceIdentity::of (stems[(size_t) stem].audio);
        ticket = ++notesGeneration[(size_t) stem];
    }
    const double rate = sampleRate.load();

    juce::MidiMessageSequence notes;
    if (source.getNumSamples() > 0)
    {
        if (stem == kDrumsStem)
            zvl::AudioToMidi::transcribeDrums (source, rate, notes);
        else
        {
            zvl::AudioToMidi::transcribePitched (source, rate, notes);
            const auto& blueprint = specForThisThread();
            zvl::AudioToMidi::snapToScale (notes, blueprint.root, blueprint.scale);
        }
    }

    {
        const juce::SpinLock::ScopedLockType lock (audioLock);
        // Notes that arrived while this ran (an edit, the service's notes, a newer transcription
        // or new audio) are newer than a transcription of what was copied.
        if (hasNotes[(size_t) stem] || notesGeneration[(size_t) stem] != ticket
            || zvl::SourceIdentity::of (stems[(size_t) stem].audio) != identity)
            return;
        stemNotes[(size_t) stem].swapWith (notes);
        hasNotes[(size_t) stem] = true;
    }
    // `notes` holds the old events now and is freed here, outside the lock.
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

        const juce::SpinLock::ScopedLockType lock (audioLock);
        // Checked again here: the piano roll may have committed an edit while this was snapping.
        if (notesEdited[k])
            continue;
        stemNotes[k].swapWith (copy);
        hasNotes[k] = true;
        ++notesGeneration[k];
    }
}

ZarvelAudioProcessor::EditableNotes ZarvelAudioProcessor::notesForEditing (int stem)
{
    EditableNotes taken;
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return taken;

    juce::MidiMessageSequence copy;
    {
        const juce::SpinLock::ScopedLockType lock (audioLock);
        copy = stemNotes[(size_t) stem];
        taken.revision = notesGeneration[(size_t) stem];
    }
    taken.notes.swapWith (copy);
    return taken;
}

bool ZarvelAudioProcessor::commitEditedNotes (int stem, juce::MidiMessageSequence notes, unsigned int& revision)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return false;

    {
        const juce::SpinLock::ScopedLockType lock (audioLock);
        // Without notes the stem's old ones were dropped (a new song, a regeneration, new audio);
        // with another revision they were replaced. Either way the editor's notes are stale.
        if (! hasNotes[(size_t) stem] || notesGeneration[(size_t) stem] != revision)
            return false;

        stemNotes[(size_t) stem].swapWith (notes);
        hasNotes[(size_t) stem] = true;
        notesEdited[(size_t) stem] = true;
        revision = ++notesGeneration[(size_t) stem];
    }
    // `notes` holds the replaced events now and is freed here, outside the lock.
    return true;
}
