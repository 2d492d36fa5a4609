// Watching the audio device: what counts as a device that stopped by itself, when a try to open it
// again is made, and what the banner says; then the watcher itself on the framework's device
// manager with a device type of the test's own, whose device the test pulls out and puts back as a
// card is, and which stands in for JACK when named so (then nothing may open it before the probe
// heard its server answer).
#include "AppTestSupport.h"
#include "FreezeBound.h"
#include "TestSupport.h"

#include <app/DeviceWatch.h>
#include <engine/CheckedBuild.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

namespace
{
using zvl::JackAnswer;
namespace dw = zvl::devicewatch;

TEST (DeviceWatchDecisions, ADeviceStoppedByItselfIsOneThatTheManagerHoldsAndThatNoLongerCallsBack)
{
    using H = dw::StopHeard;
    const double quiet = dw::silentDeviceBoundMs(), shortly = dw::lookIntervalMs;
    const struct
    {
        bool hasDevice, open, playing;
        H lastStop;
        bool stopSeenBefore, arrived;
        double quietMs;
        bool stopped;
        const char* what;
    } cases[] = {
        { true, true, true, H::none, false, true, 0.0, false, "playing" },
        { true, true, true, H::none, false, false, shortly, false, "playing, between two callbacks" },
        { true, false, false, H::elsewhere, false, false, 0.0, true, "a JACK device whose server died: closed by itself, from its own thread" },
        { true, true, false, H::none, false, false, 0.0, true, "an ALSA device whose stream failed: still open, calling back no more, nothing told" },
        { true, true, false, H::elsewhere, false, false, 0.0, false, "stopped from its own thread, which may still be closing it" },
        { true, true, false, H::elsewhere, true, false, 0.0, true, "open, stopped from its own thread, and so a look before" },
        { true, true, false, H::messageThread, false, false, 0.0, false, "stopped on purpose and left open (a set-up without channels)" },
        { true, true, false, H::messageThread, true, false, 0.0, false, "stopped on purpose, seen twice" },
        { true, true, false, H::messageThread, true, false, quiet, false, "stopped on purpose and left so for long" },
        { true, false, false, H::messageThread, false, false, 0.0, false, "stopped and closed on purpose" },
        { true, false, false, H::none, false, false, 0.0, false, "made but never opened" },
        { true, false, false, H::none, false, false, quiet, false, "made but never opened, for long" },
        { false, false, false, H::elsewhere, true, false, 0.0, false, "closed after it stopped: nothing held" },
        { false, false, false, H::none, false, false, quiet, false, "no device at all" },
        { true, true, true, H::elsewhere, true, false, 0.0, false, "playing again" },
        { true, true, true, H::none, false, false, quiet - 1.0, false, "open and playing by its word, quiet for just under the bound" },
        { true, true, true, H::none, false, false, quiet, true, "open and playing by its word, yet no callback within the bound: a JACK device on a dead server" },
        { true, true, true, H::elsewhere, false, false, quiet, true, "open, quiet past the bound, a stop told from elsewhere" },
        { true, true, true, H::none, false, true, quiet, false, "callbacks arrived on this look, whatever came before" },
        { true, false, false, H::elsewhere, false, true, 0.0, true, "closed by itself right after its last callbacks" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dw::Look look { c.hasDevice, c.open, c.playing, c.lastStop, c.stopSeenBefore, c.arrived, c.quietMs };
        EXPECT_EQ (dw::stoppedByItself (look), c.stopped);
    }

    // Several periods of the largest buffer at the lowest rate, and room for a loaded machine.
    EXPECT_GT (quiet, 3.0 * dw::longestPeriodFrames / dw::lowestRate * 1000.0 + 2000.0);
    EXPECT_LT (quiet, 10000.0 * zvl::checkedBuildSlowdown) << "a dead device is found out well within a reconnect's ten seconds";
}

TEST (DeviceWatchDecisions, ATryOpensTheDeviceOnlyWhenDueAndForJackOnlyOnceTheServerAnswered)
{
    using S = dw::Step;
    using M = zvl::MadeAhead;
    const struct
    {
        bool due, needsProbe, probing;
        std::optional<JackAnswer> heard;
        std::optional<M> made;
        S step;
    } cases[] = {
        { false, false, false, {}, {}, S::wait },
        { true, false, false, {}, {}, S::reopen },
        { false, true, false, {}, {}, S::wait },
        { true, true, false, {}, {}, S::probe },
        // A running probe is waited for, whether or not the next try is due.
        { true, true, true, {}, {}, S::wait },
        { false, true, true, {}, {}, S::wait },
        { true, true, false, JackAnswer::answered, {}, S::reopen },
        { false, true, false, JackAnswer::answered, {}, S::reopen },
        { true, true, false, JackAnswer::answered, M::made, S::reopen },
        // The server answered, but made ahead there was nothing to open.
        { true, true, false, JackAnswer::answered, M::noPlayback, S::noPlayback },
        { false, true, false, JackAnswer::answered, M::noPlayback, S::noPlayback },
        { true, true, false, JackAnswer::answered, M::failed, S::tryLater },
        { true, true, false, JackAnswer::noServer, {}, S::tryLater },
        { true, true, false, JackAnswer::noLibrary, {}, S::tryLater },
        { true, true, false, JackAnswer::unusable, {}, S::tryLater },
        { true, true, false, JackAnswer::silent, {}, S::tryLater },
        { true, true, false, JackAnswer::unknown, {}, S::tryLater },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("due ") + (c.due ? "1" : "0") + " probe " + (c.needsProbe ? "1" : "0") + " probing "
                      + (c.probing ? "1" : "0") + " heard " + (c.heard ? juce::String ((int) *c.heard) : juce::String ("-"))
                      + " made " + (c.made ? juce::String ((int) *c.made) : juce::String ("-")));
        EXPECT_EQ (dw::nextStep ({ c.due, c.needsProbe, c.probing, c.heard, c.made }), c.step);
    }

    EXPECT_TRUE (dw::reopensAfterProbe ("JACK"));
    for (auto* type : { "ALSA", "ALSA HW", "", "jack" })
        EXPECT_FALSE (dw::reopensAfterProbe (type)) << type;
}

TEST (DeviceWatchDecisions, TheBannerSaysWhatStopped)
{
    const struct
    {
        const char* type;
        const char* device;
        const char* notice;
    } cases[] = {
        { "JACK", "system", "The JACK audio server stopped; VESK is not playing." },
        { "JACK", "", "The JACK audio server stopped; VESK is not playing." },
        { "ALSA", "HDA Intel PCH, ALC892 Analog", "The audio device \"HDA Intel PCH, ALC892 Analog\" stopped; VESK is not playing." },
        { "ALSA", "", "The ALSA audio device stopped; VESK is not playing." },
        { "", "", "The audio device stopped; VESK is not playing." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (dw::stoppedNotice (c.type, c.device), juce::String (c.notice));
}

//==================================================================================================
/** A second device of the test's type, always there. */
constexpr const char* spareName = "Spare";

/** Whether the test's device is in its slot, and what the type made of it. */
struct Slot
{
    std::atomic<bool> present { true };
    std::atomic<int> created { 0 }; ///< devices of the slot the type made
    bool spare = true;              ///< the type lists a spare device too
    std::atomic<bool> silent { false }; ///< its devices open, say they play, and never call back
    std::atomic<int> scans { 0 };   ///< lists of devices it was asked for
    double rate = 48000.0;
};

/** A device that calls back on a thread of its own while it is started, as a card does. The test
    pulls it out as a card is (it stops by itself and tells its callback from another thread),
    fails its stream as ALSA's does (still open, calling back no more, telling nobody), or, with
    `slot.silent`, opens it as a JACK device on a server that died meanwhile is (open, and playing
    by its own word, yet calling back never). */
class PullableDevice : public juce::AudioIODevice
{
public:
    PullableDevice (const juce::String& nameOfDevice, const juce::String& nameOfType, Slot& slotToUse)
        : juce::AudioIODevice (nameOfDevice, nameOfType), slot (slotToUse)
    {
    }

    ~PullableDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "left", "right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { slot.rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        if (getName() != spareName && ! slot.present)
            return "the device is not there";
        opened = true;
        active = outputs;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr)
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
        if (! slot.silent && ! caller.joinable())
            caller = std::thread ([this] { callBack(); });
    }
    void stop() override
    {
        stopCalling();
        if (auto* old = callback.exchange (nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return slot.rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Out of its slot: it closes by itself and tells its callback from a thread of its own. */
    void pull()
    {
        slot.present = false;
        std::thread ([this]
        {
            opened = false;
            stop();
        }).join();
    }

    /** Its stream fails: open still, calling back no more, and nobody told. */
    void failStream()
    {
        stopCalling();
        callback = nullptr;
    }

private:
    static constexpr int block = 512;
    /** A block's time at 48 kHz, near enough. */
    static constexpr int blockMs = 10;

    void callBack()
    {
        std::vector<float> left (block), right (block);
        float* outputs[] = { left.data(), right.data() };
        while (! quit.load())
        {
            if (auto* cb = callback.load())
                cb->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, block, {});
            std::this_thread::sleep_for (std::chrono::milliseconds (blockMs));
        }
    }

    void stopCalling()
    {
        if (! caller.joinable() || caller.get_id() == std::this_thread::get_id())
            return;
        quit = true;
        caller.join();
        quit = false;
    }

    Slot& slot;
    std::atomic<bool> opened { false };
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    juce::BigInteger active;
    std::thread caller;
    std::atomic<bool> quit { false };
};

/** A type with the device of its slot while it is there, and a spare. */
class PullableType : public juce::AudioIODeviceType
{
public:
    PullableType (const juce::String& nameOfType, Slot& slotToUse) : juce::AudioIODeviceType (nameOfType), slot (slotToUse) {}

    void scanForDevices() override
    {
        ++slot.scans;
        names.clear();
        if (slot.present)
            names.add (deviceName);
        if (slot.spare)
            names.add (spareName);
    }
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? juce::StringArray() : names; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && ! asInput ? names.indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String&) override
    {
        if (! names.contains (output))
            return nullptr;
        if (output == deviceName)
            ++slot.created;
        return new PullableDevice (output, getTypeName(), slot);
    }

    static constexpr const char* deviceName = "Card";

private:
    Slot& slot;
    juce::StringArray names;
};

TEST (DeviceWatchDecisions, ATypeIsScannedAgainOnlyWhenItsListLacksTheChosenDevices)
{
    Slot slot;
    PullableType type ("Cards", slot);
    juce::AudioDeviceManager::AudioDeviceSetup card, none, elsewhere;
    card.outputDeviceName = PullableType::deviceName;
    elsewhere.outputDeviceName = "Other";
    elsewhere.inputDeviceName = PullableType::deviceName;

    type.scanForDevices();
    EXPECT_TRUE (dw::lists (type, card));
    EXPECT_TRUE (dw::lists (type, none));
    EXPECT_FALSE (dw::lists (type, elsewhere)) << "no input devices, and no \"Other\"";
    slot.present = false;
    type.scanForDevices();
    EXPECT_FALSE (dw::lists (type, card));
    EXPECT_TRUE (dw::lists (type, none));
}

/** The framework's device manager with the test's type as its only one, or with a second type of
    another slot after it. */
class PullableDevices : public juce::AudioDeviceManager
{
public:
    PullableDevices (const juce::String& typeName, Slot& slotToUse, const juce::String& secondTypeName = {}, Slot* secondSlot = nullptr)
        : type (typeName), slot (slotToUse), secondType (secondTypeName), second (secondSlot)
    {
    }

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (new PullableType (type, slot));
        if (second != nullptr)
            types.add (new PullableType (secondType, *second));
    }

    PullableDevice* device() { return dynamic_cast<PullableDevice*> (getCurrentAudioDevice()); }

private:
    const juce::String type;
    Slot& slot;
    const juce::String secondType;
    Slot* second;
};

/** What the watcher told. */
struct Told
{
    juce::StringArray stopped;
    int back = 0;

    zvl::DeviceWatch::Events events()
    {
        return { [this] (const juce::String& notice) { stopped.add (notice); }, [this] { ++back; }, {} };
    }
};

int linesIn (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    return lines.size();
}

/** Long enough for several tries one after another, yet only a cap on a wait. */
constexpr int triesCapMs = 10 * dw::retryIntervalMs;

TEST (DeviceWatch, ACardPulledOutStopsTheWatchAndIsOpenedAgainOnceItIsBack)
{
    for (bool failedStream : { false, true })
    {
        SCOPED_TRACE (failedStream ? "its stream failed" : "pulled out");
        Slot slot;
        PullableDevices devices ("Cards", slot);
        ASSERT_EQ (devices.initialise (0, 2, nullptr, true), juce::String());
        ASSERT_NE (devices.device(), nullptr);
        ASSERT_TRUE (devices.device()->isPlaying());

        Told told;
        zvl::DeviceWatch watch (devices, {}, told.events());
        watch.lookNow();
        EXPECT_TRUE (told.stopped.isEmpty()) << "a playing device is no news";

        if (failedStream)
        {
            slot.present = false;
            devices.device()->failStream();
        }
        else
        {
            devices.device()->pull();
        }
        watch.lookNow();
        ASSERT_EQ (told.stopped.size(), 1);
        EXPECT_EQ (told.stopped[0], juce::String ("The audio device \"Card\" stopped; VESK is not playing."));
        EXPECT_TRUE (watch.isAway());
        EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr) << "the dead device is closed";
        EXPECT_EQ (slot.created, 1);

        // While it is out, each try makes a device that does not open.
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return slot.created >= 3; }, triesCapMs)) << "two tries";
        EXPECT_EQ (told.back, 0);
        // Its type's list is read afresh meanwhile (the settings dialog shows it): a try then has to
        // read it again to find the card back.
        devices.getAvailableDeviceTypes()[0]->scanForDevices();
        EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr);

        slot.rate = 44100.0;
        slot.present = true;
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return told.back > 0; }, triesCapMs));
        EXPECT_EQ (told.back, 1);
        EXPECT_FALSE (watch.isAway());
        ASSERT_NE (devices.device(), nullptr);
        EXPECT_TRUE (devices.device()->isPlaying());
        EXPECT_EQ (devices.device()->getCurrentSampleRate(), 44100.0) << "back at whatever rate it runs now";
        EXPECT_EQ (told.stopped.size(), 1);
    }
}

TEST (DeviceWatch, ADeviceThatSaysItPlaysButNeverCallsBackIsTreatedAsAwayAndTriedAgainUntilItPlays)
{
    Slot slot;
    slot.silent = true;
    PullableDevices devices ("Cards", slot);
    ASSERT_EQ (devices.initialise (0, 2, nullptr, true), juce::String());
    ASSERT_NE (devices.device(), nullptr);
    ASSERT_TRUE (devices.device()->isPlaying()) << "by its own word";

    Told told;
    zvl::DeviceWatch watch (devices, {}, told.events());
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    const int boundMs = (int) dw::silentDeviceBoundMs();
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return ! told.stopped.isEmpty(); }, vesk::test::waitCapMs (3 * boundMs)));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - opened, dw::silentDeviceBoundMs()) << "not before the bound";
    EXPECT_EQ (told.stopped[0], juce::String ("The audio device \"Card\" stopped; VESK is not playing."));
    EXPECT_TRUE (watch.isAway());
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr) << "the silent device is closed";

    // Opened again and silent still: the banner stays, and after the bound it goes the same way.
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return slot.created >= 3; }, vesk::test::waitCapMs (4 * boundMs))) << "tried again twice";
    EXPECT_EQ (told.back, 0) << "a device opened again is back only once it calls back";
    EXPECT_TRUE (watch.isAway());

    slot.silent = false;
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return told.back > 0; }, vesk::test::waitCapMs (4 * boundMs)));
    EXPECT_FALSE (watch.isAway());
    EXPECT_EQ (told.stopped.size(), 1);
}

TEST (DeviceWatch, ADeviceTheUserChoseMeanwhileEndsTheTries)
{
    for (bool othersThere : { true, false })
    {
        SCOPED_TRACE (othersThere ? "the chosen device plays" : "the chosen type has no device");
        Slot cards, others;
        others.present = othersThere;
        others.spare = false;
        PullableDevices devices ("Cards", cards, "Others", &others);
        ASSERT_EQ (devices.initialise (0, 2, nullptr, true), juce::String());
        ASSERT_EQ (devices.getCurrentAudioDeviceType(), "Cards");
        Told told;
        zvl::DeviceWatch watch (devices, {}, told.events());

        devices.device()->pull();
        watch.lookNow();
        ASSERT_TRUE (watch.isAway());

        // The user picks the other type in the settings dialog, and the banner goes: what plays
        // now, or does not, is the user's choice, which the dialog shows.
        devices.setCurrentAudioDeviceType ("Others", true);
        watch.lookNow();
        EXPECT_EQ (told.back, 1);
        EXPECT_FALSE (watch.isAway());
        EXPECT_EQ (devices.device() != nullptr, othersThere);

        // The card that comes back is not put in place of the user's choice.
        cards.present = true;
        watch.lookNow();
        watch.lookNow();
        EXPECT_EQ (cards.created, 1);
        EXPECT_EQ (devices.getCurrentAudioDeviceType(), "Others");
        EXPECT_EQ (told.stopped.size(), 1);
    }
}

TEST (DeviceWatch, AnotherDeviceOfTheSameTypeThatTheUserChoseMeanwhileStays)
{
    Slot cards;
    PullableDevices devices ("Cards", cards);
    ASSERT_EQ (devices.initialise (0, 2, nullptr, true), juce::String());
    ASSERT_EQ (devices.device()->getName(), PullableType::deviceName);
    Told told;
    zvl::DeviceWatch watch (devices, {}, told.events());
    devices.device()->pull();
    watch.lookNow();
    ASSERT_TRUE (watch.isAway());

    auto setup = devices.getAudioDeviceSetup();
    setup.outputDeviceName = spareName;
    ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), juce::String());
    cards.present = true;
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return told.back > 0; }, triesCapMs));
    ASSERT_NE (devices.device(), nullptr);
    EXPECT_EQ (devices.device()->getName(), spareName) << "the user's choice was replaced";
    EXPECT_EQ (cards.created, 1);
}

TEST (DeviceWatch, StopsThatTheFrameworkMakesOnPurposeAreNoNews)
{
    Slot slot;
    PullableDevices devices ("Cards", slot);
    ASSERT_EQ (devices.initialise (0, 2, nullptr, true), juce::String());
    Told told;
    zvl::DeviceWatch watch (devices, {}, told.events());

    // The set-up changed from the settings dialog: the device is stopped and opened again.
    auto setup = devices.getAudioDeviceSetup();
    setup.bufferSize = 256;
    ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), juce::String());
    watch.lookNow();
    // No output chosen: the device is stopped and left open, calling back no more.
    setup.outputChannels.clear();
    setup.useDefaultOutputChannels = false;
    ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), juce::String());
    ASSERT_NE (devices.device(), nullptr);
    ASSERT_FALSE (devices.device()->isPlaying());
    watch.lookNow();
    // Closed by the user.
    devices.closeAudioDevice();
    watch.lookNow();

    EXPECT_TRUE (told.stopped.isEmpty()) << told.stopped.joinIntoString (" | ");
    EXPECT_FALSE (watch.isAway());
}

TEST (DeviceWatch, AJackDeviceIsOpenedAgainOnlyOnceTheProbeHeardItsServerAnswer)
{
    // The test's type stands in for JACK by its name: what the watcher does with it, it would do
    // with the framework's JACK type, whose every call may hold the calling thread.
    const struct
    {
        const char* probe;
        bool reopened;
    } cases[] = {
        { "exit 1", false }, // no server
        { "exit 2", false }, // no library
        { "exit 3", false }, // a library that cannot be asked
        { "exit 0", true },  // the server answers
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.probe);
        Slot slot;
        PullableDevices devices ("JACK", slot);
        ASSERT_EQ (devices.initialise (0, 2, nullptr, true), juce::String());
        const auto runs = vesk::test::freshDir ("probe-runs").getChildFile ("runs");
        Told told;
        zvl::DeviceWatch watch (devices, vesk::test::shellProbe (c.probe, runs), told.events());

        devices.device()->pull();
        watch.lookNow();
        ASSERT_EQ (told.stopped.size(), 1);
        EXPECT_EQ (told.stopped[0], juce::String ("The JACK audio server stopped; VESK is not playing."));
        const int scansAtLoss = slot.scans;
        // The device is there again: only the probe stands between it and a try.
        slot.present = true;

        if (c.reopened)
        {
            ASSERT_TRUE (vesk::test::pumpUntil ([&] { return told.back > 0; }, triesCapMs));
            EXPECT_EQ (linesIn (runs), 1) << "one probe, then the device";
            EXPECT_EQ (slot.created, 2);
        }
        else
        {
            // Two tries, each asking the probe, and neither opening anything.
            ASSERT_TRUE (vesk::test::pumpUntil ([&] { return linesIn (runs) >= 2; }, triesCapMs));
            vesk::test::pumpUntil ([&] { return told.back > 0; }, dw::lookIntervalMs * 2);
            EXPECT_EQ (told.back, 0);
            EXPECT_EQ (slot.scans, scansAtLoss) << "the type was asked for its devices though the probe never heard the server";
            EXPECT_EQ (slot.created, 1) << "the type was asked for a device though the probe never heard the server";
            EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr);
        }
    }
}

TEST (DeviceWatch, GoingAwayWhileTheProbeWaitsOnASilentServerEndsTheProbeAtOnce)
{
    Slot slot;
    PullableDevices devices ("JACK", slot);
    ASSERT_EQ (devices.initialise (0, 2, nullptr, true), juce::String());
    const auto runs = vesk::test::freshDir ("probe-runs").getChildFile ("runs");
    Told told;
    // The probe's limit lies far beyond the test's time bound: a watcher that waited for it would
    // be seen to.
    auto watch = std::make_unique<zvl::DeviceWatch> (devices, vesk::test::shellProbe ("exec sleep 100000", runs), told.events(),
                                                     10.0 * vesk::test::freezeMs);

    devices.device()->pull();
    watch->lookNow();
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return linesIn (runs) >= 1; }, triesCapMs)) << "a try asked the probe";

    // The watcher goes as the application quits: within the test's one time bound, well short of
    // the probe's own limit, with the probe gone.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    watch = nullptr;
    const auto took = juce::Time::getMillisecondCounterHiRes() - before;
    EXPECT_LT (took, vesk::test::freezeMs);
    std::printf ("the watcher went %.1f ms after it was told to\n", took);

    juce::StringArray pids;
    pids.addLines (runs.loadFileAsString());
    const auto pid = pids[0].trim().getIntValue();
    ASSERT_GT (pid, 0);
    EXPECT_TRUE (::kill (pid, 0) != 0 && errno == ESRCH) << "the probe was left running or unreaped";
    EXPECT_EQ (slot.created, 1);
}
} // namespace
