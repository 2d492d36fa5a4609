#include "BenchSupport.h"

#include <app/PluginProcessor.h>
#include <cloud/AudioDownload.h>
#include <engine/TempRender.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <thread>

// What the process holds once a three-minute song is on the Output page and has been worked
// with: the instrumental and six stems loaded as a finished job loads them (which renders the
// Guitar stem's Remove Bleed), a stem transcribed and rendered again, the mix and a stem exported. Set against the
// sum of the audio buffers the processor then holds: what the work freed must not stay resident.
namespace
{
constexpr double benchRate = 48000.0;
// The rate the service delivers its audio at.
constexpr double serviceRate = 44100.0;
constexpr int songSeconds = 180;
constexpr int guitarStem = 3;
constexpr int bassStem = 1;

using vesk::bench::bufferMegabytes;
using vesk::bench::statusMegabytes;

/** Every audio buffer the processor holds, in megabytes. */
double heldBufferMegabytes (ZarvelAudioProcessor& p)
{
    const zvl::SharedAudio::Hold hold (p.sharedAudio);
    double sum = bufferMegabytes (p.fullMix) + bufferMegabytes (p.workBuffer);
    for (size_t s = 0; s < p.stems.size(); ++s)
        sum += bufferMegabytes (p.stems[s].rendered) + bufferMegabytes (p.stems[s].audio)
               + bufferMegabytes (p.instrumentBuffers[s]);
    return sum;
}

void outputPageMemory (benchmark::State& state)
{
    const double atStart = statusMegabytes ("VmRSS");
    double held = 0.0, buffers = 0.0, workPeak = 0.0, afterInstall = 0.0;
    for (auto _ : state)
    {
        ZarvelAudioProcessor p;
        p.prepareToPlay (benchRate, 512);

        // Each piece of work on a thread of its own, as the application runs it: the job, the
        // transcription worker, the render queue and the workers that prepare the drag-out files.
        // Every thread takes a heap arena of its own, which keeps what the thread freed.
        const auto onThread = [] (const std::function<void()>& work)
        {
            std::thread thread (work);
            thread.join();
        };
        onThread ([&p]
        {
            // As the job receives them: WAV files at the service's rate, decoded and converted.
            const auto received = [&p] (int seed)
            {
                juce::MemoryBlock bytes;
                zvl::encodeWav24 (vesk::bench::repeatedNoise (songSeconds, serviceRate, seed, 0.2f), serviceRate, bytes);
                juce::AudioBuffer<float> decoded;
                double fileRate = 0.0;
                zvl::decodeAudioBytes (bytes.getData(), bytes.getSize(), decoded, fileRate);
                ZarvelAudioProcessor::resampleInPlace (decoded, fileRate, p.sampleRate.load());
                return decoded;
            };
            std::array<juce::AudioBuffer<float>, zvl::numStems> separated;
            for (size_t s = 0; s < separated.size(); ++s)
                separated[s] = received ((int) s + 1);
            vesk::bench::installSongAsJobDoes (p, received (99), std::move (separated));
        });
        afterInstall = statusMegabytes ("VmRSS") - atStart;

        // The peak from here on is what the work on the page costs on top of the song itself.
        juce::File ("/proc/self/clear_refs").replaceWithText ("5");
        const double installed = statusMegabytes ("VmRSS");
        onThread ([&p] { p.ensureStemSeq (bassStem); });
        onThread ([&p] { p.renderStemFx (guitarStem); });
        onThread ([&p] { p.writeMasterWavTemp().deleteFile(); });
        onThread ([&p] { p.writeStemWavTemp (guitarStem).deleteFile(); });

        held = statusMegabytes ("VmRSS") - atStart;
        workPeak = statusMegabytes ("VmHWM") - installed;
        buffers = heldBufferMegabytes (p);
    }

    state.counters["rss_mb"] = held;
    state.counters["rss_after_install_mb"] = afterInstall;
    state.counters["buffers_mb"] = buffers;
    state.counters["rss_over_buffers"] = buffers > 0.0 ? held / buffers : 0.0;
    state.counters["work_peak_above_song_mb"] = workPeak;
}
} // namespace

BENCHMARK (outputPageMemory)->Name ("OutputPageMemory")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
