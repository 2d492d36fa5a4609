#include "BenchSupport.h"
#include "HoldWatch.h"

#include <app/PluginProcessor.h>
#include <ui/output/PianoRoll.h>
#include <ui/output/RenderReuse.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

// A song plays in real time while the editing a user does on the Output page runs beside it,
// through the application's own paths: renders, the full-mix, stem and notes exports, the piano
// roll, the service's notes, a transcription, a stem replaced; with stems of many notes. Nothing
// may be allocated or freed inside a hold of the audio lock, and the callback never waits on it.
// Every kind of hold is reported apart, with its longest time and the processor time its thread
// ran inside it: a hold far longer than its processor time was a holder the system stopped
// running, not work under the lock. A silent block is a block the callback gave up after its short
// try of the lock, which only such a stopped holder makes happen: how often is the scheduler's.
namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr int songSeconds = 180;
constexpr int bassStem = 1, pianoStem = 2, guitarStem = 3;

juce::AudioBuffer<float> noiseSong (int seed)
{
    return vesk::bench::repeatedNoise (songSeconds, benchRate, seed, 0.1f);
}

/** `count` notes of a stem, one after another, as the service sends them. */
juce::MidiMessageSequence servedNotes (int count, int stem)
{
    juce::MidiMessageSequence seq;
    const double spacing = songSeconds / (double) juce::jmax (count, 1);
    for (int i = 0; i < count; ++i)
    {
        const int note = 36 + (i * 5 + stem) % 48;
        seq.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 96), i * spacing);
        seq.addEvent (juce::MidiMessage::noteOff (1, note), (i + 0.5) * spacing);
    }
    seq.updateMatchedPairs();
    return seq;
}

/** The audio device: one block every 512 / 48000 s on its own thread, counting the blocks of a
    playing song that came out silent and the heap calls the callback made; its thread is the
    callback's for the hold watcher. */
class PacedCallback
{
public:
    explicit PacedCallback (ZarvelAudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~PacedCallback() { stop(); }

    void stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }

    long blocks = 0, silentBlocks = 0;
    vesk::bench::HeapCalls heap;

private:
    void run()
    {
        juce::AudioBuffer<float> out (2, benchBlock);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (benchBlock / benchRate);
        auto next = std::chrono::steady_clock::now();

        vesk::bench::HoldWatch::markCallbackThread();
        vesk::bench::startCountingAllocations();
        while (! done)
        {
            processor.processBlock (out, midi);
            ++blocks;
            if (out.getMagnitude (0, benchBlock) == 0.0f)
                ++silentBlocks;

            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
        heap = vesk::bench::stopCountingAllocations();
    }

    ZarvelAudioProcessor& processor;
    std::atomic<bool> done { false };
    std::thread thread;
};

/** Waits for the renders and transcriptions that edits started on the processor's workers. */
void waitForWorkers (ZarvelAudioProcessor& p)
{
    for (int stem = 0; stem < zvl::numStems; ++stem)
        while (p.isStemRendering (stem))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    while (p.shortWorkers.running() > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

/** Six stems of a three-minute song, installed as a replacement from a file installs them, each
    with `notesPerStem` of the service's notes. */
void startSong (ZarvelAudioProcessor& p, int notesPerStem)
{
    p.prepareToPlay (benchRate, benchBlock);
    for (int stem = 0; stem < zvl::numStems; ++stem)
        p.replaceStemAudio (stem, noiseSong (stem + 1), true, benchRate);
    waitForWorkers (p);
    p.stemsReady = true;

    std::array<juce::MidiMessageSequence, zvl::numStems> served;
    for (int stem = 0; stem < zvl::numStems; ++stem)
        served[(size_t) stem] = servedNotes (notesPerStem, stem);
    p.applyServerStemNotes (served);
    p.playing = true;
}

void playbackWhileEditing (benchmark::State& state)
{
    const int notesPerStem = (int) state.range (0);
    ZarvelAudioProcessor p;
    startSong (p, notesPerStem);

    using Kind = zvl::SharedAudio::HoldKind;
    std::array<zvl::SharedAudio::HoldFigures, zvl::SharedAudio::numHoldKinds> figures {};
    double longestHold = 0.0;
    long blocks = 0, silent = 0, callbackHolds = 0;
    vesk::bench::HeapCalls heap, inHolds;
    const auto blocksWithoutLockBefore = p.blocksWithoutLock.load();

    for (auto _ : state)
    {
        const vesk::bench::HoldWatch watch;
        PacedCallback device (p);

        // Render requests as the effects panel makes them: Reverb on two stems and the EQ on a
        // third, then off again.
        p.stems[1].fxOn[0] = true;
        p.stems[4].fxOn[0] = true;
        p.stems[(size_t) guitarStem].fxOn[zvl::fxEq] = true;
        p.stems[(size_t) guitarStem].eqBands[1].gainDb = 4.0f;
        p.requestStemRender (1);
        p.requestStemRender (4);
        p.requestStemRender (guitarStem);
        waitForWorkers (p);
        p.stems[1].fxOn[0] = false;
        p.stems[4].fxOn[0] = false;
        p.stems[(size_t) guitarStem].fxOn[zvl::fxEq] = false;
        p.requestStemRender (1);
        p.requestStemRender (4);
        p.requestStemRender (guitarStem);

        // Meanwhile, on this thread: the full mix, a stem and every stem's notes exported, a
        // fingerprint, the piano roll opened on a stem and its notes committed, the service's
        // notes arriving, a transcription and a stem replaced from a file.
        benchmark::DoNotOptimize (zvl::fullMixSignature (p));
        p.writeMasterWavTemp().deleteFile();
        p.writeStemWavTemp (2).deleteFile();
        for (int stem = 0; stem < zvl::numStems; ++stem)
            p.writeStemMidiTemp (stem).deleteFile();
        {
            zvl::PianoRoll roll (p, bassStem);
            roll.commit();
        }
        std::array<juce::MidiMessageSequence, zvl::numStems> served;
        served[(size_t) pianoStem] = servedNotes (notesPerStem, pianoStem + 1);
        p.applyServerStemNotes (served);
        p.hasNotes[(size_t) guitarStem] = false;
        p.ensureStemSeq (guitarStem);
        p.replaceStemAudio (5, noiseSong (7), true, benchRate);
        waitForWorkers (p);

        device.stop();
        for (int kind = 0; kind < zvl::SharedAudio::numHoldKinds; ++kind)
        {
            const auto measured = zvl::SharedAudio::measuredHolds ((Kind) kind);
            auto& sum = figures[(size_t) kind];
            sum.holds += measured.holds;
            if (measured.longestMs > sum.longestMs)
            {
                sum.longestMs = measured.longestMs;
                sum.processorMsOfLongest = measured.processorMsOfLongest;
            }
            sum.mostProcessorMs = juce::jmax (sum.mostProcessorMs, measured.mostProcessorMs);
        }
        longestHold = juce::jmax (longestHold, zvl::SharedAudio::longestHoldMs());
        const auto inside = vesk::bench::HoldWatch::heapCallsInside();
        inHolds.allocations += inside.allocations;
        inHolds.releases += inside.releases;
        callbackHolds += vesk::bench::HoldWatch::holdsOnCallbackThread();
        blocks += device.blocks;
        silent += device.silentBlocks;
        heap.allocations += device.heap.allocations;
        heap.releases += device.heap.releases;
    }

    state.counters["notes_per_stem"] = (double) notesPerStem;
    state.counters["blocks"] = (double) blocks;
    state.counters["silent_blocks"] = (double) silent;
    state.counters["blocks_without_lock"] = (double) (p.blocksWithoutLock.load() - blocksWithoutLockBefore);
    state.counters["callback_holds"] = (double) callbackHolds;
    state.counters["heap_calls_in_holds"] = (double) (inHolds.allocations + inHolds.releases);
    for (int kind = 0; kind < zvl::SharedAudio::numHoldKinds; ++kind)
    {
        const auto& sum = figures[(size_t) kind];
        if (sum.holds == 0)
            continue;
        const std::string name = zvl::SharedAudio::holdKindName ((Kind) kind);
        state.counters[name + "_holds"] = (double) sum.holds;
        state.counters[name + "_max_ms"] = sum.longestMs;
        state.counters[name + "_max_cpu_ms"] = sum.processorMsOfLongest;
        state.counters[name + "_cpu_max_ms"] = sum.mostProcessorMs;
    }
    state.counters["lock_hold_max_ms"] = longestHold;
    state.counters["audio_allocs"] = (double) heap.allocations;
    state.counters["audio_frees"] = (double) heap.releases;
}
} // namespace

BENCHMARK (playbackWhileEditing)->Name ("PlaybackWhileEditing")->Arg (1500)->Arg (20000)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
