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
    song, playing. */
struct HostedSong
{
    HostedSong()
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

        processor.songLength = (int) benchRate * songSeconds;
        processor.stemsReady = true;
        processor.playing = true;
        ready = true;
    }

    ZarvelAudioProcessor processor;
    bool ready = false;
};

HostedSong& hostedSong()
{
    static HostedSong song;
    return song;
}

void processBlockSixHostedInstruments (benchmark::State& state)
{
    auto& song = hostedSong();
    if (! song.ready)
    {
        state.SkipWithError ("the test instrument could not be loaded");
        return;
    }

    // range(0): the block size the device delivers; the processor stays prepared for 512.
    vesk::bench::measureProcessBlock (state, song.processor, (int) state.range (0), benchRate, warmUpBlocks);
}
} // namespace

BENCHMARK (processBlockSixHostedInstruments)->Arg (benchBlock)->Arg (700)->Arg (4096)->Unit (benchmark::kMicrosecond);
#endif
