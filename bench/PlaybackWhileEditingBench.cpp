#include "BenchSupport.h"

#include <app/PluginProcessor.h>
#include <ui/output/RenderReuse.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

// A song plays in real time while the editing a user does on the Output page runs beside it:
// renders, the full-mix and stem exports, a transcription, a stem replaced. Playback must never
// drop out, and no thread but the audio thread may keep the audio lock for long.
namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr int songSeconds = 180;
constexpr int guitarStem = 3;

juce::AudioBuffer<float> noiseSong (int seed)
{
    return vesk::bench::repeatedNoise (songSeconds, benchRate, seed, 0.1f);
}

/** Installs a stem's source and its render as the worker would: prepared outside, swapped under
    the lock, the old storage retired after. */
void installStem (ZarvelAudioProcessor& p, int stem, juce::AudioBuffer<float> audio)
{
    juce::AudioBuffer<float> rendered;
    rendered.makeCopyOf (audio);
    {
        const zvl::SharedAudio::Hold hold (p.sharedAudio);
        std::swap (p.stems[(size_t) stem].audio, audio);
        std::swap (p.stems[(size_t) stem].rendered, rendered);
        p.stemSourceReplaced (stem);
        p.hasNotes[(size_t) stem] = false;
        p.fitSongLengthToInstalled();
    }
    p.sharedAudio.retire (audio);
    p.sharedAudio.retire (rendered);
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

void waitForRenders (ZarvelAudioProcessor& p)
{
    for (int stem = 0; stem < zvl::numStems; ++stem)
        while (p.isStemRendering (stem))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void playbackWhileEditing (benchmark::State& state)
{
    ZarvelAudioProcessor p;
    p.prepareToPlay (benchRate, benchBlock);
    for (int stem = 0; stem < zvl::numStems; ++stem)
        installStem (p, stem, noiseSong (stem + 1));
    {
        const zvl::SharedAudio::Hold hold (p.sharedAudio);
        auto mix = noiseSong (99);
        std::swap (p.fullMix, mix);
        p.fitSongLengthToInstalled();
    }
    p.stemsReady = true;
    p.playing = true;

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
        waitForRenders (p);
        p.stems[1].fxOn[0] = false;
        p.stems[4].fxOn[0] = false;
        p.requestStemRender (1);
        p.requestStemRender (4);

        // Meanwhile, on this thread: the full mix and a stem exported, a fingerprint, a
        // transcription and a stem replaced, then rendered on this thread as the worker does.
        benchmark::DoNotOptimize (zvl::fullMixSignature (p));
        p.writeMasterWavTemp().deleteFile();
        p.writeStemWavTemp (2).deleteFile();
        p.hasNotes[(size_t) guitarStem] = false;
        p.ensureStemSeq (guitarStem);
        installStem (p, 5, noiseSong (7));
        p.renderStemFx (5);
        waitForRenders (p);

        device.stop();
        zvl::SharedAudio::measureHolds (false);
        longestHold = juce::jmax (longestHold, zvl::SharedAudio::longestHoldMs());
        blocks += device.blocks;
        silent += device.silentBlocks;
        heap.allocations += device.heap.allocations;
        heap.releases += device.heap.releases;
    }

    state.counters["blocks"] = (double) blocks;
    state.counters["silent_blocks"] = (double) silent;
    state.counters["lock_hold_max_ms"] = longestHold;
    state.counters["audio_allocs"] = (double) heap.allocations;
    state.counters["audio_frees"] = (double) heap.releases;
}
} // namespace

BENCHMARK (playbackWhileEditing)->Name ("PlaybackWhileEditing")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
