/*
 * Tests how a drum part's selected option becomes the sound previewed when its audition button is
 * clicked. An index below the part's built-in count picks a decoded library sample, the next
 * indices pick the user's samples from the custom drum store, and any other index a hit
 * synthesised from part, option and rate. User samples are read under limits on length, channels,
 * rate and file type, and one that cannot be read yields nothing instead of another sound.
 * auditionDrum installs the result as the processor's preview buffer and rewinds its play
 * position.
 */
#include "../../TestSupport.h"
#include "../../model/ModelTestSupport.h"

#include <app/PluginProcessor.h>
#include <model/DrumLibrary.h>
#include <ui/build/DrumAudition.h>

#include <cmath>
#include <sys/stat.h>

using namespace zvl::audition;
using Source = zvl::audition::Source;

namespace
{
/** A 16-bit PCM WAV written byte by byte, so the header can claim any sample rate. */
void writeWav (const juce::File& file, juce::uint32 rate, int channels, int frames, float value = 0.5f)
{
    juce::MemoryOutputStream out;
    // 16-bit samples take two bytes per channel per frame; the RIFF size counts the 36 header
    // bytes after it plus the data.
    const auto dataBytes = (juce::uint32) (frames * channels * 2);
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    // Format 1 is integer PCM; the byte rate and block align follow from rate, channels and two
    // bytes per sample, e.g. 48000 × 2 × 2 = 192000 for stereo.
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * (juce::uint32) channels * 2));
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (int i = 0; i < frames * channels; ++i)
        out.writeShort ((short) (value * 32767.0f));
    file.replaceWithData (out.getData(), out.getDataSize());
}

class DrumAudition : public vesk::test::CleanStoresTest
{
protected:
    juce::File dir = vesk::test::freshDir ("audition");

    zvl::CustomDrumStore storeWithKick (const juce::File& file)
    {
        zvl::CustomDrumStore store;
        // The entry's name is the file name without extension and its path the full path; it
        // becomes the first custom kick, index 64 after the 64 built-ins.
        store[zvl::kick].push_back ({ file.getFileNameWithoutExtension(), file.getFullPathName() });
        return store;
    }

    static zvl::BuildSpec selecting (int part, std::vector<int> selection, int builtinCount)
    {
        zvl::BuildSpec spec;
        spec.drum[(size_t) part] = std::move (selection);
        // The count is set to the built-in count so that indices at or above it point into the
        // custom store.
        spec.drumCount[(size_t) part] = builtinCount;
        return spec;
    }
};
} // namespace

TEST (SynthesizedDrumHit, LengthsEndAndDeterminism)
{
    struct Case
    {
        int part;
        double rate;
        int samples;
    };
    // Lengths depend on part and rate: 26400 at 48 kHz is 0.55 s, 4410 at 44.1 kHz is 0.1 s, the
    // crash lasts one second and the rim 0.6 s at 96 kHz; a rate of 0 still gives 33075 samples,
    // 0.75 s at 44.1 kHz.
    const Case cases[] = {
        { zvl::kick, 48000.0, 26400 }, { zvl::openHat, 48000.0, 18239 }, { zvl::hiHat, 44100.0, 4410 },
        { zvl::crash, 48000.0, 48000 }, { zvl::eightOhEight, 0.0, 33075 }, { zvl::rim, 96000.0, 57600 },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (synthesizedLength (c.part, c.rate), c.samples) << c.part;
        const auto hit = synthesizeDrumHit (c.part, 3, c.rate);
        ASSERT_EQ (hit.getNumChannels(), 2);
        ASSERT_EQ (hit.getNumSamples(), c.samples);
        EXPECT_EQ (hit.getSample (0, c.samples - 1), 0.0f) << "ends in exactly 0";
        EXPECT_EQ (hit.getSample (1, c.samples - 1), 0.0f);
    }

    // Options that are negative or far past any list must still give the same stereo hit each
    // time, finite, peaking at most 0.9 and not silent.
    for (int part = 0; part < zvl::numDrumParts; ++part)
        for (int option : { -1, 0, 7, 30, 200 })
        {
            const auto a = synthesizeDrumHit (part, option, 48000.0);
            const auto b = synthesizeDrumHit (part, option, 48000.0);
            ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
            float peak = 0.0f, energy = 0.0f;
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << "part " << part << " option " << option;
                ASSERT_EQ (a.getSample (0, i), a.getSample (1, i)) << "identical channels";
                ASSERT_TRUE (std::isfinite (a.getSample (0, i)));
                peak = std::max (peak, std::abs (a.getSample (0, i)));
                energy += a.getSample (0, i) * a.getSample (0, i);
            }
            EXPECT_LE (peak, 0.9f + 1e-6f);
            EXPECT_GT (energy, 0.0f) << "part " << part << " option " << option << " is audible";
        }

    // Options 3 and 4 must differ in at least one sample.
    const auto kick3 = synthesizeDrumHit (zvl::kick, 3, 48000.0), kick4 = synthesizeDrumHit (zvl::kick, 4, 48000.0);
    bool differs = false;
    for (int i = 0; i < kick3.getNumSamples() && ! differs; ++i)
        differs = kick3.getSample (0, i) != kick4.getSample (0, i);
    EXPECT_TRUE (differs) << "the option changes the sound";
}

TEST_F (DrumAudition, ChoosesBuiltinCustomOrSynthesisedByTheIndexScheme)
{
    const auto sample = dir.getChildFile ("my kick.wav");
    writeWav (sample, 44100, 1, 4410);
    const auto store = storeWithKick (sample);
    const auto builtins = zvl::builtinDrumSoundCount (zvl::kick);
    ASSERT_EQ (builtins, 64);

    struct Case
    {
        std::vector<int> selection;
        Source source;
    };
    // The first selected index decides: 2 and 63 are built-ins, 64 is the one user kick, and 65,
    // past it, and -3 are both synthesised; an empty selection still plays a built-in.
    const Case cases[] = {
        { {}, Source::builtin },           { { 2, 64 }, Source::builtin },     { { 64 }, Source::userSample },
        { { 65 }, Source::synthesised },   { { -3 }, Source::synthesised },    { { 63 }, Source::builtin },
    };
    for (auto& c : cases)
    {
        const auto prepared = prepare (selecting (zvl::kick, c.selection, builtins), store, zvl::kick, 48000.0);
        EXPECT_EQ (prepared.source, c.source) << (c.selection.empty() ? -1 : c.selection[0]);
        EXPECT_GT (prepared.buffer.getNumSamples(), 0);
    }

    // The user sample is converted to the processor's rate: ceil(4410 * 48000 / 44100) samples.
    const auto user = prepare (selecting (zvl::kick, { 64 }, builtins), store, zvl::kick, 48000.0);
    EXPECT_EQ (user.buffer.getNumChannels(), 1);
    // 4410 frames at 44.1 kHz resampled to 48 kHz give 4410 × 48000 / 44100 = 4800 exactly, and
    // the mono file stays one channel.
    EXPECT_EQ (user.buffer.getNumSamples(), 4800);

    // The built-in option 2 is the third numbered kick sample, decoded as the library does.
    juce::AudioBuffer<float> third;
    double rate = 0.0;
    // Preparing at the decoded sample's own rate lets the two buffers be compared sample for
    // sample.
    ASSERT_TRUE (zvl::DrumLibrary::decode (zvl::kick, 2, third, rate));
    const auto builtin = prepare (selecting (zvl::kick, { 2, 64 }, builtins), store, zvl::kick, rate);
    ASSERT_EQ (builtin.buffer.getNumSamples(), third.getNumSamples());
    EXPECT_EQ (builtin.buffer.getSample (0, 100), third.getSample (0, 100));

    // A past-the-end kick at 48 kHz is the synthesised hit, sample for sample.
    const auto synth = prepare (selecting (zvl::kick, { 65 }, builtins), store, zvl::kick, 48000.0);
    // The synthesiser is given the raw index 65, not an offset past the built-ins and user
    // samples.
    const auto expected = synthesizeDrumHit (zvl::kick, 65, 48000.0);
    ASSERT_EQ (synth.buffer.getNumSamples(), 26400);
    for (int i = 0; i < 26400; i += 97)
        ASSERT_EQ (synth.buffer.getSample (1, i), expected.getSample (1, i));
}

TEST_F (DrumAudition, UserSamplesAreBoundedAndUnreadableOnesPlayNothing)
{
    struct Case
    {
        const char* name;
        juce::uint32 rate;
        int channels, frames;
        int expectedChannels, expectedSamples;
    };
    // Long files are cut to three seconds, even when the file holds more than the reader takes in;
    // six channels become two, nine are refused, and rates of 0, 999 and 400000 or a file without
    // frames give an empty buffer.
    const Case cases[] = {
        { "long.wav", 48000, 2, 48000 * 10, 2, 48000 * 3 },
        { "past the bytes read.wav", 48000, 2, 48000 * 100, 2, 48000 * 3 },
        { "six.wav", 48000, 6, 4800, 2, 4800 },
        { "nine.wav", 48000, 9, 4800, 0, 0 },
        { "mono.wav", 48000, 1, 480, 1, 480 },
        { "zero rate.wav", 0, 1, 480, 0, 0 },
        { "slow.wav", 999, 1, 480, 0, 0 },
        { "fast.wav", 400000, 1, 480, 0, 0 },
        { "empty.wav", 48000, 1, 0, 0, 0 },
    };
    for (auto& c : cases)
    {
        const auto file = dir.getChildFile (c.name);
        writeWav (file, c.rate, c.channels, c.frames);
        const auto buffer = readUserSample (file, 48000.0);
        EXPECT_EQ (buffer.getNumChannels() > 0 ? buffer.getNumChannels() : 0, c.expectedChannels) << c.name;
        EXPECT_EQ (buffer.getNumSamples(), c.expectedSamples) << c.name;
    }

    // A missing file, a folder and a file that is not audio all give an empty buffer.
    EXPECT_EQ (readUserSample (dir.getChildFile ("gone.wav"), 48000.0).getNumSamples(), 0);
    EXPECT_EQ (readUserSample (dir, 48000.0).getNumSamples(), 0) << "a folder";
    dir.getChildFile ("noise.wav").replaceWithText ("not audio at all");
    EXPECT_EQ (readUserSample (dir.getChildFile ("noise.wav"), 48000.0).getNumSamples(), 0);

    // A chunk after the samples that claims to run far past the file: no real file has one, and
    // user samples pass the same checks as every other audio from outside before a reader sees them.
    const auto crafted = dir.getChildFile ("crafted.wav");
    writeWav (crafted, 48000, 1, 480);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (crafted.loadFileAsData (bytes));
    juce::MemoryOutputStream tail;
    tail.write ("LIST", 4);
    tail.writeInt (1 << 20);
    tail.write ("INFO", 4);
    bytes.append (tail.getData(), tail.getDataSize());
    // The RIFF length is rewritten to match the longer file, so only the LIST chunk's claimed size
    // of 1 MiB is wrong.
    const auto riffLength = (juce::uint32) (bytes.getSize() - 8);
    // The four bytes go to offset 4, where the RIFF size sits.
    bytes.copyFrom (&riffLength, 4, 4);
    ASSERT_TRUE (crafted.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_EQ (readUserSample (crafted, 48000.0).getNumSamples(), 0);

    // A FIFO would block the open until a writer comes; it must be refused without opening it.
    const auto fifo = dir.getChildFile ("fifo kick.wav");
    // A named pipe, readable and writable by its owner only.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (readUserSample (fifo, 48000.0).getNumSamples(), 0);
    const auto prepared = prepare (selecting (zvl::kick, { 64 }, 64), storeWithKick (fifo), zvl::kick, 48000.0);
    EXPECT_EQ (prepared.source, Source::nothing) << "a broken user sample plays nothing, not something else";
}

TEST_F (DrumAudition, TheClickInstallsThePreviewAtPositionZero)
{
    ZarvelAudioProcessor p;
    p.sampleRate = 48000.0;
    // Option 200 lies past the hi-hat's options, and the length check below shows the preview is
    // the synthesised hit.
    p.spec.drum[zvl::hiHat] = { 200 };
    p.spec.drumCount[zvl::hiHat] = zvl::builtinDrumSoundCount (zvl::hiHat);
    // A stale position of 17 shows that a click rewinds the preview to 0.
    p.previewPos = 17;

    auditionDrum (p, zvl::hiHat);
    {
        const juce::SpinLock::ScopedLockType lock (p.previewLock);
        EXPECT_EQ (p.previewPos.load(), 0);
        ASSERT_EQ (p.previewBuffer.getNumSamples(), synthesizedLength (zvl::hiHat, 48000.0));
        EXPECT_EQ (p.previewBuffer.getSample (0, p.previewBuffer.getNumSamples() - 1), 0.0f);
    }

    // A selected user sample whose file was deleted changes nothing.
    const auto sample = dir.getChildFile ("kick gone.wav");
    writeWav (sample, 48000, 1, 100);
    zvl::customDrumStore()[zvl::kick].push_back ({ "kick gone", sample.getFullPathName() });
    sample.deleteFile();
    p.spec.drum[zvl::kick] = { 64 };
    p.spec.drumCount[zvl::kick] = 64;
    // -1 acts as a marker here: if it survives the click, nothing was installed.
    p.previewPos = -1;
    auditionDrum (p, zvl::kick);
    const juce::SpinLock::ScopedLockType lock (p.previewLock);
    EXPECT_EQ (p.previewPos.load(), -1);
    // The buffer is still the hi-hat from the first click, so an unreadable user sample leaves the
    // old preview in place.
    EXPECT_EQ (p.previewBuffer.getNumSamples(), synthesizedLength (zvl::hiHat, 48000.0));
}
