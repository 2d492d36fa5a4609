#pragma once

#include "JackClients.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace zvl
{
/** The name the framework gives its JACK device type. */
inline constexpr const char* jackTypeName = "JACK";

/** What making a device ahead came to. */
enum class MadeAhead
{
    made,       ///< made, to be handed out
    noPlayback, ///< the server answered but offers no playback ports of the chosen device
    failed      ///< the server refused the client, or went meanwhile
};

/** Takes the JACK device type out of `devices` (closing its device when it is the open one).
    False when JACK is not among them. */
bool takeJackTypeOut (juce::AudioDeviceManager& devices);

/** The framework's JACK device type, whose device can also be made ahead on a worker. Making a
    JACK device opens its client, and libjack then locks its memory, opens its metadata store and
    reads the server's ports: 50 to 100 ms of the calling thread's processor time once a server
    has just started. The device manager makes its devices on the message thread, which must not
    pay that when a server comes back; so the device is made on the worker that heard the server
    answer, and the manager is handed it when it asks for the same device.

    Everything but makeAhead runs on the message thread, as the manager calls it. makeAhead works
    with a type of its own, so nothing the message thread reads changes under it. */
class JackTypeMadeAhead : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    JackTypeMadeAhead();
    ~JackTypeMadeAhead() override;

    /** On a worker, one call at a time: makes the device for these names (as the manager asks
        for them), to be handed out by the next createDevice that asks for the same names. A
        device made earlier and never asked for goes, and so does every client an earlier device
        was shut down with (see jackclients::closeForgotten), before the new one is named. The
        scan it makes first is what the type lists from then on, so that the message thread need
        not scan again to open the device. */
    MadeAhead makeAhead (const juce::String& outputDeviceName, const juce::String& inputDeviceName);

    /** How many devices were handed out made ahead, how many were made as they were asked for
        (what a test reads to see which thread paid for a reconnect), and how many made ahead were
        thrown away unopened because their server had shut their client down meanwhile. */
    int madeAheadCount() const noexcept { return handedOutAhead.load(); }
    int madeOnAskingCount() const noexcept { return madeOnAsking.load(); }
    int thrownAwayCount() const noexcept { return thrownAway.load(); }

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    void audioDeviceListChanged() override;

    /** The type the manager and the settings dialog see through this one. */
    const std::unique_ptr<juce::AudioIODeviceType> listed;
    /** The type makeAhead scans and makes with, on its worker alone. */
    const std::unique_ptr<juce::AudioIODeviceType> maker;

    /** Guards only the hand-over of `ahead` and the lists: it is held for a swap or a copy, never
        while a device is made or a server asked. */
    mutable std::mutex aheadLock;
    std::unique_ptr<juce::AudioIODevice> ahead;
    juce::String aheadOutput, aheadInput;
    jackclients::Ref aheadClient;
    /** A device made ahead whose client was shut down: never handed out, it goes on the worker. */
    bool aheadDead = false;
    /** The devices of whichever scan ran last, the message thread's or the worker's. */
    juce::StringArray inputNames, outputNames;

    std::atomic<int> handedOutAhead { 0 }, madeOnAsking { 0 }, thrownAway { 0 };

    JUCE_DECLARE_NON_COPYABLE (JackTypeMadeAhead)
};

/** Puts a JackTypeMadeAhead in the place of the framework's JACK type among `devices`' types,
    before any device of it is open, and scans it. Returns it, or nullptr when JACK is not among
    them (left out, or not built). */
JackTypeMadeAhead* makeJackDevicesAhead (juce::AudioDeviceManager& devices);
} // namespace zvl
