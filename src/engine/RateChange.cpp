// The processor's side of a change of the device's sample rate: the installed song is converted to
// the new rate in the background, a buffer at a time, while the device plays on at once. Until a
// buffer's turn comes the callback leaves it silent, and whoever reads it (a render, an export, a
// transcription) converts what it took or reads it at its own rate, so nothing is ever heard or
// written at the wrong rate.

#include "HeapRelease.h"
#include "RenderAbort.h"
#include "Resample.h"

#include <app/PluginProcessor.h>

#include <vector>

namespace
{
/** The order the conversion takes the buffers in: what plays first, the sources after. */
std::vector<int> conversionOrder (bool stemsPlay)
{
    using Slots = zvl::PendingConversions;
    std::vector<int> order;
    if (! stemsPlay)
        order.push_back (Slots::fullMixSlot());
    for (int stem = 0; stem < zvl::numStems; ++stem)
        order.push_back (Slots::renderedSlot (stem));
    if (stemsPlay)
        order.push_back (Slots::fullMixSlot());
    for (int stem = 0; stem < zvl::numStems; ++stem)
        order.push_back (Slots::sourceSlot (stem));
    return order;
}

int stemOfSourceSlot (int slot)
{
    const int stem = slot - zvl::PendingConversions::sourceSlot (0);
    return juce::isPositiveAndBelow (stem, zvl::numStems) ? stem : -1;
}
} // namespace

juce::AudioBuffer<float>& ZarvelAudioProcessor::bufferInSlot (int slot)
{
    using Slots = zvl::PendingConversions;
    if (slot == Slots::fullMixSlot())
        return fullMix;
    if (slot < Slots::sourceSlot (0))
        return stems[(size_t) (slot - Slots::renderedSlot (0))].rendered;
    return stems[(size_t) (slot - Slots::sourceSlot (0))].audio;
}

void ZarvelAudioProcessor::markInstalledForConversion (double fromRate, double toRate)
{
    for (int slot = 0; slot < zvl::PendingConversions::numSlots; ++slot)
        pendingConversions.markPending (sharedAudio, slot, bufferInSlot (slot), fromRate, toRate);

    // The same moment of the song at the new rate, and the loop as long as it will be.
    playPosition = (int) ((double) playPosition.load() * toRate / fromRate);
    sampleRate = toRate;
    fitSongLengthToInstalled();
}

void ZarvelAudioProcessor::convertPreview (double fromRate, double toRate)
{
    // A drum audition of a second or two: converted here, outside the lock, and put back unless a
    // new one started meanwhile (which was made at the new rate).
    juce::AudioBuffer<float> preview;
    int position = -1;
    {
        const juce::SpinLock::ScopedLockType lock (previewLock);
        std::swap (preview, previewBuffer);
        position = previewPos.exchange (-1);
    }
    if (preview.getNumSamples() == 0)
        return;

    zvl::resampleInPlace (preview, fromRate, toRate);
    {
        const juce::SpinLock::ScopedLockType lock (previewLock);
        if (previewBuffer.getNumSamples() > 0 || previewPos.load() >= 0)
            return; // `preview` goes after the lock, with this scope
        std::swap (preview, previewBuffer);
        if (position > 0)
            position = (int) (position * toRate / fromRate);
        previewPos = position < previewBuffer.getNumSamples() ? position : -1;
    }
}

void ZarvelAudioProcessor::startConversion()
{
    bool waiting = false;
    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::pin);
        waiting = pendingConversions.anyPending();
    }
    if (! waiting)
        return;

    const double toRate = sampleRate;
    conversionAbort = false;
    convertingToRate = toRate;
    conversionThread = std::thread ([this, toRate] { runConversion (toRate); });
}

void ZarvelAudioProcessor::stopConversion()
{
    conversionAbort = true;
    if (conversionThread.joinable())
        conversionThread.join();
    conversionAbort = false;
}

void ZarvelAudioProcessor::runConversion (double toRate)
{
    juce::Thread::setCurrentThreadName ("VESKRateChange");
    const zvl::AbandonScope abandonable (&conversionAbort);

    bool stemsPlay = false;
    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::pin);
        stemsPlay = stemsReady;
    }

    for (const int slot : conversionOrder (stemsPlay))
    {
        const zvl::ReturnFreedMemoryOnExit returnFreed; // the old samples, as long as the song
        // The samples stay pinned by the table until the slot is let go, so they are read here
        // without the lock; whatever replaced them meanwhile is at the new rate already.
        const auto& pinned = pendingConversions.pinnedAudio (slot);
        if (pinned.getNumSamples() == 0)
            continue;

        auto converted = zvl::resampled (pinned, pendingConversions.rateOf (slot), toRate);
        if (conversionAbort)
            return; // left waiting: the next preparation or the processor's end takes it from here

        const int stem = stemOfSourceSlot (slot);
        bool swapped = false;
        bool notesWanted = false;
        {
            const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::replace);
            auto& installed = bufferInSlot (slot);
            swapped = pendingConversions.isPending (slot, installed);
            pendingConversions.settle (slot);
            if (swapped)
            {
                std::swap (installed, converted);
                fitSongLengthToInstalled();
                notesWanted = stem >= 0 && ! hasNotes[(size_t) stem] && stemInstruments[(size_t) stem] != nullptr;
            }
        }
        // `converted` holds the old samples now (pinned by the table until it lets them go).
        if (swapped)
            sharedAudio.retire (converted);
        pendingConversions.releaseLetGo();

        if (swapped && stem >= 0)
        {
            // A render or a transcription that took the old source is dropped when it finds the
            // source changed: the render is asked for again, and a hosted instrument's notes too.
            if (renderQueue.isRendering (stem))
                renderQueue.request (stem);
            if (notesWanted)
                transcribeStemInBackground (stem);
        }
    }

    convertingToRate = 0.0;
}
