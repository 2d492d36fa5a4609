// The processor's temporary renders: the mix, a stem's audio and a stem's notes as files that the
// Output page drags out or exports.

#include "HeapRelease.h"
#include "RenderAbort.h"
#include "Resample.h"
#include "SharedAudio.h"
#include "TempRender.h"

#include <app/PluginProcessor.h>

juce::String ZarvelAudioProcessor::renderBaseName (const juce::String& part) const
{
    const auto& blueprint = specForThisThread();
    return zvl::renderFileBaseName (part, blueprint.bpm, blueprint.keyTag());
}

juce::File ZarvelAudioProcessor::renderToTemp (const juce::AudioBuffer<float>& buffer, const juce::String& baseName,
                                               const std::atomic<bool>* abort, juce::String* whyNotWritten)
{
    juce::MemoryBlock wav;
    if (! zvl::encodeWav24 (buffer, sampleRate.load(), wav, abort))
        return {};
    return zvl::writeNewFile (zvl::privateTempFolder(), baseName, ".wav", wav, abort, whyNotWritten);
}

juce::File ZarvelAudioProcessor::writeMasterWavTemp (const std::atomic<bool>* abort, juce::String* whyNotWritten)
{
    const zvl::ReturnFreedMemoryOnExit returnFreed; // the encoded file, as large as the song
    // Only what finds the audio is taken under the lock; the mixing reads the pinned buffers after.
    std::array<zvl::SharedAudio::Pin, zvl::numStems> stemPins;
    zvl::SharedAudio::Pin mixPin;
    std::vector<zvl::MixSource> sources ((size_t) zvl::numStems);
    // What is still at the rate the device had before it changed: the rate, and a converted copy.
    std::array<double, zvl::numStems> stemRates {};
    std::array<juce::AudioBuffer<float>, zvl::numStems> convertedStems;
    double mixRate = 0.0;
    juce::AudioBuffer<float> convertedMix;
    double rate = 0.0;
    int length = 0;
    bool fromStems = false;
    {
        using Slots = zvl::PendingConversions;
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::exportPin);
        length = std::max (songLength.load(), 0);
        rate = sampleRate.load();
        fromStems = stemsReady;
        if (fromStems)
        {
            for (size_t i = 0; i < stems.size(); ++i)
            {
                sharedAudio.pin (stemPins[i], stems[i].rendered);
                stemRates[i] = pendingConversions.pendingRate (Slots::renderedSlot ((int) i), stems[i].rendered);
                sources[i] = { &stemPins[i].audio(), stems[i].gain, stems[i].pan, stems[i].mute, stems[i].solo };
            }
        }
        else
        {
            sharedAudio.pin (mixPin, fullMix);
            mixRate = pendingConversions.pendingRate (Slots::fullMixSlot(), fullMix);
        }
    }

    if (length == 0)
        return {};

    {
        const zvl::AbandonScope abandonable (abort);
        for (size_t i = 0; i < stems.size(); ++i)
        {
            if (stemRates[i] > 0.0)
            {
                convertedStems[i] = zvl::resampled (stemPins[i].audio(), stemRates[i], rate);
                sources[i].audio = &convertedStems[i];
            }
        }
        if (mixRate > 0.0)
            convertedMix = zvl::resampled (mixPin.audio(), mixRate, rate);
        if (abort != nullptr && abort->load())
            return {};
    }
    const auto& mixAudio = mixRate > 0.0 ? convertedMix : mixPin.audio();

    // Mixed piece by piece as it is encoded: the whole mix never exists as samples.
    juce::MemoryBlock wav;
    const bool encoded = zvl::encodeWav24InPieces (2, length, rate, [&] (juce::AudioBuffer<float>& piece, int start)
    {
        if (fromStems)
            zvl::mixDownStereo (sources, piece, start);
        else
            zvl::copyToStereo (mixAudio, piece, start);
    }, wav, abort);

    // The sources are let go before the file is written, so replaced audio is not kept for it.
    for (auto& pin : stemPins)
        pin.release();
    mixPin.release();

    if (! encoded)
        return {};
    return zvl::writeNewFile (zvl::privateTempFolder(), renderBaseName ("Instrumental"), ".wav", wav, abort, whyNotWritten);
}

juce::File ZarvelAudioProcessor::writeStemWavTemp (int stem, const std::atomic<bool>* abort, juce::String* whyNotWritten)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return {};

    const zvl::ReturnFreedMemoryOnExit returnFreed; // the encoded file, as large as the stem
    // Encoded straight from the pinned render: no copy of the stem is made.
    zvl::SharedAudio::Pin rendered;
    double pendingRate = 0.0, rate = 0.0;
    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::exportPin);
        const auto& installed = stems[(size_t) stem].rendered;
        sharedAudio.pin (rendered, installed);
        pendingRate = pendingConversions.pendingRate (zvl::PendingConversions::renderedSlot (stem), installed);
        rate = sampleRate.load();
    }
    if (rendered.audio().getNumSamples() == 0)
        return {};
    if (pendingRate <= 0.0)
        return renderToTemp (rendered.audio(), renderBaseName (zvl::stemNames[(size_t) stem]), abort, whyNotWritten);

    // Still at the rate the device had before it changed: written from a converted copy.
    juce::AudioBuffer<float> converted;
    {
        const zvl::AbandonScope abandonable (abort);
        converted = zvl::resampled (rendered.audio(), pendingRate, rate);
    }
    rendered.release();
    if (abort != nullptr && abort->load())
        return {};
    return renderToTemp (converted, renderBaseName (zvl::stemNames[(size_t) stem]), abort, whyNotWritten);
}

juce::File ZarvelAudioProcessor::writeStemMidiTemp (int stem, const std::atomic<bool>* abort, juce::String* whyNotWritten)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return {};

    ensureStemSeq (stem, abort);
    if (abort != nullptr && abort->load())
        return {};

    // Copied from the shared snapshot outside the lock, since the file's channel is set in place.
    const auto snapshot = stemNotesSnapshot (stem);
    if (snapshot->getNumEvents() == 0)
        return {};
    juce::MidiMessageSequence notes (*snapshot);
    zvl::moveToChannel (notes, zvl::midiFileChannelFor (stem));

    juce::MemoryBlock smf;
    if (! zvl::encodeMidiFile (notes, specForThisThread().bpm, smf))
        return {};
    return zvl::writeNewFile (zvl::privateTempFolder(), renderBaseName (zvl::stemNames[(size_t) stem]), ".mid", smf, abort,
                              whyNotWritten);
}
