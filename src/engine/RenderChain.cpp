/*
 * Snapshots a stem's settings and runs the offline chain over a buffer with that snapshot. The
 * chain holds an abandon scope and a scratch memory scope for its whole length, so each stage
 * inside can check for abandonment and reuse scratch blocks. Every stage is skipped once the
 * render is abandoned, and the result reports whether all of them ran.
 */
#include "RenderChain.h"

#include "EqDesign.h"
#include "InsertEffects.h"
#include "RenderAbort.h"
#include "RenderMemory.h"
#include "TimeStretch.h"

namespace zvl
{
StemRenderSettings StemRenderSettings::of (const StemState& stem)
{
    StemRenderSettings s;
    s.halfTime = stem.halfTime;
    s.pitch = stem.pitch;
    for (size_t i = 0; i < s.fxOn.size(); ++i)
        s.fxOn[i] = stem.fxOn[i];
    for (size_t i = 0; i < s.fxAmount.size(); ++i)
        s.fxAmount[i] = stem.fxAmount[i];

    // Each band's frequency and gain go through eq::stemBand once here, filling the fixed array
    // the EQ stage later designs its filters from.
    for (int b = 0; b < numEqBands; ++b)
        s.eq[(size_t) b] = eq::stemBand (b, stem.eqBands[(size_t) b].freq, stem.eqBands[(size_t) b].gainDb);
    return s;
}

bool renderStemChain (juce::AudioBuffer<float>& buffer, const StemRenderSettings& settings, double sampleRate,
                      double bpm, int stem, const std::atomic<bool>* abort)
{
    // Tails die away into denormal numbers, which cost the recursive filters dearly.
    const juce::ScopedNoDenormals noDenormals;

    // Checked before each stage, and by the long stages between their blocks: a render nobody
    // wants any more ends soon after it is abandoned.
    const AbandonScope scope (abort);
    // Held for the whole chain, so scratch blocks one stage gives back are reused by the next
    // stage instead of freshly allocated.
    const RenderMemoryScope memory;
    auto abandoned = [] { return renderAbandoned(); };
    // An effect runs only when switched on and the render is not yet abandoned, so once abandoned
    // every later stage is skipped.
    auto on = [&] (EffectId effect) { return settings.fxOn[(size_t) effect] && ! abandoned(); };
    // Effects without an amount slot get 0; stored amounts are clamped to 0..1, so 1.3 becomes 1
    // and -0.2 becomes 0.
    auto amount = [&] (EffectId effect)
    {
        const int slot = fxAmountSlot (effect);
        return slot >= 0 ? juce::jlimit (0.0f, 1.0f, settings.fxAmount[(size_t) slot]) : 0.0f;
    };

    if (settings.halfTime && ! abandoned())
        applyHalfTime (buffer);
    if (settings.pitch != 0 && ! abandoned())
        applyPitchShift (buffer, settings.pitch);

    if (on (fxRemoveBleed))
        InsertFx::removeBleed (buffer, amount (fxRemoveBleed), sampleRate, stem);
    // The EQ needs a positive rate to design its filters; at a rate of 0 this stage is skipped
    // even when switched on.
    if (on (fxEq) && sampleRate > 0.0)
        StemFx::applyEq (buffer, StemFx::designBands (settings.eq, sampleRate));
    if (on (fxReverse))
        InsertFx::reverse (buffer);
    if (on (fxDeEsser))
        InsertFx::deEsser (buffer, amount (fxDeEsser), sampleRate);
    if (on (fxCompression))
        InsertFx::compression (buffer, amount (fxCompression), sampleRate);
    if (on (fxFilter))
        InsertFx::filter (buffer, amount (fxFilter), sampleRate);
    if (on (fxPhaser))
        InsertFx::phaser (buffer, amount (fxPhaser), sampleRate);
    if (on (fxChorus))
        InsertFx::chorus (buffer, amount (fxChorus), sampleRate);
    if (on (fxFlanger))
        InsertFx::flanger (buffer, amount (fxFlanger), sampleRate);
    if (on (fxAutopan))
        InsertFx::autopan (buffer, amount (fxAutopan), sampleRate);
    if (on (fxLoFi))
        InsertFx::loFi (buffer, amount (fxLoFi), sampleRate);
    if (on (fxVinyl))
        InsertFx::vinyl (buffer, amount (fxVinyl), sampleRate);
    if (on (fxDelay))
        InsertFx::delay (buffer, amount (fxDelay), sampleRate);
    if (on (fxTempoDelay))
        InsertFx::tempoDelay (buffer, amount (fxTempoDelay), sampleRate, bpm);
    if (on (fxReverb))
        InsertFx::reverb (buffer, amount (fxReverb), sampleRate);

    // Checked again at the end: a stage abandoned partway returns normally, leaving a
    // half-processed buffer the caller must discard.
    return ! abandoned();
}
} // namespace zvl
