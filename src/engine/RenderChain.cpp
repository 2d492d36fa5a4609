#include "RenderChain.h"

#include "InsertEffects.h"
#include "TimeStretch.h"

namespace zvl
{
namespace
{
struct BandShape
{
    int type;
    float q;
};
// Band 0 is a low shelf, bands 1 and 2 are peaks, band 3 a high shelf.
constexpr std::array<BandShape, numEqBands> kBandShapes { { { StemFx::EqBand::lowShelf, 0.7f },
                                                            { StemFx::EqBand::peak, 1.0f },
                                                            { StemFx::EqBand::peak, 1.0f },
                                                            { StemFx::EqBand::highShelf, 0.7f } } };
} // namespace

StemRenderSettings StemRenderSettings::of (const StemState& stem)
{
    StemRenderSettings s;
    s.halfTime = stem.halfTime;
    s.pitch = stem.pitch;
    for (size_t i = 0; i < s.fxOn.size(); ++i)
        s.fxOn[i] = stem.fxOn[i];
    for (size_t i = 0; i < s.fxAmount.size(); ++i)
        s.fxAmount[i] = stem.fxAmount[i];

    if (s.fxOn[fxEq])
        for (size_t b = 0; b < kBandShapes.size(); ++b)
            s.eq.push_back ({ kBandShapes[b].type, stem.eqBands[b].freq, stem.eqBands[b].gainDb, kBandShapes[b].q });
    return s;
}

void renderStemChain (juce::AudioBuffer<float>& buffer, const StemRenderSettings& settings, double sampleRate,
                      double bpm, int stem)
{
    // Tails die away into denormal numbers, which cost the recursive filters dearly.
    const juce::ScopedNoDenormals noDenormals;
    if (settings.halfTime)
        applyHalfTime (buffer);
    if (settings.pitch != 0)
        applyPitchShift (buffer, settings.pitch);

    auto on = [&] (EffectId effect) { return settings.fxOn[(size_t) effect]; };
    auto amount = [&] (EffectId effect)
    {
        const int slot = fxAmountSlot (effect);
        return slot >= 0 ? juce::jlimit (0.0f, 1.0f, settings.fxAmount[(size_t) slot]) : 0.0f;
    };

    if (on (fxRemoveBleed))
        InsertFx::removeBleed (buffer, amount (fxRemoveBleed), sampleRate, stem);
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
}
} // namespace zvl
