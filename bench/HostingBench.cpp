#include "BenchSupport.h"

#include <app/PluginProcessor.h>
#include <engine/PluginScanner.h>

#include <benchmark/benchmark.h>


#ifdef VESK_IMPULSE_VST3_SO
namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr int songSeconds = 180;
constexpr int notesPerStem = 5000;
constexpr double noteSeconds = 0.02;
constexpr int warmUpBlocks = 64;

/** Six stems, each hosting the project's test instrument on about 5,000 notes of a three-minute
    song, playing. In layer mode every instrument plays on top of its stem's rendered audio. */
struct HostedSong
{
    explicit HostedSong (bool layered)
    {
        processor.prepareToPlay (benchRate, benchBlock);

        const auto bundle = juce::File (VESK_IMPULSE_VST3_SO).getParentDirectory().getParentDirectory().getParentDirectory();
        const auto found = zvl::scanPlugins (bundle.getParentDirectory(), {}, nullptr).found;
        if (found.isEmpty())
            return;

        for (int stem = 0; stem < zvl::numStems; ++stem)
        {
            if (processor.loadStemInstrument (stem, found[0]).isNotEmpty())
                return;

            juce::MidiMessageSequence notes;
            const int channel = stem == 0 ? 10 : 1;
            const double spacing = (double) songSeconds / notesPerStem;
            for (int n = 0; n < notesPerStem; ++n)
            {
                const double t = n * spacing + stem * 0.001;
                notes.addEvent (juce::MidiMessage::noteOn (channel, 36 + n % 48, (juce::uint8) 100), t);
                notes.addEvent (juce::MidiMessage::noteOff (channel, 36 + n % 48), t + noteSeconds);
            }
            notes.updateMatchedPairs();

            const juce::SpinLock::ScopedLockType lock (processor.audioLock);
            processor.stemNotes[(size_t) stem].swapWith (notes);
        }

        const int length = (int) benchRate * songSeconds;
        if (layered)
        {
            juce::Random random (42);
            for (int stem = 0; stem < zvl::numStems; ++stem)
            {
                juce::AudioBuffer<float> audio (2, length);
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < length; ++k)
                        audio.setSample (ch, k, (random.nextFloat() - 0.5f) * 0.1f);
                processor.instrumentLayer[(size_t) stem] = true;
                const juce::SpinLock::ScopedLockType lock (processor.audioLock);
                std::swap (processor.stems[(size_t) stem].rendered, audio);
            }
        }

        processor.songLength = length;
        processor.stemsReady = true;
        processor.playing = true;
        ready = true;
    }

    ZarvelAudioProcessor processor;
    bool ready = false;
};

/** `blockSize`: the block size the device delivers; the processor stays prepared for 512. */
void measureSong (benchmark::State& state, HostedSong& song, int blockSize = benchBlock)
{
    if (! song.ready)
    {
        state.SkipWithError ("the test instrument could not be loaded");
        return;
    }
    vesk::bench::measureProcessBlock (state, song.processor, blockSize, benchRate, warmUpBlocks);
}

void processBlockSixHostedInstruments (benchmark::State& state)
{
    static HostedSong song (false);
    measureSong (state, song, (int) state.range (0));
}

/** The heaviest callback the Output page can ask for: six stems in layer mode, each playing its
    rendered audio and its hosted instrument. The worst block and the 99.9th percentile show
    whether any block comes near the budget, which the mean would hide. */
void processBlockSixStemsLayeredWithInstruments (benchmark::State& state)
{
    static HostedSong song (true);
    measureSong (state, song);
}
} // namespace

BENCHMARK (processBlockSixHostedInstruments)->Arg (benchBlock)->Arg (700)->Arg (4096)->Unit (benchmark::kMicrosecond);
// Enough blocks (over a minute of song) for a meaningful 99.9th percentile.
BENCHMARK (processBlockSixStemsLayeredWithInstruments)->Unit (benchmark::kMicrosecond)->Iterations (8000);
#endif
