#pragma once

#include "JackProbe.h"
#include "JackTypeMadeAhead.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

namespace zvl
{
namespace devicewatch
{
/** How often the chosen device is tried again while it is away: soon enough after a server comes
    back that nobody reaches for the settings, seldom enough that the probe a try may cost is
    nothing beside it. */
inline constexpr int retryIntervalMs = 1500;
/** How often the watcher looks at the device: a stop shows well within a second. */
inline constexpr int lookIntervalMs = 250;

/** A device that is open and yet has not called back for this long counts as away: four periods
    of the largest buffer a device offers (8192 frames) at the lowest rate one runs at (22050 Hz),
    1.5 s, with 3 s more for a machine so loaded (beside stress-ng --cpu 48) that the audio
    thread waits that long for a processor. A JACK device opened on a server that died meanwhile
    says it plays and never calls back. */
inline constexpr int longestPeriodFrames = 8192;
inline constexpr double lowestRate = 22050.0;
inline constexpr int quietPeriods = 4;
inline constexpr double loadedMachineSlackMs = 3000.0;
double silentDeviceBoundMs();

/** Where the device's last stop was told from, since it last started. */
enum class StopHeard
{
    none,          ///< no stop was told
    messageThread, ///< the framework stopped it on purpose: it stops devices only on the message thread
    elsewhere      ///< it stopped by itself and said so from its own thread (JACK's, when its server goes)
};

/** What the watcher sees of the audio device the manager holds. */
struct Look
{
    bool hasDevice = false; ///< the manager holds a device
    bool open = false;      ///< it is open
    bool playing = false;   ///< it calls back
    StopHeard lastStop = StopHeard::none;
    bool stopSeenBefore = false; ///< the look before this one saw the same stop told from elsewhere
    bool callbacksArrived = false; ///< the device called back since the look before
    double quietMs = 0.0;          ///< how long it has been open without calling back
};

/** True when the device stopped by itself (its server died, its card went away): the manager
    still holds it and it no longer calls back, and either it has been open without a callback
    for longer than silentDeviceBoundMs (whatever it says of itself), or it told of its stop from a thread of its
    own (as JACK's does when its server goes) or it is still open with no stop told at all (as an
    ALSA device whose stream failed is). A device the framework stopped on purpose and left so (a
    set-up without channels) is none. A stop told from elsewhere counts once the device says it is
    closed or a look later: the thread that told of it may still be closing the device, and the
    watcher deletes what it counts as stopped. */
bool stoppedByItself (const Look&);

/** Device types whose library holds the calling thread while their server does not answer: they
    are opened again only once the probe heard the server answer. */
bool reopensAfterProbe (const juce::String& typeName);

/** True when `type`'s list of devices (as its last scan left it) names the devices of `setup`. */
bool lists (const juce::AudioIODeviceType& type, const juce::AudioDeviceManager::AudioDeviceSetup& setup);

/** What the banner says while the device is away. */
juce::String stoppedNotice (const juce::String& typeName, const juce::String& deviceName);

/** What the banner says while the JACK server answers but offers no playback ports to play to. */
juce::String noPlaybackNotice();

/** What the banner says when VESK found no audio output at all. */
juce::String noOutputNotice();

/** Where a try to open the chosen device again stands, on one of the watcher's looks. */
struct Retry
{
    bool due = false;                ///< the time for the next try has come
    bool needsProbe = false;         ///< the device's type is opened only after the probe answered
    bool probing = false;            ///< a probe is running
    std::optional<JackAnswer> heard; ///< a finished probe's answer, not yet acted on
    std::optional<MadeAhead> made;   ///< what making the device ahead came to, when the server answered
};

enum class Step
{
    wait,     ///< nothing to do on this look
    probe,    ///< start the probe
    reopen,    ///< open the chosen device now
    tryLater,  ///< this try failed: the next one comes after the interval
    noPlayback ///< the server answered without playback ports: say so, and try again later
};

/** The next step of a try. */
Step nextStep (const Retry&);
} // namespace devicewatch

/** Watches the audio device that `devices` holds, judging it by the callbacks that arrive (a count
    its own audio callback advances), not by what the device says of itself. When it stops by
    itself, or stays open without calling back, `stopped` is told with the banner's text and the
    device is closed; from then on the device that was chosen is opened again every
    devicewatch::retryIntervalMs, at whatever rate it now runs, and `back` is told once its
    callbacks arrive (or once the user has chosen another device in the settings). A device
    opened again that does not call back within the bound is closed and tried again. A JACK server
    is first asked by `probe` (see askJackServer), run from a worker of the watcher's own, so that
    the message thread never calls a JACK library whose server may not answer. Made, used and
    destroyed on the message thread; destroying it gives up a running probe at once (a device
    being made ahead, which follows a server's answer by moments, is waited for). */
class DeviceWatch : private juce::Timer, private juce::AudioIODeviceCallback
{
public:
    struct Events
    {
        std::function<void (const juce::String& notice)> stopped;
        std::function<void()> back;
        /** When given, called on the probe's worker once the probe heard the server answer, with
            the output and input names of the device about to be opened again (see
            JackTypeMadeAhead): whatever opening its client costs is paid there. */
        std::function<MadeAhead (const juce::String& output, const juce::String& input)> makeAhead;
    };

    /** `probeLimitMs`: how long a probe may wait for the server (see askJackServer). */
    DeviceWatch (juce::AudioDeviceManager& devices, const juce::File& probe, Events events, double probeLimitMs = jackProbeLimitMs());
    ~DeviceWatch() override;

    /** True while the chosen device is away and being tried again. */
    bool isAway() const noexcept { return away; }

    /** For a start that found the chosen device away (`typeName` with `setup`, as the settings
        name it; a JACK server not running yet) or no output at all (an empty `typeName`): the
        banner says `notice` from now on, and the chosen device is tried as one that went away.
        With nothing chosen nothing is tried: the banner goes once a device the user chooses
        calls back. */
    void startAway (const juce::String& typeName, const juce::AudioDeviceManager::AudioDeviceSetup& setup, const juce::String& notice);

    /** Looks at the device (and, while it is away, goes on with the try) now rather than at the
        next interval. */
    void lookNow() { timerCallback(); }

private:
    void timerCallback() override;
    void look();
    void tryAgain();
    void startProbe();
    void reopen();
    void cameBack();
    void goAway (const juce::String& notice);

    /** What the callbacks' count says of `device` on this look. */
    struct Heard
    {
        bool arrived = false;
        double quietMs = 0.0;
    };
    Heard hearCallbacks (juce::AudioIODevice* device);

    // As an audio callback of the manager it hears of every stop and start of the device.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    juce::AudioDeviceManager& devices;
    const juce::File probe;
    const Events events;
    const double probeLimitMs;

    /** The thread the watcher was made on, the message thread: a stop told from there was made
        on purpose. */
    const juce::Thread::ThreadID messageThread = juce::Thread::getCurrentThreadId();
    std::atomic<devicewatch::StopHeard> lastStop { devicewatch::StopHeard::none };
    bool stopSeenOnLastLook = false;

    /** Advanced by every audio callback; read by the looks. */
    std::atomic<std::uint64_t> callbacks { 0 };
    std::uint64_t countOnLastLook = 0;
    const juce::AudioIODevice* heardDevice = nullptr;
    double quietSince = 0.0;

    bool away = false;
    juce::String shownNotice;
    juce::String chosenType;
    juce::AudioDeviceManager::AudioDeviceSetup chosenSetup;
    double nextTryAt = 0.0;

    std::thread probeThread;
    std::atomic<bool> probeFinished { false };
    std::atomic<JackAnswer> probeAnswer { JackAnswer::unknown };
    std::atomic<MadeAhead> madeAhead { MadeAhead::failed };
    std::atomic<bool> madeAheadKnown { false };
    std::atomic<bool> giveUpProbe { false };

    JUCE_DECLARE_NON_COPYABLE (DeviceWatch)
};
} // namespace zvl
