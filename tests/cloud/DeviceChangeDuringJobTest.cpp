// A job converts what it downloads to the device's rate, and the device may change its rate before
// that audio is installed: the song must still play at the rate the device runs at.

#include "CloudFixture.h"

#include "TestSupport.h"

#include <engine/Resample.h>

namespace
{
using vesk::test::CloudJob;
using vesk::test::object;

constexpr double fileRate = 44100.0; // the stand-in's WAV files
constexpr int fileSamples = 2 * 44100;
constexpr int block = 512;
constexpr int jobWaitMs = 60000;

/** The length a file's audio has after conversions through `rates`, one after the other. */
int convertedLength (std::initializer_list<double> rates)
{
    int length = fileSamples;
    double from = fileRate;
    for (const double to : rates)
    {
        length = zvl::resampledLength (length, from, to);
        from = to;
    }
    return length;
}

/** Holds the audio downloads the stand-in serves, the first `times` of them, at `gate`. */
juce::var heldDownloads (const char* gate, int times)
{
    return object ({ { "method", "GET" }, { "path", "/audio/" }, { "action", "pass" }, { "gate", gate }, { "times", times } });
}

class DeviceChangeDuringJob : public CloudJob
{
protected:
    int downloadsAsked() { return service.requestsTo ("GET", "/audio/").size(); }

    bool jobAndConversionEnd()
    {
        return vesk::test::pumpUntil ([this]
        {
            if (processor->backend->isJobRunning() || processor->songConversionRate() > 0.0)
                return false;
            for (int s = 0; s < zvl::numStems; ++s)
                if (processor->isStemRendering (s))
                    return false;
            return true;
        }, vesk::test::waitCapMs (jobWaitMs));
    }

    struct Lengths
    {
        int fullMix = 0, song = 0;
        std::array<int, zvl::numStems> audio {}, rendered {};
    };

    Lengths installedLengths()
    {
        Lengths lengths;
        const juce::SpinLock::ScopedLockType sl (processor->audioLock);
        lengths.fullMix = processor->fullMix.getNumSamples();
        lengths.song = processor->songLength.load();
        for (size_t s = 0; s < (size_t) zvl::numStems; ++s)
        {
            lengths.audio[s] = processor->stems[s].audio.getNumSamples();
            lengths.rendered[s] = processor->stems[s].rendered.getNumSamples();
        }
        return lengths;
    }
};

TEST_F (DeviceChangeDuringJob, TheInstrumentalAndTheStemsArriveAtTheRateTheDeviceHasWhenTheyAreInstalled)
{
    service.addRule (heldDownloads ("instrumental", 1));
    service.addRule (heldDownloads ("stems", -1));
    processor->prepareToPlay (48000.0, block);
    ASSERT_TRUE (processor->startCompose());

    // The instrumental is asked for while the device runs at 48 kHz, and arrives after it moved to 96.
    ASSERT_TRUE (waitFor ([this] { return downloadsAsked() >= 1; }, jobWaitMs));
    processor->prepareToPlay (96000.0, block);
    service.openGate ("instrumental");

    // The stems are asked for at 96 kHz, and arrive after the device moved to 44.1.
    ASSERT_TRUE (waitFor ([this] { return downloadsAsked() >= 2; }, jobWaitMs));
    EXPECT_EQ (installedLengths().fullMix, convertedLength ({ 48000.0, 96000.0 }));
    processor->prepareToPlay (44100.0, block);
    service.openGate ("stems");

    ASSERT_TRUE (jobAndConversionEnd());
    ASSERT_TRUE (processor->stemsReady.load());
    const auto lengths = installedLengths();
    // The full mix was installed at 96 kHz and converted in the background with the device's change.
    EXPECT_EQ (lengths.fullMix, convertedLength ({ 48000.0, 96000.0, 44100.0 }));
    for (size_t s = 0; s < (size_t) zvl::numStems; ++s)
    {
        EXPECT_EQ (lengths.audio[s], convertedLength ({ 96000.0, 44100.0 })) << "stem " << s;
        EXPECT_EQ (lengths.rendered[s], convertedLength ({ 96000.0, 44100.0 })) << "stem " << s;
    }
    EXPECT_EQ (lengths.song, juce::jmax (lengths.fullMix, lengths.rendered[0]));
}

TEST_F (DeviceChangeDuringJob, ARegeneratedStemArrivesAtTheRateTheDeviceHasWhenItIsInstalled)
{
    processor->prepareToPlay (44100.0, block);
    runCompose();
    ASSERT_TRUE (processor->stemsReady.load());
    constexpr size_t bass = 1;

    service.addRule (heldDownloads ("regeneration", -1));
    const int composeDownloads = downloadsAsked();
    ASSERT_TRUE (processor->startRegenerate ((int) bass));
    ASSERT_TRUE (waitFor ([&] { return downloadsAsked() > composeDownloads; }, jobWaitMs));
    processor->prepareToPlay (48000.0, block);
    service.openGate ("regeneration");

    ASSERT_TRUE (jobAndConversionEnd());
    EXPECT_EQ (processor->getStatusText(), "Stem regenerated.");
    const auto lengths = installedLengths();
    // The new bass came at 44.1 kHz after the change; the other stems were converted with it.
    for (size_t s = 0; s < (size_t) zvl::numStems; ++s)
    {
        EXPECT_EQ (lengths.audio[s], convertedLength ({ 48000.0 })) << "stem " << s;
        EXPECT_EQ (lengths.rendered[s], convertedLength ({ 48000.0 })) << "stem " << s;
    }
}
} // namespace
