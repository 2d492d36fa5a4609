#pragma once

#include "TestSupport.h"

#include <app/JackProbe.h>
#include <app/PluginProcessor.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace vesk::test
{
/** The JACK probe program the build put beside the application, or a missing file. */
inline juce::File jackProbeProgram()
{
    for (auto* config : { "RelWithDebInfo", "Release", "Debug", "MinSizeRel" })
    {
        auto f = juce::File (VESK_BINARY_DIR).getChildFile ("Vesk_artefacts").getChildFile (config)
                     .getChildFile ("Standalone").getChildFile (zvl::jackProbeName);
        if (f.existsAsFile())
            return f;
    }
    return {};
}

/** The number of threads this process runs now. */
inline int threadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

/** A stand-in for the JACK probe program: a shell script that adds its process id to `pids`, a
    line each time it runs, and then runs `body` (its exit status is what the probe says). */
inline juce::File shellProbe (const juce::String& body, const juce::File& pids)
{
    auto file = freshDir ("probe").getChildFile ("probe.sh");
    file.replaceWithText ("#!/bin/sh\necho $$ >> '" + pids.getFullPathName() + "'\n" + body + "\n", false, false, "\n");
    file.setExecutePermission (true);
    return file;
}

/** Two channels of a sine at `frequency` and half of full scale. */
inline juce::AudioBuffer<float> tone (double frequency, double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int k = 0; k < numSamples; ++k)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, k, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * k / sampleRate));
    return buffer;
}

/** The frequency of a clean tone in a block's first channel: its upward zero crossings per second,
    counted from the first to the last, so that silence before the tone starts or after it ends
    (a recording started late catches some) does not lower it. 0 when the block holds no cycle. */
inline double toneFrequency (const juce::AudioBuffer<float>& played, double sampleRate)
{
    int crossings = 0, firstCrossing = 0, lastCrossing = 0;
    for (int k = 1; k < played.getNumSamples(); ++k)
    {
        if (played.getSample (0, k - 1) < 0.0f && played.getSample (0, k) >= 0.0f)
        {
            if (crossings++ == 0)
                firstCrossing = k;
            lastCrossing = k;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (lastCrossing - firstCrossing);
}

/** A buffer of `numSamples` samples holding `value` in every sample of every channel. */
inline juce::AudioBuffer<float> constantBuffer (int channels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);
    return buffer;
}

/** A buffer whose sample k of every channel is k + 1, so that output values name their source. */
inline juce::AudioBuffer<float> rampBuffer (int channels, int numSamples)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int k = 0; k < numSamples; ++k)
            buffer.setSample (ch, k, (float) (k + 1));
    return buffer;
}

/** Installs the stems' played buffers the way the worker does, and switches the callback to them. */
inline void installStems (ZarvelAudioProcessor& p, const std::array<juce::AudioBuffer<float>, 6>& buffers)
{
    std::array<juce::AudioBuffer<float>, 6> audio (buffers), rendered (buffers);
    int length = 0;
    {
        const zvl::SharedAudio::Hold hold (p.sharedAudio);
        for (size_t i = 0; i < buffers.size(); ++i)
        {
            std::swap (p.stems[i].rendered, rendered[i]);
            std::swap (p.stems[i].audio, audio[i]);
            length = juce::jmax (length, buffers[i].getNumSamples());
        }
        p.songLength = length;
        p.stemsReady = true;
    }
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        p.sharedAudio.retire (rendered[i]);
        p.sharedAudio.retire (audio[i]);
    }
}

/** Installs `mix` as the instrumental the way the worker does before any stem is there: the
    callback plays the full mix. */
inline void installFullMix (ZarvelAudioProcessor& p, const juce::AudioBuffer<float>& mix)
{
    juce::AudioBuffer<float> installed (mix);
    {
        const zvl::SharedAudio::Hold hold (p.sharedAudio);
        std::swap (p.fullMix, installed);
        p.stemsReady = false;
        p.fitSongLengthToInstalled();
    }
    p.sharedAudio.retire (installed);
    p.hasTrack = true;
}

/** One MIDI event as an instrument received it. */
struct ReceivedEvent
{
    int block = 0;
    int offset = 0;
    juce::MidiMessage message;
};

/** An instrument that records the MIDI it gets and plays a constant 0.25 on every channel. */
class RecordingInstrument : public juce::AudioPluginInstance
{
public:
    RecordingInstrument()
        : AudioPluginInstance (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
    }

    static constexpr float outputValue = 0.25f;

    std::vector<ReceivedEvent> events;
    std::atomic<int> blocks { 0 };
    std::atomic<int> prepared { 0 };
    double preparedRate = 0.0;
    int preparedBlock = 0;

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = "Recorder";
        d.pluginFormatName = "Test";
        d.isInstrument = true;
    }

    const juce::String getName() const override { return "Recorder"; }
    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
        ++prepared;
    }
    void releaseResources() override {}
    using juce::AudioPluginInstance::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        for (const auto meta : midi)
            events.push_back ({ blocks.load(), meta.samplePosition, meta.getMessage() });
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), outputValue, buffer.getNumSamples());
        ++blocks;
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    std::vector<ReceivedEvent> allNotesOff() const
    {
        std::vector<ReceivedEvent> found;
        for (const auto& e : events)
            if (e.message.isAllNotesOff())
                found.push_back (e);
        return found;
    }
};

/** Hosts a recording instrument on a stem, as the instrument loader does. */
inline RecordingInstrument& hostRecorder (ZarvelAudioProcessor& p, int stem)
{
    auto instrument = std::make_unique<RecordingInstrument>();
    auto& ref = *instrument;
    const juce::SpinLock::ScopedLockType lock (p.audioLock);
    p.stemInstruments[(size_t) stem] = std::move (instrument);
    return ref;
}
} // namespace vesk::test
