// The processor's offline stem operations: rendering, effect amounts, clean-up and resampling.
// The DSP itself lives in pure functions; these only copy the source under audioLock, run them
// without a lock and swap the result in.

#include "RenderChain.h"
#include "Resample.h"
#include "StemFx.h"
#include "StemSource.h"

#include <app/PluginProcessor.h>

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

    auto& state = stems[(size_t) stem];
    juce::AudioBuffer<float> working;
    zvl::StemRenderSettings settings;
    unsigned int ticket = 0;
    zvl::SourceIdentity source;
    zvl::reserveCopyOf (audioLock, state.audio, working);
    {
        const juce::SpinLock::ScopedLockType lock (audioLock);
        if (state.audio.getNumSamples() == 0)
            return;
        working.makeCopyOf (state.audio, true);
        source = zvl::SourceIdentity::of (state.audio);
        settings = zvl::StemRenderSettings::of (state);
        ticket = ++renderGeneration[(size_t) stem];
    }

    if (! zvl::renderStemChain (working, settings, sampleRate.load(), bpm, stem, abort))
        return;

    {
        const juce::SpinLock::ScopedLockType lock (audioLock);
        // A render that started later has newer settings or a newer source, and new audio needs
        // a render of its own: either way this one is stale, however late it finishes.
        if (renderGeneration[(size_t) stem] != ticket || zvl::SourceIdentity::of (state.audio) != source)
            return;
        std::swap (state.rendered, working);
        songLength = juce::jmax (songLength.load(), state.rendered.getNumSamples());
    }
    // `working` now holds the previous render and is freed here, outside the lock.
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
    if (zvl::needsResampling (fromRate, toRate, buffer.getNumSamples()))
        buffer = zvl::resampled (buffer, fromRate, toRate);
}
