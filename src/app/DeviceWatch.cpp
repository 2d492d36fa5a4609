#include "DeviceWatch.h"
#include "JackTypeMadeAhead.h"

#include <engine/CheckedBuild.h>
#include <ui/LoopWatch.h>

namespace zvl
{
namespace devicewatch
{
namespace
{
const char* const notPlaying = "; VESK is not playing.";
} // namespace

double silentDeviceBoundMs()
{
    return (quietPeriods * longestPeriodFrames / lowestRate * 1000.0 + loadedMachineSlackMs) * checkedBuildSlowdown;
}

bool stoppedByItself (const Look& look)
{
    if (! look.hasDevice)
        return false;
    // Open and quiet, whatever it says of itself: a device stopped on purpose is the one exception.
    if (look.open && look.lastStop != StopHeard::messageThread && ! look.callbacksArrived && look.quietMs >= silentDeviceBoundMs())
        return true;
    if (look.playing)
        return false;
    // JACK's device tells of its stop in the middle of closing itself on the library's thread; the
    // last thing it does there is to mark itself closed.
    if (look.lastStop == StopHeard::elsewhere)
        return ! look.open || look.stopSeenBefore;
    return look.open && look.lastStop == StopHeard::none;
}

juce::String noPlaybackNotice()
{
    return "The JACK audio server has no playback ports. VESK is not playing.";
}

juce::String noOutputNotice()
{
    return "VESK has no audio output, so it cannot play. Start a JACK server or connect a sound card, "
           "then choose it in Options > Audio/MIDI Settings.";
}

bool reopensAfterProbe (const juce::String& typeName)
{
    return typeName == jackTypeName;
}

juce::String stoppedNotice (const juce::String& typeName, const juce::String& deviceName)
{
    if (typeName == jackTypeName)
        return juce::String ("The JACK audio server stopped") + notPlaying;
    if (deviceName.isNotEmpty())
        return "The audio device \"" + deviceName + "\" stopped" + notPlaying;
    if (typeName.isNotEmpty())
        return "The " + typeName + " audio device stopped" + notPlaying;
    return juce::String ("The audio device stopped") + notPlaying;
}

bool lists (const juce::AudioIODeviceType& type, const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    const auto listed = [&type] (const juce::String& name, bool input)
    { return name.isEmpty() || type.getDeviceNames (input).contains (name); };
    return listed (setup.outputDeviceName, false) && listed (setup.inputDeviceName, true);
}

Step nextStep (const Retry& retry)
{
    if (retry.probing)
        return Step::wait;
    if (retry.heard.has_value())
    {
        if (! jackServerAnswers (*retry.heard))
            return Step::tryLater;
        if (! retry.made.has_value() || *retry.made == MadeAhead::made)
            return Step::reopen;
        return *retry.made == MadeAhead::noPlayback ? Step::noPlayback : Step::tryLater;
    }
    if (! retry.due)
        return Step::wait;
    return retry.needsProbe ? Step::probe : Step::reopen;
}
} // namespace devicewatch

DeviceWatch::DeviceWatch (juce::AudioDeviceManager& devicesToWatch, const juce::File& probeProgram, Events eventsToTell, double limitMs)
    : devices (devicesToWatch), probe (probeProgram), events (std::move (eventsToTell)), probeLimitMs (limitMs)
{
    devices.addAudioCallback (this);
    startTimer (devicewatch::lookIntervalMs);
}

DeviceWatch::~DeviceWatch()
{
    stopTimer();
    // A probe still running is killed, not waited for: a quit never waits on a server.
    giveUpProbe = true;
    if (probeThread.joinable())
        probeThread.join();
    devices.removeAudioCallback (this);
}

void DeviceWatch::timerCallback()
{
    const loopwatch::Scope watched (away ? "device watch: try" : "device watch");
    if (away)
        tryAgain();
    else
        look();
}

DeviceWatch::Heard DeviceWatch::hearCallbacks (juce::AudioIODevice* device)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto count = callbacks.load (std::memory_order_relaxed);
    Heard heard;
    heard.arrived = count != countOnLastLook;
    countOnLastLook = count;
    // The quiet is timed from the moment this device was first seen open, or last called back.
    if (heard.arrived || device != heardDevice || device == nullptr || ! device->isOpen())
        quietSince = now;
    heardDevice = device;
    heard.quietMs = now - quietSince;
    return heard;
}

void DeviceWatch::look()
{
    auto* device = devices.getCurrentAudioDevice();
    const auto heard = hearCallbacks (device);
    devicewatch::Look seen;
    seen.hasDevice = device != nullptr;
    seen.open = device != nullptr && device->isOpen();
    seen.playing = device != nullptr && device->isPlaying();
    seen.lastStop = lastStop.load();
    seen.stopSeenBefore = stopSeenOnLastLook;
    seen.callbacksArrived = heard.arrived;
    seen.quietMs = heard.quietMs;
    stopSeenOnLastLook = seen.hasDevice && ! seen.playing && seen.lastStop == devicewatch::StopHeard::elsewhere;
    if (! devicewatch::stoppedByItself (seen))
        return;

    stopSeenOnLastLook = false;

    chosenType = device->getTypeName();
    chosenSetup = devices.getAudioDeviceSetup();
    const auto notice = devicewatch::stoppedNotice (chosenType, device->getName());
    // The dead device goes: the settings dialog would show its rate as 0 Hz, and nothing it holds
    // can play again. Closing a JACK device whose server died calls nothing of the library.
    devices.closeAudioDevice();
    lastStop = devicewatch::StopHeard::none;
    nextTryAt = juce::Time::getMillisecondCounterHiRes() + devicewatch::retryIntervalMs;
    goAway (notice);
}

void DeviceWatch::startAway (const juce::String& typeName, const juce::AudioDeviceManager::AudioDeviceSetup& setup,
                             const juce::String& notice)
{
    chosenType = typeName;
    chosenSetup = setup;
    nextTryAt = juce::Time::getMillisecondCounterHiRes() + devicewatch::retryIntervalMs;
    goAway (notice);
}

void DeviceWatch::goAway (const juce::String& notice)
{
    away = true;
    shownNotice = notice;
    events.stopped (notice);
}

void DeviceWatch::tryAgain()
{
    auto* device = devices.getCurrentAudioDevice();
    const auto heard = hearCallbacks (device);
    // Callbacks arrive: the chosen device plays again, or one the user opened meanwhile in the
    // settings, which is the choice now.
    if (device != nullptr && heard.arrived)
    {
        cameBack();
        return;
    }
    // With nothing chosen (no output at all at start), only a device that plays ends the wait.
    if (chosenType.isEmpty())
        return;
    // Another type chosen in the settings is the user's: what plays there, or does not, the
    // settings show.
    if (devices.getCurrentAudioDeviceType() != chosenType)
    {
        cameBack();
        return;
    }

    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Opened again: its callbacks are waited for, up to the bound, and then it goes as one that
    // never plays.
    if (device != nullptr && device->isOpen() && ! probeThread.joinable())
    {
        if (heard.quietMs < devicewatch::silentDeviceBoundMs())
            return;
        devices.closeAudioDevice();
        nextTryAt = now + devicewatch::retryIntervalMs;
        return;
    }

    devicewatch::Retry retry;
    retry.due = now >= nextTryAt;
    retry.needsProbe = devicewatch::reopensAfterProbe (chosenType);
    retry.probing = probeThread.joinable() && ! probeFinished.load();
    if (probeThread.joinable() && probeFinished.load())
    {
        probeThread.join();
        retry.heard = probeAnswer.load();
        if (madeAheadKnown.load())
            retry.made = madeAhead.load();
    }

    switch (devicewatch::nextStep (retry))
    {
        case devicewatch::Step::wait:
            break;
        case devicewatch::Step::probe:
            startProbe();
            break;
        case devicewatch::Step::tryLater:
            nextTryAt = now + devicewatch::retryIntervalMs;
            break;
        case devicewatch::Step::noPlayback:
            if (shownNotice != devicewatch::noPlaybackNotice())
                goAway (devicewatch::noPlaybackNotice());
            nextTryAt = now + devicewatch::retryIntervalMs;
            break;
        case devicewatch::Step::reopen:
            reopen();
            nextTryAt = juce::Time::getMillisecondCounterHiRes() + devicewatch::retryIntervalMs;
            break;
    }
}

void DeviceWatch::startProbe()
{
    // The probe is a process of its own, started from this worker rather than the message thread,
    // which waits for nothing: the next looks collect the answer.
    probeFinished = false;
    madeAheadKnown = false;
    probeThread = std::thread ([this, output = chosenSetup.outputDeviceName, input = chosenSetup.inputDeviceName]
    {
        const auto answer = askJackServer (probe, probeLimitMs, &giveUpProbe);
        if (jackServerAnswers (answer) && events.makeAhead != nullptr && ! giveUpProbe.load())
        {
            madeAhead = events.makeAhead (output, input);
            madeAheadKnown = true;
        }
        probeAnswer = answer;
        probeFinished = true;
    });
}

void DeviceWatch::reopen()
{
    // The type's list is read afresh only when it no longer names the chosen device: a JACK scan
    // opens and closes a client of its own, on this thread, which costs it tens of milliseconds.
    // A type opened after the probe had its list read afresh on the probe's worker.
    if (! devicewatch::reopensAfterProbe (chosenType))
        for (auto* type : devices.getAvailableDeviceTypes())
            if (type->getTypeName() == chosenType && ! devicewatch::lists (*type, chosenSetup))
                type->scanForDevices();

    // A device opened at an earlier try whose server went before it called back is closed by now:
    // the manager, asked for the set-up it already holds, would keep it as it is.
    if (devices.getCurrentAudioDevice() != nullptr)
        devices.closeAudioDevice();

    // Not kept as the user's choice: the settings keep the set-up the user chose (its rate among
    // it), and the device opens at whatever rate it now runs. It is back once its callbacks arrive.
    auto setup = chosenSetup;
    devices.setAudioDeviceSetup (setup, false);
}

void DeviceWatch::cameBack()
{
    away = false;
    shownNotice.clear();
    events.back();
}

void DeviceWatch::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    callbacks.fetch_add (1, std::memory_order_relaxed);
    // The manager adds every callback's output into the device's: this one adds silence.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
}

void DeviceWatch::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    lastStop = devicewatch::StopHeard::none;
}

void DeviceWatch::audioDeviceStopped()
{
    // The framework stops a device on purpose only on the message thread; a device that stops by
    // itself tells of it from its own (JACK's, when its server goes).
    lastStop = juce::Thread::getCurrentThreadId() == messageThread ? devicewatch::StopHeard::messageThread
                                                                   : devicewatch::StopHeard::elsewhere;
}
} // namespace zvl
