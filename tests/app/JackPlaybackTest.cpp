#include "AppTestSupport.h"
#include "DummyJackServer.h"
#include "TestSupport.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

namespace
{
constexpr double jackRate = 48000.0;
constexpr int jackBlock = 512;
constexpr int callbacksWanted = 40;
constexpr int startTimeoutMs = 10000;

/** Sits between the device and the player, so the test sees every block the device gets. */
class OutputProbe : public juce::AudioIODeviceCallback
{
public:
    explicit OutputProbe (juce::AudioIODeviceCallback& inner) : player (inner) {}

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        player.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);

        float blockPeak = 0.0f;
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                blockPeak = juce::jmax (blockPeak, juce::FloatVectorOperations::findMaximum (outputs[ch], numSamples));
        peak = juce::jmax (peak.load(), blockPeak);
        lastBlockSize = numSamples;
        audioThread = juce::Thread::getCurrentThreadId();
        ++callbacks;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { player.audioDeviceAboutToStart (device); }
    void audioDeviceStopped() override { player.audioDeviceStopped(); }

    std::atomic<int> callbacks { 0 };
    std::atomic<int> lastBlockSize { 0 };
    std::atomic<float> peak { 0.0f };
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr };

private:
    juce::AudioIODeviceCallback& player;
};
} // namespace

TEST (JackPlayback, ProcessorPlaysALoadedBufferThroughARealJackServer)
{
    vesk::test::DummyJackServer server (jackRate, jackBlock);
    ASSERT_TRUE (server.started()) << "jackd (Debian's jackd2) is needed";
    ASSERT_TRUE (server.waitUntilReady());
    ::setenv ("JACK_DEFAULT_SERVER", server.name.toRawUTF8(), 1);

    ZarvelAudioProcessor processor;
    {
        // One second of a 440 Hz tone at 0.5 as the instrumental.
        juce::AudioBuffer<float> tone (2, (int) jackRate);
        for (int k = 0; k < tone.getNumSamples(); ++k)
        {
            const auto v = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * k / jackRate);
            tone.setSample (0, k, v);
            tone.setSample (1, k, v);
        }
        const juce::SpinLock::ScopedLockType lock (processor.audioLock);
        processor.songLength = tone.getNumSamples();
        processor.fullMix = std::move (tone);
    }
    processor.playing = true;

    juce::AudioDeviceManager devices;
    devices.setCurrentAudioDeviceType ("JACK", true);
    ASSERT_EQ (devices.initialise (0, 2, nullptr, true), juce::String());
    auto* device = devices.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");

    juce::AudioProcessorPlayer player;
    player.setProcessor (&processor);
    OutputProbe probe (player);
    devices.addAudioCallback (&probe);

    const bool enough = vesk::test::pumpUntil ([&] { return probe.callbacks >= callbacksWanted; }, startTimeoutMs);

    devices.removeAudioCallback (&probe);
    player.setProcessor (nullptr);
    devices.closeAudioDevice();
    ::unsetenv ("JACK_DEFAULT_SERVER");

    ASSERT_TRUE (enough) << "JACK delivered " << probe.callbacks << " callbacks";
    EXPECT_EQ (processor.sampleRate, jackRate);
    EXPECT_EQ (probe.lastBlockSize, jackBlock);
    EXPECT_NE (probe.audioThread.load(), juce::Thread::getCurrentThreadId()) << "callbacks come from JACK's own thread";
    EXPECT_NEAR (probe.peak, 0.5f, 0.01f) << "the tone reached the device's output";
    EXPECT_GT (processor.playPosition, 0);
}
