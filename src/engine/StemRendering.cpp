// The processor's offline stem operations: rendering, effect amounts, clean-up and resampling.
// The DSP itself lives in pure functions; these only pin the source under audioLock, copy it and
// run them without a lock, and swap the result in.

#include "HeapRelease.h"
#include "InstallAtRate.h"
#include "RenderAbort.h"
#include "RenderChain.h"
#include "Resample.h"
#include "StemFx.h"
#include "RenderMemory.h"
#include "RenderSwapHook.h"
#include "SharedAudio.h"

#include <app/PluginProcessor.h>

namespace
{
std::function<void (int)>& beforeRenderSwap()
{
    static std::function<void (int)> hook;
    return hook;
}
} // namespace

void zvl::setBeforeRenderSwap (std::function<void (int stem)> hook)
{
    beforeRenderSwap() = std::move (hook);
}

void ZarvelAudioProcessor::renderStemFx (int stem)
{
    renderStem (stem, specForThisThread().bpm, nullptr);
}

void ZarvelAudioProcessor::requestStemRender (int stem)
{
    queuedRenderBpm = specForThisThread().bpm;
    renderQueue.request (stem);
}

bool ZarvelAudioProcessor::isStemRendering (int stem) const
{
    return renderQueue.isRendering (stem);
}

void ZarvelAudioProcessor::renderStem (int stem, double bpm, const std::atomic<bool>* abort)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return;

    const zvl::ReturnFreedMemoryOnExit returnFreed; // the chain's working buffers and the old render
    auto& state = stems[(size_t) stem];
    zvl::StemRenderSettings settings;
    unsigned int ticket = 0;
    double rate = 0.0, sourceRate = 0.0;
    // Held until the swap, so that the source's identity cannot be taken by new storage meanwhile.
    zvl::SharedAudio::Pin source;
    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::pin);
        sharedAudio.pin (source, state.audio);
        settings = zvl::StemRenderSettings::of (state);
        ticket = ++renderGeneration[(size_t) stem];
        rate = sampleRate.load();
        sourceRate = pendingConversions.pendingRate (zvl::PendingConversions::sourceSlot (stem), state.audio);
    }
    if (source.audio().getNumSamples() == 0)
        return;

    const auto& pinned = source.audio();
    juce::AudioBuffer<float> working;
    if (sourceRate > 0.0)
    {
        // A source still at the rate the device had is rendered from a converted copy.
        const zvl::AbandonScope abandonable (abort);
        working = zvl::resampled (pinned, sourceRate, rate);
        if (abort != nullptr && abort->load())
            return;
    }
    else
    {
        working = zvl::renderBuffer (pinned.getNumChannels(), pinned.getNumSamples());
        for (int ch = 0; ch < pinned.getNumChannels(); ++ch)
            working.copyFrom (ch, 0, pinned, ch, 0, pinned.getNumSamples());
    }

    if (! zvl::renderStemChain (working, settings, rate, bpm, stem, abort))
        return;
    if (const auto& hook = beforeRenderSwap())
        hook (stem);

    bool rateChanged = false, swapped = false;
    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::renderSwap);
        // The device changed its rate while this ran: the render is made again at the new one.
        rateChanged = ! juce::approximatelyEqual (sampleRate.load(), rate);
        // A render that started later has newer settings or a newer source, and new audio needs
        // a render of its own: either way this one is stale, however late it finishes.
        if (! rateChanged && renderGeneration[(size_t) stem] == ticket && state.audio.getNumSamples() > 0
            && state.audio.getReadPointer (0) == pinned.getReadPointer (0))
        {
            std::swap (state.rendered, working);
            fitSongLengthToInstalled();
            swapped = true;
        }
    }
    if (rateChanged)
    {
        queuedRenderBpm = bpm;
        renderQueue.request (stem);
    }
    if (! swapped)
        return;
    // `working` now holds the previous render, which a reader may still have pinned.
    sharedAudio.retire (working);
}

void ZarvelAudioProcessor::setStemFxAmount (int stem, int effect, float amount, bool render)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return;

    auto& state = stems[(size_t) stem];
    const int slot = zvl::fxAmountSlot (effect);
    if (slot >= 0)
        state.fxAmount[(size_t) slot] = juce::jlimit (0.0f, 1.0f, amount);

    if (render && juce::isPositiveAndBelow (effect, zvl::numEffects) && state.fxOn[(size_t) effect])
        requestStemRender (stem);
}

void ZarvelAudioProcessor::fitSongLengthToInstalled()
{
    // Audio still waiting for its conversion counts at the length it will have.
    using Slots = zvl::PendingConversions;
    const double rate = sampleRate.load();
    int longest = pendingConversions.lengthAtDeviceRate (Slots::fullMixSlot(), fullMix, rate);
    for (int i = 0; i < zvl::numStems; ++i)
        longest = juce::jmax (longest, pendingConversions.lengthAtDeviceRate (Slots::renderedSlot (i), stems[(size_t) i].rendered, rate));
    songLength = longest;

    // The callback maps any position into the loop; this keeps what the pages read inside it too.
    const int position = playPosition;
    if (longest <= 0)
        playPosition = 0;
    else if (position >= longest)
        playPosition = position % longest;
}

bool ZarvelAudioProcessor::replaceStemAudio (int stem, juce::AudioBuffer<float>&& audio, bool audible, double madeAt)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return true;

    auto& state = stems[(size_t) stem];
    const bool replaced = zvl::installIfStillAt (sharedAudio, zvl::SharedAudio::HoldKind::replace, sampleRate, madeAt, [&]
    {
        std::swap (state.audio, audio);
        stemSourceReplaced (stem);
        state.hasAudio = audible;
        // New audio, new notes: they are transcribed from it when next needed, and are no edit
        // of the user's, so the service's notes may replace them like any transcription.
        hasNotes[(size_t) stem] = false;
        notesEdited[(size_t) stem] = false;
    });
    if (! replaced)
        return false;
    // `audio` now holds the old source, which a reader may still have pinned.
    sharedAudio.retire (audio);

    // Pitch, half-time, EQ and effects stay as they are and apply to the new audio; the stem
    // plays its previous render until this one is swapped in.
    requestStemRender (stem);

    // The notes are transcribed from the new audio now, off the caller's thread: a hosted
    // instrument plays them, and a MIDI export or drag would otherwise transcribe on the message
    // thread. The processor waits for its workers when it goes, so this one gives up when told to.
    transcribeStemInBackground (stem);
    return true;
}

void ZarvelAudioProcessor::stemSourceReplaced (int stem)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return;
    ++renderGeneration[(size_t) stem];
    ++notesGeneration[(size_t) stem];
}

void ZarvelAudioProcessor::cleanStemBuffer (juce::AudioBuffer<float>& buffer, int stem)
{
    cleanStemBuffer (buffer, stem, sampleRate.load());
}

void ZarvelAudioProcessor::cleanStemBuffer (juce::AudioBuffer<float>& buffer, int stem, double rate)
{
    zvl::StemFx::cleanStem (buffer, rate, stem);
}

void ZarvelAudioProcessor::resampleInPlace (juce::AudioBuffer<float>& buffer, double fromRate, double toRate)
{
    zvl::resampleInPlace (buffer, fromRate, toRate);
}
