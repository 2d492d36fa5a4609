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

bool JackTypeMadeAhead::makeAhead (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // The maker's own scan: createDevice makes only devices its last scan listed.
    maker->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> made (maker->createDevice (outputDeviceName, inputDeviceName));
    const bool madeOne = made != nullptr;

    {
        const std::lock_guard<std::mutex> guard (aheadLock);
        std::swap (ahead, made);
        aheadOutput = outputDeviceName;
        aheadInput = inputDeviceName;
    }
    // An earlier device nobody asked for closes its client here, on the worker, outside the lock.
    made.reset();
    return madeOne;
}

void JackTypeMadeAhead::scanForDevices()
{
    listed->scanForDevices();
}

juce::StringArray JackTypeMadeAhead::getDeviceNames (bool wantInputNames) const
{
    return listed->getDeviceNames (wantInputNames);
}

int JackTypeMadeAhead::getDefaultDeviceIndex (bool forInput) const
{
    return listed->getDefaultDeviceIndex (forInput);
}

int JackTypeMadeAhead::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // Both types make the framework's one kind of JACK device, which the list knows by its names.
    return listed->getIndexOfDevice (device, asInput);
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
            std::swap (made, ahead);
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
