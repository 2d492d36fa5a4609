#include "BenchSupport.h"

#include <app/PluginProcessor.h>
#include <engine/HeapRelease.h>
#include <ui/output/StemActions.h>

#include <benchmark/benchmark.h>

#include <thread>

// What replacing a stem's audio with a long file costs at its peak, as the strip's worker does it:
// the file read whole, decoded and converted to the processor's rate (`peak_mb`); then with the
// audio installed in the stem, rendered and transcribed as the strip sets off (`whole_peak_mb`).
// Set against the decoded audio (at the file's rate): the file's bytes, the decode and the
// conversion must not each hold a whole copy of the audio at once.
namespace
{
using vesk::bench::bufferMegabytes;
using vesk::bench::statusMegabytes;

constexpr int fileRate = 44100;
constexpr double processorRate = 48000.0;
constexpr int fileChannels = 2;
constexpr int fileSeconds = 19 * 60;
constexpr int bytesPerSample = 2;
constexpr double megabyte = 1024.0 * 1024.0;
constexpr int replacedStem = 2;

void putLe (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

/** A 16-bit WAV of noise, written a block at a time so that making it costs the process nothing. */
juce::File writeLongWav()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("replace-stem-bench.wav");
    const auto frames = (juce::uint32) fileRate * (juce::uint32) fileSeconds;
    const auto dataBytes = frames * (juce::uint32) (fileChannels * bytesPerSample);

    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    putLe (header, 36 + dataBytes, 4);
    header.write ("WAVEfmt ", 8);
    putLe (header, 16, 4);
    putLe (header, 1, 2); // integer PCM
    putLe (header, fileChannels, 2);
    putLe (header, fileRate, 4);
    putLe (header, (juce::uint32) (fileRate * fileChannels * bytesPerSample), 4);
    putLe (header, fileChannels * bytesPerSample, 2);
    putLe (header, 8 * bytesPerSample, 2);
    header.write ("data", 4);
    putLe (header, dataBytes, 4);

    file.deleteFile();
    juce::FileOutputStream out (file);
    out.write (header.getData(), header.getDataSize());
    juce::Random random (7);
    juce::HeapBlock<juce::int16> block (1 << 16);
    for (juce::uint32 written = 0; written < dataBytes;)
    {
        const auto samples = juce::jmin ((juce::uint32) (1 << 16), (dataBytes - written) / bytesPerSample);
        for (juce::uint32 i = 0; i < samples; ++i)
            block[i] = (juce::int16) (random.nextInt (16384) - 8192);
        out.write (block.get(), samples * bytesPerSample);
        written += samples * bytesPerSample;
    }
    return file;
}

void replaceStemMemory (benchmark::State& state)
{
    const auto file = writeLongWav();
    const double fileMegabytes = (double) file.getSize() / megabyte;
    const double decoded = (double) fileRate * fileSeconds * fileChannels * sizeof (float) / megabyte;
    double peak = 0.0, wholePeak = 0.0, result = 0.0;
    bool read = false;
    for (auto _ : state)
    {
        ZarvelAudioProcessor p;
        p.prepareToPlay (processorRate, 512);

        // What earlier benchmarks freed goes back first, so that it neither counts nor is reused
        // unseen. (Not on the message thread, where it does nothing.)
        std::thread ([] { zvl::returnFreedMemory(); }).join();
        juce::File ("/proc/self/clear_refs").replaceWithText ("5");
        const double before = statusMegabytes ("VmRSS");
        juce::AudioBuffer<float> out;
        // On a thread of its own, as the strip's worker runs it.
        std::thread worker ([&] { read = zvl::readReplacementAudio (file, processorRate, out) == zvl::ReplaceOutcome::read; });
        worker.join();
        peak = statusMegabytes ("VmHWM") - before;
        result = bufferMegabytes (out);

        // Installed on the message thread, as the strip does once the worker is done.
        p.replaceStemAudio (replacedStem, std::move (out), true, processorRate);
        while (p.isStemRendering (replacedStem) || p.shortWorkers.running() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        wholePeak = statusMegabytes ("VmHWM") - before;
    }
    file.deleteFile();

    state.counters["file_mb"] = fileMegabytes;
    state.counters["decoded_mb"] = decoded;
    state.counters["result_mb"] = read ? result : 0.0;
    state.counters["peak_mb"] = peak;
    state.counters["peak_over_decoded"] = peak / decoded;
    state.counters["whole_peak_mb"] = wholePeak;
    state.counters["whole_peak_over_decoded"] = wholePeak / decoded;
}
} // namespace

BENCHMARK (replaceStemMemory)->Name ("ReplaceStemMemory")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
