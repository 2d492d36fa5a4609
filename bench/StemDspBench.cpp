#include <benchmark/benchmark.h>

#include <engine/AudioToMidi.h>
#include <engine/RenderChain.h>
#include <engine/TimeStretch.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

// Every benchmark here runs on a three-minute stereo stem at 48 kHz and reports "x_realtime":
// seconds of audio processed per second of wall time (above 1 is faster than real time).
namespace
{
constexpr double kRate = 48000.0;
constexpr double kStemSeconds = 180.0;
constexpr int kStemSamples = (int) (kRate * kStemSeconds);

/** A melody of plain tones, a new note every 250 ms. */
const juce::AudioBuffer<float>& pitchedStem()
{
    static const auto stem = []
    {
        juce::AudioBuffer<float> b (2, kStemSamples);
        const int notesPerStep = (int) (kRate / 4);
        double phase = 0.0;
        for (int i = 0; i < kStemSamples; ++i)
        {
            const int step = i / notesPerStep;
            const double freq = 220.0 * std::pow (2.0, ((step * 5) % 12) / 12.0);
            phase += juce::MathConstants<double>::twoPi * freq / kRate;
            const auto v = 0.4f * (float) std::sin (phase);
            b.setSample (0, i, v);
            b.setSample (1, i, v * 0.9f);
        }
        return b;
    }();
    return stem;
}

/** Kick, snare and hats in eighth notes at 120 BPM. */
const juce::AudioBuffer<float>& drumStem()
{
    static const auto stem = []
    {
        juce::AudioBuffer<float> b (2, kStemSamples);
        b.clear();
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> white (-1.0f, 1.0f);
        const int eighth = (int) (kRate / 4);
        for (int start = 0, n = 0; start < kStemSamples; start += eighth, ++n)
            for (int i = 0; i < eighth && start + i < kStemSamples; ++i)
            {
                const double t = i / kRate;
                float v = 0.3f * white (rng) * (float) std::exp (-t * 60.0);
                if (n % 4 == 0)
                    v += 0.9f * (float) (std::sin (juce::MathConstants<double>::twoPi * 70.0 * t) * std::exp (-t * 25.0));
                else if (n % 4 == 2)
                    v += (float) ((0.5 * std::sin (juce::MathConstants<double>::twoPi * 300.0 * t) + 0.4 * white (rng)) * std::exp (-t * 30.0));
                b.setSample (0, start + i, v);
                b.setSample (1, start + i, v);
            }
        return b;
    }();
    return stem;
}

void reportRealTime (benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter (kStemSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void renderWith (benchmark::State& state, const zvl::StemRenderSettings& settings)
{
    // The stem is made once, and each iteration's fresh copy of it is made with the clock stopped:
    // only the chain itself is timed.
    const auto& stem = pitchedStem();
    juce::AudioBuffer<float> working;
    for (auto _ : state)
    {
        state.PauseTiming();
        working.makeCopyOf (stem);
        state.ResumeTiming();
        zvl::renderStemChain (working, settings, kRate, 120.0, 4);
        benchmark::DoNotOptimize (working.getReadPointer (0));
    }
    reportRealTime (state);
}
} // namespace

/** Every effect on at its default amount (the Filter swept up), with a four-band EQ. */
static zvl::StemRenderSettings everyEffect()
{
    zvl::StemRenderSettings s;
    s.fxOn.fill (true);
    s.fxAmount = zvl::fxDefaultAmounts;
    s.fxAmount[(size_t) zvl::fxAmountSlot (zvl::fxFilter)] = 0.7f;
    s.eq = { { { zvl::StemFx::EqBand::lowShelf, 90, 3, 0.7f }, { zvl::StemFx::EqBand::peak, 400, -4, 1 },
               { zvl::StemFx::EqBand::peak, 2500, 2, 1 }, { zvl::StemFx::EqBand::highShelf, 9000, 5, 0.7f } } };
    return s;
}

static void renderChainEveryEffect (benchmark::State& state)
{
    renderWith (state, everyEffect());
}

/** Everything a stem can have at once: half-time, a pitch shift and every effect. */
static void renderFullChain (benchmark::State& state)
{
    auto s = everyEffect();
    s.halfTime = true;
    s.pitch = 7;
    renderWith (state, s);
}

/** One effect alone (the argument is its id), to see where a full render's time goes. */
static void renderOneEffect (benchmark::State& state)
{
    const auto all = everyEffect();
    zvl::StemRenderSettings s = all;
    s.fxOn.fill (false);
    const auto effect = (size_t) state.range (0);
    s.fxOn[effect] = true;
    state.SetLabel (zvl::fxNames[effect]);
    renderWith (state, s);
}

static void renderHalfTime (benchmark::State& state)
{
    zvl::StemRenderSettings s;
    s.halfTime = true;
    renderWith (state, s);
}

static void renderPitchUpSeven (benchmark::State& state)
{
    zvl::StemRenderSettings s;
    s.pitch = 7;
    renderWith (state, s);
}

static void transcribeDrumStem (benchmark::State& state)
{
    const auto& stem = drumStem(); // made before the clock starts
    for (auto _ : state)
    {
        juce::MidiMessageSequence notes;
        zvl::AudioToMidi::transcribeDrums (stem, kRate, notes);
        benchmark::DoNotOptimize (notes.getNumEvents());
    }
    reportRealTime (state);
}

/** The argument is the stem's level in dB: 0 as made, -40 for a stem mixed low, whose frames
    are judged against its own loudest and cost the same. */
static void transcribePitchedStem (benchmark::State& state)
{
    auto stem = pitchedStem(); // made before the clock starts
    stem.applyGain (juce::Decibels::decibelsToGain ((float) state.range (0)));
    for (auto _ : state)
    {
        juce::MidiMessageSequence notes;
        zvl::AudioToMidi::transcribePitched (stem, kRate, notes);
        benchmark::DoNotOptimize (notes.getNumEvents());
    }
    reportRealTime (state);
}

/** How long a transcription takes to return once its flag is raised part way (argument 0: drums,
    1: pitched): what closing the window waits for when a transcription is running. Only that
    wait is timed. */
static void abandonTranscription (benchmark::State& state)
{
    const bool drums = state.range (0) == 0;
    const auto& stem = drums ? drumStem() : pitchedStem();
    state.SetLabel (drums ? "drums" : "pitched");
    // Far into the run, yet well before it could end.
    constexpr auto kRunFor = std::chrono::milliseconds (40);
    bool everFinished = false;
    for (auto _ : state)
    {
        std::atomic<bool> stop { false };
        bool finished = false;
        std::thread worker ([&]
        {
            juce::MidiMessageSequence notes;
            finished = drums ? zvl::AudioToMidi::transcribeDrums (stem, kRate, notes, &stop)
                             : zvl::AudioToMidi::transcribePitched (stem, kRate, notes, &stop);
        });
        std::this_thread::sleep_for (kRunFor);
        const auto raised = std::chrono::steady_clock::now();
        stop = true;
        worker.join();
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - raised).count());
        everFinished = everFinished || finished;
    }
    if (everFinished)
        state.SkipWithError ("a transcription ended before its flag was raised: nothing was measured");
}

// Single-threaded, several iterations: one render of every effect is the figure the window waits
// for (in the background) after an edit.
BENCHMARK (renderChainEveryEffect)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (4);
BENCHMARK (renderFullChain)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (4);
BENCHMARK (renderOneEffect)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2)->DenseRange (0, zvl::numEffects - 1);
BENCHMARK (renderHalfTime)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
BENCHMARK (renderPitchUpSeven)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
BENCHMARK (transcribeDrumStem)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
BENCHMARK (transcribePitchedStem)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2)->Arg (0)->Arg (-40);
BENCHMARK (abandonTranscription)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (10)->Arg (0)->Arg (1);
