// The processor's offline stem operations: rendering, effect amounts, clean-up and resampling.
// The DSP itself lives in pure functions; these only pin the source under audioLock, copy it and
// run them without a lock, and swap the result in.

#include "HeapRelease.h"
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
    // Held until the swap, so that the source's identity cannot be taken by new storage meanwhile.
    zvl::SharedAudio::Pin source;
    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::pin);
        sharedAudio.pin (source, state.audio);
        settings = zvl::StemRenderSettings::of (state);
        ticket = ++renderGeneration[(size_t) stem];
    }
    if (source.audio().getNumSamples() == 0)
        return;

    const auto& pinned = source.audio();
    auto working = zvl::renderBuffer (pinned.getNumChannels(), pinned.getNumSamples());
    for (int ch = 0; ch < pinned.getNumChannels(); ++ch)
        working.copyFrom (ch, 0, pinned, ch, 0, pinned.getNumSamples());

    if (! zvl::renderStemChain (working, settings, sampleRate.load(), bpm, stem, abort))
        return;
    if (const auto& hook = beforeRenderSwap())
        hook (stem);

    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::renderSwap);
        // A render that started later has newer settings or a newer source, and new audio needs
        // a render of its own: either way this one is stale, however late it finishes.
        if (renderGeneration[(size_t) stem] != ticket || state.audio.getNumSamples() == 0
            || state.audio.getReadPointer (0) != pinned.getReadPointer (0))
            return;
        std::swap (state.rendered, working);
        fitSongLengthToInstalled();
    }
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
    int longest = fullMix.getNumSamples();
    for (const auto& stem : stems)
        longest = juce::jmax (longest, stem.rendered.getNumSamples());
    songLength = longest;

    // The callback maps any position into the loop; this keeps what the pages read inside it too.
    const int position = playPosition;
    if (longest <= 0)
        playPosition = 0;
    else if (position >= longest)
        playPosition = position % longest;
}

void ZarvelAudioProcessor::replaceStemAudio (int stem, juce::AudioBuffer<float>&& audio, bool audible)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return;

    auto& state = stems[(size_t) stem];
    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::replace);
        std::swap (state.audio, audio);
        stemSourceReplaced (stem);
        state.hasAudio = audible;
        // New audio, new notes: they are transcribed from it when next needed, and are no edit
        // of the user's, so the service's notes may replace them like any transcription.
        hasNotes[(size_t) stem] = false;
        notesEdited[(size_t) stem] = false;
    }
    // `audio` now holds the old source, which a reader may still have pinned.
    sharedAudio.retire (audio);

    // Pitch, half-time, EQ and effects stay as they are and apply to the new audio; the stem
    // plays its previous render until this one is swapped in.
    requestStemRender (stem);

    // The notes are transcribed from the new audio now, off the caller's thread: a hosted
    // instrument plays them, and a MIDI export or drag would otherwise transcribe on the message
    // thread. The processor waits for its workers when it goes, so this one gives up when told to.
    transcribeStemInBackground (stem);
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
    zvl::StemFx::cleanStem (buffer, sampleRate.load(), stem);
}

void ZarvelAudioProcessor::resampleInPlace (juce::AudioBuffer<float>& buffer, double fromRate, double toRate)
{
    zvl::resampleInPlace (buffer, fromRate, toRate);
}
