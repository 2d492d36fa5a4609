/*
 * Plays ZarvelAudioProcessor through a JACK server on the dummy driver, started for each test,
 * with the device manager, an AudioProcessorPlayer and an OutputProbe wired as the application
 * wires them. SetUp points JACK_DEFAULT_SERVER at that server before any JACK device is made,
 * installs a tone, registers the made-ahead JACK type, opens two outputs and adds the probe. The
 * tests then kill and restart the server, checking that DeviceWatch stops the transport and brings
 * the device back at a new rate from its worker. They also check that a device made ahead on a
 * dead or playback-less server is never handed out.
 */
#include "AppTestSupport.h"
#include "DummyJackServer.h"
#include "FreezeBound.h"
#include "TestSupport.h"

#include <app/DeviceWatch.h>
#include <app/JackClients.h>
#include <app/JackTypeMadeAhead.h>

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

namespace
{
constexpr double jackRate = 48000.0;
constexpr int jackBlock = 512;
// Forty blocks of 512 samples at 48 kHz is about 0.43 s of playback, well inside startTimeoutMs.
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
        // The player fills the block first, so everything measured below is what the device is
        // about to send.
        player.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);

        float blockPeak = 0.0f;
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                blockPeak = juce::jmax (blockPeak, juce::FloatVectorOperations::findMaximum (outputs[ch], numSamples));
        // Keeps the largest sample seen over all blocks so far. Only this callback writes it; the
        // test reads it after pumping.
        peak = juce::jmax (peak.load(), blockPeak);
        if (numOutputs > 0 && outputs[0] != nullptr && capturing)
        {
            // room is the space left in captured, capped at this block. For example, with 48000
            // slots, 47900 filled and a 512-sample block, it copies 100 and fills the vector.
            // After that, room is zero or less, and nothing more is copied or counted.
            const int room = juce::jmin (numSamples, (int) captured.size() - capturedCount.load());
            if (room > 0)
                std::copy (outputs[0], outputs[0] + room, captured.begin() + capturedCount.load());
            capturedCount += juce::jmax (0, room);
        }
        lastBlockSize = numSamples;
        // Lets the test check that callbacks arrive on a thread other than the one running the
        // test.
        audioThread = juce::Thread::getCurrentThreadId();
        ++callbacks;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { player.audioDeviceAboutToStart (device); }
    void audioDeviceStopped() override { player.audioDeviceStopped(); }

    std::atomic<int> callbacks { 0 };
    std::atomic<int> lastBlockSize { 0 };
    std::atomic<float> peak { 0.0f };
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr };
    /** While `capturing`, the first channel of the output is kept here until it is full (its room
        is made before, so the callback allocates nothing). */
    std::atomic<bool> capturing { false };
    std::vector<float> captured;
    std::atomic<int> capturedCount { 0 };

private:
    juce::AudioIODeviceCallback& player;
};

constexpr double toneHz = 440.0;

/** One second of a tone at half of full scale as the instrumental, at the server's first rate. */
void installTone (ZarvelAudioProcessor& processor)
{
    auto buffer = vesk::test::tone (toneHz, jackRate, (int) jackRate);
    const juce::SpinLock::ScopedLockType lock (processor.audioLock);
    // songLength and fullMix change together under audioLock, so a block taking the same lock sees
    // both or neither.
    processor.songLength = buffer.getNumSamples();
    processor.fullMix = std::move (buffer);
}

/** A JACK server of the test's own, with the processor playing a tone through it as the
    standalone application plays it: the device manager, the player, and a probe between them. */
class JackPlayback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server must be up and answering before JACK_DEFAULT_SERVER names it. The variable is
        // set before makeJackDevicesAhead and initialise, so each JACK client the framework opens
        // connects to this server.
        ASSERT_TRUE (server.started()) << "jackd (Debian's jackd2) is needed";
        ASSERT_TRUE (server.waitUntilReady());
        ::setenv ("JACK_DEFAULT_SERVER", server.name.toRawUTF8(), 1);

        // The tone and the playing flag are in place before the device opens, so the first
        // callbacks already play the tone.
        installTone (processor);
        processor.playing = true;
        jackType = zvl::makeJackDevicesAhead (devices);
        ASSERT_NE (jackType, nullptr);
        devices.setCurrentAudioDeviceType ("JACK", true);
        // initialise returns an empty string on success, here with no inputs and two outputs.
        ASSERT_EQ (devices.initialise (0, 2, nullptr, true), juce::String());
        player.setProcessor (&processor);
        // Sized before the probe is added, so the callback only copies into storage that already
        // exists. jackRate samples is one second at 48 kHz and about 1.09 s at 44.1 kHz.
        probe.captured.resize ((size_t) jackRate);
        devices.addAudioCallback (&probe);
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: the probe leaves the device before the player drops the
        // processor, and the device closes while the server still runs.
        devices.removeAudioCallback (&probe);
        player.setProcessor (nullptr);
        devices.closeAudioDevice();
        ::unsetenv ("JACK_DEFAULT_SERVER");
    }

    // Declared first, so the server starts before the device manager exists and is destroyed after
    // it.
    vesk::test::DummyJackServer server { jackRate, jackBlock };
    ZarvelAudioProcessor processor;
    juce::AudioDeviceManager devices;
    zvl::JackTypeMadeAhead* jackType = nullptr;
    juce::AudioProcessorPlayer player;
    // Declared after player, because the probe forwards each call to it.
    OutputProbe probe { player };
};
} // namespace

TEST_F (JackPlayback, ProcessorPlaysALoadedBufferThroughARealJackServer)
{
    auto* device = devices.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");

    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return probe.callbacks >= callbacksWanted; }, startTimeoutMs))
        << "JACK delivered " << probe.callbacks << " callbacks";
    EXPECT_EQ (processor.sampleRate, jackRate);
    EXPECT_EQ (probe.lastBlockSize, jackBlock);
    EXPECT_NE (probe.audioThread.load(), juce::Thread::getCurrentThreadId()) << "callbacks come from JACK's own thread";
    // findMaximum gives the largest sample value, so a half-scale tone peaks near 0.5.
    EXPECT_NEAR (probe.peak, 0.5f, 0.01f) << "the tone reached the device's output";
    EXPECT_GT (processor.playPosition, 0);
}

TEST_F (JackPlayback, AServerThatDiesStopsTheTransportAndOneStartedAgainAtAnotherRatePlaysTheSongAgain)
{
    static constexpr double newRate = 44100.0;
    // What a tone played back may differ from its pitch by: the crossings counted in a second.
    static constexpr double pitchTolerance = 2.0;
    // A cap on the wait for the device to come back: many tries of the watcher's.
    const int backCapMs = vesk::test::waitCapMs (10000);

    const auto jackProbe = vesk::test::jackProbeProgram();
    ASSERT_TRUE (jackProbe.existsAsFile());
    std::atomic<juce::Thread::ThreadID> madeAheadOn { nullptr };
    // Wires the watcher as the application does. A loss calls audioDeviceLost with the notice, a
    // return calls audioDeviceBack, and making a device ahead goes to jackType while recording the
    // thread it ran on.
    zvl::DeviceWatch watch (devices, jackProbe, { [&] (const juce::String& notice) { processor.audioDeviceLost (notice); },
                                                  [&] { processor.audioDeviceBack(); },
                                                  [&] (const juce::String& output, const juce::String& input)
                                                  {
                                                      madeAheadOn = juce::Thread::getCurrentThreadId();
                                                      return jackType->makeAhead (output, input);
                                                  } });
    // Counts devices made on asking so far, which includes the one from SetUp's initialise. The
    // restart must add none.
    const int madeAtStart = jackType->madeOnAskingCount();
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return probe.callbacks >= callbacksWanted; }, startTimeoutMs));

    // The server dies while the song plays: the transport stops where it is, and the banner says so.
    server.stop (SIGKILL);
    // Times the delay from kill to banner for the printout at the end.
    const auto killed = juce::Time::getMillisecondCounterHiRes();
    const bool told = vesk::test::pumpUntil ([&] { return processor.audioDeviceNotice.isNotEmpty(); }, (int) vesk::test::freezeMs);
    const auto toldAfter = juce::Time::getMillisecondCounterHiRes() - killed;
    ASSERT_TRUE (told);
    EXPECT_EQ (processor.audioDeviceNotice, zvl::devicewatch::stoppedNotice ("JACK", {}));
    EXPECT_FALSE (processor.playing.load());
    // Kept so it can be compared with the position after the rate change.
    const int stoppedAt = processor.playPosition;
    EXPECT_GT (stoppedAt, 0) << "stopped where it was";
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr) << "the dead device is closed";

    // Started again at another rate: VESK's client is back with no action of anybody's, at the
    // new rate, and the song plays again at its pitch. Its device was made on the probe's worker,
    // so that opening its client cost the message thread nothing.
    server.start (newRate);
    ASSERT_TRUE (server.waitUntilReady());
    const auto restarted = juce::Time::getMillisecondCounterHiRes();
    const bool back = vesk::test::pumpUntil ([&] { return processor.audioDeviceNotice.isEmpty(); }, backCapMs);
    const auto backAfter = juce::Time::getMillisecondCounterHiRes() - restarted;
    ASSERT_TRUE (back) << "the device never came back";
    auto* device = devices.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getCurrentSampleRate(), newRate);
    EXPECT_EQ (processor.sampleRate, newRate);
    EXPECT_TRUE (server.ports().contains ("VESK:out_1")) << server.ports();
    EXPECT_EQ (jackType->madeAheadCount(), 1);
    EXPECT_EQ (jackType->madeOnAskingCount(), madeAtStart) << "the message thread made no device of its own";
    EXPECT_NE (madeAheadOn.load(), juce::Thread::getCurrentThreadId());
    EXPECT_NE (madeAheadOn.load(), nullptr);
    // Only the new client is open, so the client of the killed server was closed.
    EXPECT_EQ (zvl::jackclients::openCount(), 1) << "the client the dead server shut down was closed, not left behind";
    EXPECT_FALSE (processor.playing.load()) << "the user starts playback again";
    // The position is rescaled to the new rate. A stop at 24000 samples at 48 kHz is expected at
    // 22050 at 44.1 kHz, within two samples.
    EXPECT_NEAR (processor.playPosition, stoppedAt * newRate / jackRate, 2) << "the same place in the song";

    // The capture waits until songConversionRate() is no longer positive. Capturing earlier would
    // measure whatever played before that point.
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return processor.songConversionRate() <= 0.0; }, vesk::test::waitCapMs (60000)));
    processor.playing = true;
    probe.capturing = true;
    // captured holds 48000 samples, about 1.09 s at 44.1 kHz, so the pitch is measured over more
    // than a second of output.
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return probe.capturedCount >= (int) probe.captured.size(); }, startTimeoutMs));
    probe.capturing = false;

    juce::AudioBuffer<float> heard (1, (int) probe.captured.size());
    heard.copyFrom (0, 0, probe.captured.data(), heard.getNumSamples());
    // A tone left at 48 kHz but played at 44.1 kHz would come out near 440 × 44100 / 48000 ≈ 404
    // Hz, far outside the 2 Hz tolerance.
    EXPECT_NEAR (vesk::test::toneFrequency (heard, newRate), toneHz, pitchTolerance) << "the song plays at its pitch";
    EXPECT_NEAR (heard.getMagnitude (0, heard.getNumSamples()), 0.5f, 0.01f) << "and at its level";
    std::printf ("banner %.0f ms after the kill; back %.0f ms after the server answered again\n", toldAfter, backAfter);
}

TEST_F (JackPlayback, ADeviceMadeAheadOnAServerThatDiedBeforeItWasOpenedIsThrownAwayNeverOpened)
{
    // Makes a device ahead for the system ports while the server runs. Its client is the last one
    // the registry saw opened here.
    ASSERT_EQ (jackType->makeAhead ("system", {}), zvl::MadeAhead::made);
    const auto client = zvl::jackclients::lastOpenedHere();
    ASSERT_GE (client.slot, 0) << "the framework's JACK calls go through the registry";
    const int openBefore = zvl::jackclients::openCount();

    server.stop (SIGKILL);
    // Waits for the library's shutdown notice on that client before any device is asked for.
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return zvl::jackclients::wasShutDown (client); }, startTimeoutMs))
        << "the library told the client made ahead that its server went";
    const int askedBefore = jackType->madeOnAskingCount();
    // createDevice must refuse the device made ahead, count it as thrown away, and make no device
    // in its place on this thread.
    std::unique_ptr<juce::AudioIODevice> handed (jackType->createDevice ("system", {}));
    EXPECT_EQ (handed, nullptr) << "a device on a dead server was handed out to be opened";
    EXPECT_EQ (jackType->thrownAwayCount(), 1);
    EXPECT_EQ (jackType->madeOnAskingCount(), askedBefore) << "nor was one made on this thread in its place";
    // The open count is unchanged because the thrown-away client is not closed on this thread.
    EXPECT_EQ (zvl::jackclients::openCount(), openBefore) << "it is put away on the worker, not here";

    // The next make, on the worker, puts it away: a server that does not run makes nothing.
    EXPECT_NE (jackType->makeAhead ("system", {}), zvl::MadeAhead::made);
    // The open count drops once this make puts away the thrown-away client.
    EXPECT_LT (zvl::jackclients::openCount(), openBefore);
}

TEST_F (JackPlayback, AServerWithoutPlaybackPortsMakesNoDeviceAndSaysSo)
{
    server.stop (SIGTERM);
    server.start (jackRate, 0);
    // With no playback ports, the server never lists system:playback, so waitUntilReady cannot
    // tell that it is up; a capture port is awaited instead.
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return server.ports().contains ("system:capture_1"); }, startTimeoutMs));
    EXPECT_EQ (jackType->makeAhead ("system", {}), zvl::MadeAhead::noPlayback)
        << jackType->getDeviceNames (false).joinIntoString (",") << " | " << server.ports();
    EXPECT_FALSE (server.ports().contains ("VESK")) << "no client for a device that cannot play: " << server.ports();
    EXPECT_FALSE (jackType->getDeviceNames (false).contains ("system")) << "the worker's scan is what the type lists now";
}
