#include "BenchSupport.h"

#include <app/PluginProcessor.h>

#include <benchmark/benchmark.h>


namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr int songSeconds = 180;
constexpr int warmUpBlocks = 64;

/** Six stereo stems of three minutes of quiet noise, playing, with the preview sounding too. */
struct PlayingSong
{
    PlayingSong()
    {
        processor.prepareToPlay (benchRate, benchBlock);
        const int length = (int) benchRate * songSeconds;
        juce::Random random (42);

        const juce::SpinLock::ScopedLockType lock (processor.audioLock);
        for (size_t i = 0; i < processor.stems.size(); ++i)
        {
            auto& rendered = processor.stems[i].rendered;
            rendered.setSize (2, length);
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < length; ++k)
                    rendered.setSample (ch, k, (random.nextFloat() - 0.5f) * 0.1f);
            processor.stems[i].pan = -1.0f + 0.4f * (float) i;
        }
        processor.stems[2].mute = true;
        processor.songLength = length;
        processor.stemsReady = true;
        processor.playing = true;
    }

    ZarvelAudioProcessor processor;
};

PlayingSong& playingSong()
{
    static PlayingSong song; // built once: 400 MB of stems take a while to fill
    return song;
}

void processBlockSixStems (benchmark::State& state)
{
    auto& p = playingSong().processor;
    p.startPreview (juce::AudioBuffer<float> (2, (int) benchRate * 2));

    vesk::bench::measureProcessBlock (state, p, benchBlock, benchRate, warmUpBlocks);
}

/** Devices may deliver blocks other than the size they announced; the processor stays prepared
    for 512 samples while the blocks are larger. */
void processBlockSixStemsOtherBlockSizes (benchmark::State& state)
{
    auto& p = playingSong().processor;
    p.startPreview (juce::AudioBuffer<float> (2, (int) benchRate * 2));

    vesk::bench::measureProcessBlock (state, p, (int) state.range (0), benchRate, warmUpBlocks);
}
} // namespace

BENCHMARK (processBlockSixStems)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockSixStemsOtherBlockSizes)->Arg (64)->Arg (700)->Arg (4096)->Unit (benchmark::kMicrosecond);
