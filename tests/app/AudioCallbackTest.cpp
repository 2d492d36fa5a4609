/*
 * Feeds single blocks straight into ZarvelAudioProcessor::processBlock and checks what the audio
 * callback plays. When the transport is stopped it plays only the preview; when playing it plays
 * the full mix or the summed stems, with looping, panning, metering and mono folding. The Callback
 * fixture prepares a processor at 48 kHz with 512-sample blocks, installs audio under the audio
 * lock, then runs one cleared block at a time and returns it. Stems hold constants that are powers
 * of two, so an output sample divided by the centre-pan gain reads back as a bit mask of the stems
 * heard. Later tests hold the audio or preview lock on another thread, change the sample rate, and
 * bound the MIDI that one block may write.
 */
#include "AppTestSupport.h"
#include "TestSupport.h"

#include <cloud/BackendClient.h>
#include <engine/Mixing.h>
#include <model/CustomStores.h>

#include <gtest/gtest.h>

#include <thread>

using vesk::test::constantBuffer;
using vesk::test::installStems;
using vesk::test::rampBuffer;

namespace
{
// The same rate and block size that a fresh processor reports, as
// FreshProcessorHasItsStartingState asserts.
constexpr double rate = 48000.0;
constexpr int block = 512;

struct Callback : ::testing::Test
{
    // Every test using this fixture needs a prepared processor before its first processBlock call.
    Callback() { p.prepareToPlay (rate, block); }

    // Returns the block the callback wrote into a buffer that started at zero, so any sample the
    // callback leaves untouched reads 0.
    juce::AudioBuffer<float> run (int numSamples = block, int channels = 2)
    {
        juce::AudioBuffer<float> out (channels, numSamples);
        // Later tests depend on this clear: for example, sample 488 after a 1000-sample preview
        // ends must read exactly 0.
        out.clear();
        juce::MidiBuffer midi;
        p.processBlock (out, midi);
        return out;
    }

    void installFullMix (juce::AudioBuffer<float> mix)
    {
        // The mix and its length are swapped in under the audioLock, the same lock the callback
        // competes for, so the callback never sees a length that disagrees with the buffer.
        const juce::SpinLock::ScopedLockType lock (p.audioLock);
        // The song length becomes the mix length, so playback wraps at the mix's last sample.
        p.songLength = mix.getNumSamples();
        p.fullMix = std::move (mix);
    }

    /** Six stems of constant values 1, 2, 4, 8, 16, 32, so that a sum names the stems in it. */
    void installBinaryStems (int numSamples = 4096)
    {
        // Stem i is filled with 2^i (1 to 32), so all six together sum to 63.
        std::array<juce::AudioBuffer<float>, 6> buffers;
        for (int i = 0; i < 6; ++i)
            buffers[(size_t) i] = constantBuffer (2, numSamples, (float) (1 << i));
        installStems (p, buffers);
    }

    ZarvelAudioProcessor p;
};

// The value 0.99999 that each side gets at centre pan.
const float centre = std::cos (juce::MathConstants<float>::pi / 4.0f) * 1.4142f;
} // namespace

// Pins every public default, including -1 as the "none" value of playStem, regeneratingStem and
// previewPos.
TEST (Processor, FreshProcessorHasItsStartingState)
{
    ZarvelAudioProcessor p;
    EXPECT_EQ (p.getName(), "VESK");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    EXPECT_EQ (p.generationPhase, 0);
    EXPECT_EQ (p.getStatusText(), "Build your song, then press Compose.");
    EXPECT_EQ (p.songLength, 0);
    EXPECT_FALSE (p.playing);
    EXPECT_EQ (p.playStem, -1);
    EXPECT_EQ (p.regeneratingStem, -1);
    EXPECT_EQ (p.previewPos, -1);
    EXPECT_EQ (p.masterGain, 1.0f);
    EXPECT_EQ (p.sampleRate, 48000.0);
    EXPECT_EQ (p.blockSize, 512);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (p.stemInstruments[(size_t) i], nullptr);
        EXPECT_FALSE (p.instrumentLayer[(size_t) i]);
        for (auto& band : p.stems[(size_t) i].eqBands)
            EXPECT_EQ (band.freq, 1000.0f);
    }
}

TEST (Processor, ConstructionStartsNoThread)
{
    ZarvelAudioProcessor p;
    EXPECT_FALSE (p.backend->isJobRunning());
    EXPECT_EQ (p.shortWorkers.running(), 0);
}

TEST (Processor, ConstructionWithoutSettingsFilesLeavesTheListsEmpty)
{
    // Every test runs with a fresh private home: none of the three settings files exists.
    ASSERT_FALSE (zvl::customGroovesFile().exists());
    // Counted before construction, so any extra thread can only come from the constructor.
    const auto threadsBefore = vesk::test::threadCount();

    ZarvelAudioProcessor p;
    EXPECT_EQ (p.knownPlugins.getNumTypes(), 0);
    EXPECT_TRUE (p.scanFolders.isEmpty());
    EXPECT_TRUE (zvl::customGrooves().isEmpty()) << "only the built-in genres";
    EXPECT_EQ (vesk::test::threadCount(), threadsBefore) << "construction starts no thread";
}

// Each row is a single output bus and whether the processor should accept it; 5.1 is the refused
// case.
TEST (Processor, BusLayoutsAcceptMonoAndStereoOutputsOnly)
{
    ZarvelAudioProcessor p;
    const struct
    {
        juce::AudioChannelSet set;
        bool accepted;
    } cases[] = { { juce::AudioChannelSet::mono(), true },
                  { juce::AudioChannelSet::stereo(), true },
                  { juce::AudioChannelSet::create5point1(), false } };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.set);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted) << c.set.getDescription();
    }

    // A layout with no output bus at all is refused.
    EXPECT_FALSE (p.isBusesLayoutSupported (juce::AudioProcessor::BusesLayout()));
}

TEST (Processor, TinyBlockSizesAreRaisedToSixteen)
{
    ZarvelAudioProcessor p;
    // A block size of 8 is raised to the floor of 16, while the rate is kept as given.
    p.prepareToPlay (44100.0, 8);
    EXPECT_EQ (p.blockSize, 16);
    EXPECT_EQ (p.sampleRate, 44100.0);
}

// With the transport stopped, only the preview plays; the stems, the play position and the meters
// are left untouched.
TEST_F (Callback, StoppedTransportPlaysOnlyThePreview)
{
    installBinaryStems();
    p.playPosition = 100;
    p.stems[0].level = 0.3f;
    p.startPreview (rampBuffer (2, 1000));

    const auto first = run();
    EXPECT_EQ (first.getSample (0, 0), 1.0f);
    // The ramp's value is its index plus one, so sample 511 of the first block is 512.
    EXPECT_EQ (first.getSample (1, 511), 512.0f);
    EXPECT_EQ (p.previewPos, 512);

    const auto second = run();
    // The second block resumes at preview index 512 (value 513); only 1000 - 512 = 488 samples
    // remain, so index 487 holds 1000 and index 488 is silent.
    EXPECT_EQ (second.getSample (0, 0), 513.0f);
    EXPECT_EQ (second.getSample (0, 487), 1000.0f);
    EXPECT_EQ (second.getSample (0, 488), 0.0f);
    // Once the preview runs out, previewPos goes back to -1.
    EXPECT_EQ (p.previewPos, -1);

    // A stopped block neither advances the song nor decays the meter, so the 0.3 level set above
    // survives.
    EXPECT_EQ (p.playPosition, 100);
    EXPECT_EQ (p.stems[0].level, 0.3f);
}

// Playing with a song length of zero is silent and leaves the position where it was.
TEST_F (Callback, PlayingWithoutASongIsTheSameAsStopped)
{
    p.playing = true;
    p.playPosition = 7;
    const auto out = run();
    EXPECT_EQ (out.getMagnitude (0, block), 0.0f);
    EXPECT_EQ (p.playPosition, 7);
}

TEST_F (Callback, FullMixIgnoresStemControlsAndFollowsTheMaster)
{
    installFullMix (constantBuffer (2, 4096, 0.5f));
    p.playing = true;
    p.stems[0].mute = true;
    p.stems[1].solo = true;
    // Mute, solo and playStem all apply to stems only, so none of them change the full mix.
    p.playStem = 3;

    auto out = run();
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, 10), 0.5f);
    EXPECT_EQ (p.playPosition, block);

    p.masterGain = 0.5f;
    out = run();
    // The master gain scales the mix: 0.5 x 0.5 = 0.25.
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.25f);

    p.masterMuted = true;
    p.startPreview (constantBuffer (2, 100, 0.1f));
    out = run();
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.1f) << "the preview ignores the master mute";
    // Sample 200 is past the 100-sample preview, and the master mute silences the mix, so it reads
    // 0.
    EXPECT_FLOAT_EQ (out.getSample (0, 200), 0.0f);
}

TEST_F (Callback, FullMixOnAMonoOutputAveragesLeftAndRight)
{
    juce::AudioBuffer<float> mix (2, 1024);
    juce::FloatVectorOperations::fill (mix.getWritePointer (0), 0.2f, 1024);
    juce::FloatVectorOperations::fill (mix.getWritePointer (1), 0.6f, 1024);
    installFullMix (std::move (mix));
    p.playing = true;

    const auto out = run (block, 1);
    // A mono output averages the two channels: (0.2 + 0.6) / 2 = 0.4.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.4f);
}

TEST_F (Callback, WhichStemsSound)
{
    // Each row: the stems' mute and solo flags and playStem, and the stems heard (a bit mask).
    const struct
    {
        int muted;
        int soloed;
        int alone;
        int heard;
    } cases[] = {
        { 0, 0, -1, 0b111111 },
        { 0b000101, 0, -1, 0b111010 },
        { 0b000100, 0, 2, 0b000100 },       // the stem played alone sounds even when muted
        { 0b010000, 0b010010, -1, 0b010010 }, // solo beats mute
        { 0, 0b000001, 4, 0b010000 },       // playing one stem alone beats solo
    };

    for (const auto& c : cases)
    {
        for (int i = 0; i < 6; ++i)
        {
            // Bit i of the row's mask sets stem i. For example, muted 0b000101 silences stems 0
            // and 2 (values 1 and 4), leaving 2 + 8 + 16 + 32 = 58 = 0b111010.
            p.stems[(size_t) i].mute = (c.muted >> i) & 1;
            p.stems[(size_t) i].solo = (c.soloed >> i) & 1;
        }
        p.playStem = c.alone;
        installBinaryStems();
        p.playing = true;

        const auto out = run();
        // The tolerance covers the centre gain being slightly under 1 when multiplied by sums as
        // large as 63.
        EXPECT_NEAR (out.getSample (0, 0), (float) c.heard * centre, 1.0e-3f) << "heard mask " << c.heard;
    }
}

TEST_F (Callback, EqualPowerPan)
{
    const struct
    {
        float pan;
        float left;
        float right;
    } cases[] = { { 0.0f, centre, centre }, { -1.0f, 1.4142f, 0.0f }, { 1.0f, 0.0f, 1.4142f }, { 3.0f, 0.0f, 1.4142f }, { -7.0f, 1.4142f, 0.0f } };

    for (const auto& c : cases)
    {
        const auto gains = zvl::mixing::panGains (c.pan);
        EXPECT_NEAR (gains.left, c.left, 1.0e-5f) << c.pan;
        EXPECT_NEAR (gains.right, c.right, 1.0e-5f) << c.pan;
    }

    std::array<juce::AudioBuffer<float>, 6> buffers;
    buffers[2] = constantBuffer (1, 2048, 0.5f); // a mono stem feeds both sides
    installStems (p, buffers);
    p.stems[2].pan = -1.0f;
    p.stems[2].gain = 0.5f;
    p.playing = true;
    auto out = run();
    // A sample of 0.5, times a gain of 0.5, times 1.4142 hard left is about 0.3536 on the left and
    // exactly 0 on the right.
    EXPECT_NEAR (out.getSample (0, 3), 0.5f * 0.5f * 1.4142f, 1.0e-5f);
    EXPECT_EQ (out.getSample (1, 3), 0.0f);

    out = run (block, 1);
    // The mono fold halves the left-plus-right sum: 0.3536 x 0.5.
    EXPECT_NEAR (out.getSample (0, 3), 0.5f * 0.5f * 1.4142f * 0.5f, 1.0e-5f) << "mono output: (l + r) x 0.5";
}

TEST_F (Callback, LoopWrapsInsideTheBlock)
{
    installFullMix (rampBuffer (2, 1000));
    p.playing = true;
    p.playPosition = 900;

    // Starting at 900 in a 1000-sample loop, samples 0 to 99 read 901 to 1000, sample 100 wraps to
    // the ramp's first value, and the new position is 1412 % 1000 = 412.
    const auto out = run();
    EXPECT_EQ (out.getSample (0, 0), 901.0f);
    EXPECT_EQ (out.getSample (0, 99), 1000.0f);
    EXPECT_EQ (out.getSample (0, 100), 1.0f);
    EXPECT_EQ (p.playPosition, (900 + block) % 1000);

    // The position is taken modulo the song length: 2010 % 1000 = 10, which is ramp value 11.
    p.playPosition = 2 * 1000 + 10; // a seek past the end lands at the same place in the loop
    EXPECT_EQ (run().getSample (0, 0), 11.0f);
}

TEST_F (Callback, StemShorterThanTheSongIsSilentPastItsEnd)
{
    std::array<juce::AudioBuffer<float>, 6> buffers;
    buffers[0] = constantBuffer (2, 2000, 1.0f);
    buffers[1] = constantBuffer (2, 300, 1.0f);
    installStems (p, buffers);
    p.playing = true;

    const auto out = run();
    // Sample 299 still has both stems; from sample 300 onward only the 2000-sample stem sounds.
    EXPECT_NEAR (out.getSample (0, 299), 2.0f * centre, 1.0e-4f);
    EXPECT_NEAR (out.getSample (0, 300), centre, 1.0e-4f);
}

// The meter jumps straight up to a higher peak, otherwise decays by a factor of 0.85. Traced: 0.5,
// then 0.5 x 0.85 = 0.425, then 0.36125, then the peak 0.4 beats 0.36125 x 0.85 and is taken.
TEST_F (Callback, MeterRisesAtOnceAndFallsByEightyFivePercent)
{
    const float peaks[] = { 0.5f, 0.4f, 0.4f, 0.4f };
    const float expected[] = { 0.5f, 0.425f, 0.36125f, 0.4f };

    float level = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        level = zvl::mixing::nextMeterLevel (level, peaks[i]);
        EXPECT_FLOAT_EQ (level, expected[i]);
    }

    installBinaryStems();
    p.playing = true;
    p.masterGain = 0.5f;
    run();
    // Stem 1 holds 2, so after the centre gain and a master of 0.5 its meter reads about 1.0.
    EXPECT_NEAR (p.stems[1].level, 2.0f * centre * 0.5f, 1.0e-4f) << "the meter shows the level after the master";

    p.stems[1].mute = true;
    const float before = p.stems[1].level;
    run();
    // A muted stem has a peak of 0, so its meter only decays.
    EXPECT_FLOAT_EQ (p.stems[1].level, before * 0.85f);
}

TEST_F (Callback, BlockLongerThanAnnouncedStillPlays)
{
    installBinaryStems (8192);
    p.playing = true;
    // The block is four times longer than prepared, yet every sample through the last one still
    // sums all six stems (63) and the position advances by 2048.
    const auto out = run (2048);
    EXPECT_NEAR (out.getSample (0, 2047), 63.0f * centre, 1.0e-3f);
    EXPECT_EQ (p.playPosition, 2048);
}

TEST_F (Callback, NeverWaitsForTheAudioLock)
{
    installBinaryStems();
    p.playing = true;
    p.playPosition = 1000;
    p.stems[0].level = 0.7f;
    p.startPreview (constantBuffer (2, 4 * block, 0.125f));

    std::atomic<bool> held { false }, release { false };
    // This thread holds the audio lock until `release` is set, standing in for a writer that is
    // busy.
    std::thread writer ([&]
    {
        const juce::SpinLock::ScopedLockType lock (p.audioLock);
        held = true;
        while (! release)
            std::this_thread::yield();
    });
    // The blocks must not run until the lock is really held, or they would not be contended.
    while (! held)
        std::this_thread::yield();

    for (int i = 0; i < 3; ++i)
    {
        const auto out = run();
        EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.125f) << "preview only";
        EXPECT_FLOAT_EQ (out.getSample (1, block - 1), 0.125f);
    }

    // While the lock is busy, the callback skips the song entirely: the position and meters stay
    // put, and only the preview sounds.
    EXPECT_EQ (p.playPosition, 1000);
    EXPECT_EQ (p.stems[0].level, 0.7f);

    release = true;
    writer.join();

    const auto resumed = run();
    // Once the lock is free, the song plays again from 1000 with the still-running preview added
    // on top.
    EXPECT_NEAR (resumed.getSample (0, 0), 63.0f * centre + 0.125f, 1.0e-3f);
    EXPECT_EQ (p.playPosition, 1000 + block);
}

TEST_F (Callback, BusyPreviewLockSkipsThePreviewAndKeepsItsPlace)
{
    p.startPreview (constantBuffer (2, 2000, 0.25f));
    {
        // Here the preview lock is held instead, and the block runs on another thread, as the
        // audio thread would meet it.
        const juce::SpinLock::ScopedLockType lock (p.previewLock);
        std::thread audio ([&] { EXPECT_EQ (run().getMagnitude (0, block), 0.0f); });
        audio.join();
    }
    // A skipped preview keeps its place, so after the lock is released the preview starts from its
    // first sample.
    EXPECT_EQ (p.previewPos, 0);
    EXPECT_FLOAT_EQ (run().getSample (0, 0), 0.25f);
}

TEST_F (Callback, NewPreviewRestartsFromItsFirstSample)
{
    p.startPreview (rampBuffer (1, 2000));
    run();
    EXPECT_EQ (p.previewPos, block);

    p.startPreview (rampBuffer (1, 2000));
    // Starting a new preview resets the read position even when the previous preview was mid-way.
    EXPECT_EQ (p.previewPos, 0);
    const auto out = run();
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_EQ (out.getSample (1, 0), 1.0f) << "a one-channel preview feeds both sides";
}

TEST (SampleRateChange, InstalledAudioKeepsItsPitchAndSpeed)
{
    using vesk::test::tone;
    using vesk::test::toneFrequency;
    // Doubling the rate should double sample counts: 48000 samples become 96000, and position
    // 12000 becomes 24000.
    constexpr double from = 48000.0, to = 96000.0, pitch = 1000.0;
    constexpr int length = 48000, block = 4800;

    // The first pass installs a full mix, the second installs one stem, and both are followed
    // through the same rate change.
    for (bool stems : { false, true })
    {
        ZarvelAudioProcessor p;
        p.prepareToPlay (from, block);
        if (stems)
        {
            std::array<juce::AudioBuffer<float>, 6> buffers;
            buffers[4] = tone (pitch, from, length);
            installStems (p, buffers);
        }
        else
        {
            // The full mix is written directly under the audio lock, together with a matching
            // length.
            const juce::SpinLock::ScopedLockType lock (p.audioLock);
            p.fullMix = tone (pitch, from, length);
            p.songLength = length;
        }
        p.playPosition = 12000;
        p.startPreview (tone (pitch, from, length));

        p.prepareToPlay (to, block);
        EXPECT_EQ (p.sampleRate, to);
        EXPECT_NEAR (p.songLength, 2 * length, 2) << "one second stays one second";
        EXPECT_NEAR (p.playPosition, 24000, 2) << "the same place in the song";
        // The installed audio is converted in the background; the device plays on meanwhile.
        ASSERT_TRUE (vesk::test::pumpUntil ([&p] { return p.songConversionRate() <= 0.0; }, vesk::test::waitCapMs (60000)));
        if (stems)
        {
            EXPECT_NEAR (p.stems[4].audio.getNumSamples(), 2 * length, 2);
        }

        juce::AudioBuffer<float> out (2, block);
        juce::MidiBuffer midi;
        p.processBlock (out, midi); // stopped: the preview alone
        // The preview is measured at the new rate and must still sound at 1000 Hz, within 25 Hz.
        EXPECT_NEAR (toneFrequency (out, to), pitch, 25.0) << "preview";

        // Stopping the preview makes the second block carry only the song.
        p.previewPos = -1;
        p.playing = true;
        p.processBlock (out, midi);
        EXPECT_NEAR (toneFrequency (out, to), pitch, 25.0) << (stems ? "stems" : "full mix");
    }
}

TEST_F (Callback, BlocksLongerThanPreparedPlayAsPreparedBlocksInARow)
{
    ZarvelAudioProcessor reference;
    reference.prepareToPlay (rate, block);
    for (auto* processor : { &p, &reference })
    {
        std::array<juce::AudioBuffer<float>, 6> buffers;
        // Giving each stem a different ramp length (5000 to 5005) makes any misalignment of
        // position show up in the samples.
        for (int i = 0; i < 6; ++i)
            buffers[(size_t) i] = rampBuffer (2, 5000 + i);
        installStems (*processor, buffers);
        processor->playing = true;
    }

    // 3 x 512 + 123 = 1659 samples, which the reference plays as pieces of 512, 512, 512 and 123.
    const int longBlock = 3 * block + 123;
    const auto out = run (longBlock);

    juce::AudioBuffer<float> expected (2, longBlock);
    for (int start = 0; start < longBlock; start += block)
    {
        // Each piece is a view into `expected` at offset `start`, so the reference writes its
        // output in place.
        juce::AudioBuffer<float> part (expected.getArrayOfWritePointers(), 2, start, juce::jmin (block, longBlock - start));
        juce::MidiBuffer midi;
        reference.processBlock (part, midi);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < longBlock; ++k)
            ASSERT_EQ (out.getSample (ch, k), expected.getSample (ch, k)) << ch << ", " << k;
    EXPECT_EQ (p.playPosition.load(), reference.playPosition.load());
    // The work buffer is still the prepared size, showing the long block was played in
    // prepared-size pieces.
    EXPECT_EQ (p.workBuffer.getNumSamples(), block) << "nothing grew on the audio thread";
}

TEST (BlockMidi, DenseNotesNeverOutgrowTheRoomGiven)
{
    // Two thousand chords of one instant: far more than a block's room.
    juce::MidiMessageSequence notes;
    for (int n = 0; n < 2000; ++n)
    {
        // All 2000 note-ons fall at 0.001 s (sample 48) and all note-offs at 0.002 s (sample 96),
        // far more than 16384 bytes can hold.
        notes.addEvent (juce::MidiMessage::noteOn (1, n % 128, (juce::uint8) 100), 0.001);
        notes.addEvent (juce::MidiMessage::noteOff (1, n % 128), 0.002);
    }
    notes.updateMatchedPairs();

    constexpr size_t room = 16384;
    juce::MidiBuffer midi;
    midi.ensureSize (room);
    // Messages already in the buffer count against the room passed below, since the check compares
    // the whole buffer's size.
    zvl::mixing::addAllNotesOff (midi, 0);
    zvl::mixing::addBlockMidi (notes, 0, 512, 1000, rate, midi, room);

    EXPECT_LE ((size_t) midi.data.size(), room);
    int ons = 0, offs = 0;
    for (const auto event : midi)
    {
        const auto message = event.getMessage();
        ons += message.isNoteOn() ? 1 : 0;
        offs += message.isNoteOff() ? 1 : 0;
    }
    EXPECT_GT (ons, 100);
    // The slack of 8 allows note-ons to exceed note-offs by at most eight.
    EXPECT_GE (offs + 8, ons) << "note-offs have as much room as note-ons";

    // The wrap's All Notes Off always has room.
    midi.clear();
    // Starting at 48 with a 144-sample loop, this block wraps the loop inside itself while the
    // dense notes crowd the room; exactly two All Notes Off messages must still get in.
    zvl::mixing::addBlockMidi (notes, 48, 512, 144, rate, midi, room);
    EXPECT_LE ((size_t) midi.data.size(), room);
    int notesOff = 0;
    for (const auto event : midi)
        notesOff += event.getMessage().isAllNotesOff() ? 1 : 0;
    EXPECT_EQ (notesOff, 2);
}
