#include "BenchSupport.h"

#include <app/PluginProcessor.h>
#include <ui/output/PianoRoll.h>
#include <ui/output/RenderReuse.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

// A song plays in real time while the editing a user does on the Output page runs beside it,
// through the application's own paths: renders, the full-mix, stem and notes exports, the piano
// roll, the service's notes, a transcription, a stem replaced; with stems of many notes. Playback
// must never drop out, and no thread but the audio thread may keep the audio lock for long.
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
    playing song that came out silent and the heap calls the callback made. */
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
        p.replaceStemAudio (stem, noiseSong (stem + 1), true);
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

    double longestHold = 0.0;
    long blocks = 0, silent = 0;
    vesk::bench::HeapCalls heap;

    for (auto _ : state)
    {
        zvl::SharedAudio::measureHolds (true);
        PacedCallback device (p);

        // Render requests as the effects panel makes them: Reverb on two stems, then off again.
        p.stems[1].fxOn[0] = true;
        p.stems[4].fxOn[0] = true;
        p.requestStemRender (1);
        p.requestStemRender (4);
        waitForWorkers (p);
        p.stems[1].fxOn[0] = false;
        p.stems[4].fxOn[0] = false;
        p.requestStemRender (1);
        p.requestStemRender (4);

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
        p.replaceStemAudio (5, noiseSong (7), true);
        waitForWorkers (p);

        device.stop();
        zvl::SharedAudio::measureHolds (false);
        longestHold = juce::jmax (longestHold, zvl::SharedAudio::longestHoldMs());
        blocks += device.blocks;
        silent += device.silentBlocks;
        heap.allocations += device.heap.allocations;
        heap.releases += device.heap.releases;
    }

    state.counters["notes_per_stem"] = (double) notesPerStem;
    state.counters["blocks"] = (double) blocks;
    state.counters["silent_blocks"] = (double) silent;
    state.counters["lock_hold_max_ms"] = longestHold;
    state.counters["audio_allocs"] = (double) heap.allocations;
    state.counters["audio_frees"] = (double) heap.releases;
}
} // namespace

BENCHMARK (playbackWhileEditing)->Name ("PlaybackWhileEditing")->Arg (1500)->Arg (20000)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
