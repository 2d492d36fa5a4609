// A change of the device's sample rate with a three-minute song installed (the instrumental and
// six stereo stems): the device's preparation at the new rate, then the song's conversion in the
// background until every stem plays again, with the message thread running its event loop
// meanwhile.
//
// Counters: "prepare_cpu_ms" and "prepare_wall_ms", the calling thread's CPU time and the wall
// time of prepareToPlay; "until_stems_play_ms", from the call until every stem plays its converted
// audio again; "until_converted_ms", until nothing installed waits for its conversion any more (the
// full mix and the stems' sources come after what plays); "message_longest_ms", the longest the
// message thread stayed away from its event loop from the call until then (prepareToPlay itself
// included).

#include "BenchSupport.h"

#include <app/PluginProcessor.h>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
constexpr double fromRate = 48000.0;
constexpr double toRate = 44100.0;
constexpr int songSeconds = 180;
constexpr int block = 512;
constexpr double conversionLimitMs = 600000.0;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool everyStemPlays (ZarvelAudioProcessor& p)
{
    const zvl::SharedAudio::Hold hold (p.sharedAudio);
    for (int s = 0; s < zvl::numStems; ++s)
        if (p.pendingConversions.isPending (zvl::PendingConversions::renderedSlot (s), p.stems[(size_t) s].rendered))
            return false;
    return true;
}

void rateChangeOnAThreeMinuteSong (benchmark::State& state)
{
    for (auto _ : state)
    {
        ZarvelAudioProcessor p;
        p.prepareToPlay (fromRate, block);
        std::array<juce::AudioBuffer<float>, zvl::numStems> separated;
        for (size_t s = 0; s < separated.size(); ++s)
            separated[s] = vesk::bench::repeatedNoise (songSeconds, fromRate, (int) s + 1, 0.2f);
        vesk::bench::installSongAsJobDoes (p, vesk::bench::repeatedNoise (songSeconds, fromRate, 99, 0.2f),
                                           std::move (separated));
        for (int s = 0; s < zvl::numStems; ++s)
            while (p.isStemRendering (s))
                juce::Thread::sleep (1);
        p.playing = true;

        const double start = nowMs();
        const double cpuStart = vesk::bench::threadCpuSeconds();
        p.prepareToPlay (toRate, block);
        const double prepareCpuMs = (vesk::bench::threadCpuSeconds() - cpuStart) * 1000.0;
        const double prepareWallMs = nowMs() - start;

        // The event loop runs as it would in the application while the conversion goes on.
        double longest = prepareWallMs;
        double lastReturn = nowMs();
        double untilPlaysMs = -1.0;
        while (p.songConversionRate() > 0.0 && nowMs() - start < conversionLimitMs)
        {
            if (untilPlaysMs < 0.0 && everyStemPlays (p))
                untilPlaysMs = nowMs() - start;
            juce::dispatchNextMessageOnSystemQueue (true);
            const double now = nowMs();
            longest = std::max (longest, now - lastReturn);
            lastReturn = now;
            juce::Thread::sleep (1);
            lastReturn = nowMs();
        }
        const double untilConvertedMs = nowMs() - start;
        if (untilPlaysMs < 0.0)
            untilPlaysMs = untilConvertedMs;
        if (p.songConversionRate() > 0.0)
        {
            state.SkipWithError ("the conversion did not end");
            return;
        }

        state.counters["prepare_cpu_ms"] = prepareCpuMs;
        state.counters["prepare_wall_ms"] = prepareWallMs;
        state.counters["until_stems_play_ms"] = untilPlaysMs;
        state.counters["until_converted_ms"] = untilConvertedMs;
        state.counters["message_longest_ms"] = longest;
    }
}
} // namespace

BENCHMARK (rateChangeOnAThreeMinuteSong)->Unit (benchmark::kMillisecond)->Iterations (1);
