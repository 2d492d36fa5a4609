#include "JackTypeMadeAhead.h"

namespace zvl
{
bool takeJackTypeOut (juce::AudioDeviceManager& devices)
{
    for (auto* type : devices.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != jackTypeName)
            continue;
        if (devices.getCurrentDeviceTypeObject() == type)
            devices.closeAudioDevice();
        devices.removeAudioDeviceType (type);
        return true;
    }
    return false;
}

JackTypeMadeAhead::JackTypeMadeAhead()
    : juce::AudioIODeviceType (jackTypeName),
      listed (juce::AudioIODeviceType::createAudioIODeviceType_JACK()),
      maker (juce::AudioIODeviceType::createAudioIODeviceType_JACK())
{
    jassert (listed != nullptr && maker != nullptr);
    // A device tells its type when the server's ports change, from the message thread: whichever
    // of the two made it, the manager hears of it through this one.
    listed->addListener (this);
    maker->addListener (this);
}

JackTypeMadeAhead::~JackTypeMadeAhead()
{
    {
        const std::lock_guard<std::mutex> guard (aheadLock);
        ahead.reset();
    }
    maker->removeListener (this);
    listed->removeListener (this);
}

MadeAhead JackTypeMadeAhead::makeAhead (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // A client the server shut down and the framework forgot still holds the device's name on a
    // server that runs on: the new one would be "VESK-01", beside a silent "VESK".
    jackclients::closeForgotten();

    // The maker's own scan: createDevice makes only devices its last scan listed.
    maker->scanForDevices();
    const auto outputs = maker->getDeviceNames (false), inputs = maker->getDeviceNames (true);
    {
        const std::lock_guard<std::mutex> guard (aheadLock);
        outputNames = outputs;
        inputNames = inputs;
    }

    auto outcome = MadeAhead::failed;
    std::unique_ptr<juce::AudioIODevice> made;
    jackclients::Ref client;
    if (outputDeviceName.isNotEmpty() && ! outputs.contains (outputDeviceName))
    {
        outcome = MadeAhead::noPlayback;
    }
    else
    {
        made.reset (maker->createDevice (outputDeviceName, inputDeviceName));
        client = jackclients::lastOpenedHere();
        // The framework makes its device even when the server refused the client; such a device
        // knows no rate, and would only fail to open.
        if (made != nullptr && made->getAvailableSampleRates().isEmpty())
            made.reset();
        if (made != nullptr)
            outcome = MadeAhead::made;
    }

    {
        const std::lock_guard<std::mutex> guard (aheadLock);
        std::swap (ahead, made);
        aheadOutput = outputDeviceName;
        aheadInput = inputDeviceName;
        aheadClient = client;
        aheadDead = false;
    }
    // An earlier device nobody asked for closes its client here, on the worker, outside the lock.
    made.reset();
    return outcome;
}

void JackTypeMadeAhead::scanForDevices()
{
    listed->scanForDevices();
    const auto outputs = listed->getDeviceNames (false), inputs = listed->getDeviceNames (true);
    const std::lock_guard<std::mutex> guard (aheadLock);
    outputNames = outputs;
    inputNames = inputs;
}

juce::StringArray JackTypeMadeAhead::getDeviceNames (bool wantInputNames) const
{
    const std::lock_guard<std::mutex> guard (aheadLock);
    return wantInputNames ? inputNames : outputNames;
}

int JackTypeMadeAhead::getDefaultDeviceIndex (bool forInput) const
{
    return listed->getDefaultDeviceIndex (forInput);
}

int JackTypeMadeAhead::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // Both types make the framework's one kind of JACK device, which the list knows by its names;
    // the list the worker's scan left may name a device the message thread's never saw.
    const auto index = listed->getIndexOfDevice (device, asInput);
    if (index >= 0 || asInput || device == nullptr)
        return index;
    return getDeviceNames (false).indexOf (device->getName());
}

bool JackTypeMadeAhead::hasSeparateInputsAndOutputs() const
{
    return listed->hasSeparateInputsAndOutputs();
}

juce::AudioIODevice* JackTypeMadeAhead::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    std::unique_ptr<juce::AudioIODevice> made;
    {
        const std::lock_guard<std::mutex> guard (aheadLock);
        if (ahead != nullptr && aheadOutput == outputDeviceName && aheadInput == inputDeviceName)
        {
            // Its server died (or dropped it) since it was made: opened, it would only look as if
            // it played. It stays unopened until the next makeAhead puts it away on the worker, and
            // nothing is made here in its place, which would open a client on this thread.
            if (aheadDead || jackclients::wasShutDown (aheadClient))
            {
                if (! aheadDead)
                    ++thrownAway;
                aheadDead = true;
                return nullptr;
            }
            std::swap (made, ahead);
        }
    }
    if (made != nullptr)
    {
        ++handedOutAhead;
        return made.release();
    }

    ++madeOnAsking;
    return listed->createDevice (outputDeviceName, inputDeviceName);
}

void JackTypeMadeAhead::audioDeviceListChanged()
{
    callDeviceChangeListeners();
}

JackTypeMadeAhead* makeJackDevicesAhead (juce::AudioDeviceManager& devices)
{
    if (! takeJackTypeOut (devices))
        return nullptr;

    auto ours = std::make_unique<JackTypeMadeAhead>();
    auto* installed = ours.get();
    devices.addAudioDeviceType (std::move (ours));
    // The manager scanned its types when it listed them, before this one was among them.
    installed->scanForDevices();
    return installed;
}
} // namespace zvl
