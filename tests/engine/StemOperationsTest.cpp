#include "SignalFixtures.h"
#include "StemFixtures.h"
#include "TestSupport.h"

#include <app/PluginProcessor.h>
#include <engine/Resample.h>
#include <engine/StemFx.h>
#include <gtest/gtest.h>

#include <thread>

using namespace vesk::test;

namespace
{
constexpr double kRate = 48000.0;

std::vector<int> noteNumbers (const juce::MidiMessageSequence& seq)
{
    std::vector<int> notes;
    for (const auto* e : seq)
        if (e->message.isNoteOn())
            notes.push_back (e->message.getNoteNumber());
    return notes;
}

juce::MidiMessageSequence oneNote (int channel, int note, double start = 0.0, double end = 0.5)
{
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 90).withTimeStamp (start));
    seq.addEvent (juce::MidiMessage::noteOff (channel, note).withTimeStamp (end));
    seq.updateMatchedPairs();
    return seq;
}

/** Waits (briefly) until another thread has taken its copy and ticket. */
void waitForTicket (const std::atomic<unsigned int>& generation, unsigned int before)
{
    while (generation.load() == before)
        std::this_thread::yield();
}
} // namespace

TEST (StemRender, EverythingOffCopiesTheSourceAndEmptySourcesKeepTheirRender)
{
    ZarvelAudioProcessor p;
    const auto source = noise (48000);
    installSource (p, 2, source);
    p.stems[2].rendered.setSize (2, 10);
    p.renderStemFx (2);
    EXPECT_TRUE (identical (p.stems[2].rendered, source));

    // An empty source leaves the render and the song length alone.
    p.stems[3].rendered.makeCopyOf (source);
    const int length = p.songLength;
    p.renderStemFx (3);
    EXPECT_TRUE (identical (p.stems[3].rendered, source));
    EXPECT_EQ (p.songLength.load(), length);
}

TEST (StemRender, EffectTailsLengthenTheSong)
{
    ZarvelAudioProcessor p;
    installSource (p, 1, noise (48000));
    p.stems[1].fxOn[zvl::fxDelay] = true;
    p.renderStemFx (1);
    EXPECT_EQ (p.stems[1].rendered.getNumSamples(), 48000 + 72000);
    EXPECT_EQ (p.songLength.load(), 48000 + 72000);
    EXPECT_EQ (p.stems[1].audio.getNumSamples(), 48000);
}

TEST (StemRender, AmountsAreClampedAndRenderOnlyWhenTheEffectIsOn)
{
    ZarvelAudioProcessor p;
    installSource (p, 0, noise (4800));
    struct Case
    {
        int stem, effect;
        float amount;
        int slot;
        float stored;
    };
    for (const auto& c : { Case { 0, zvl::fxReverb, 1.7f, 0, 1.0f }, Case { 0, zvl::fxReverb, -0.2f, 0, 0.0f },
                           Case { 0, zvl::fxFlanger, 0.8f, 10, 0.8f } })
    {
        p.setStemFxAmount (c.stem, c.effect, c.amount, false);
        EXPECT_FLOAT_EQ (p.stems[(size_t) c.stem].fxAmount[(size_t) c.slot].load(), c.stored);
    }

    // Reverse has no amount; it renders only while switched on.
    const auto before = p.renderGeneration[0].load();
    p.setStemFxAmount (0, zvl::fxReverse, 0.9f, true);
    EXPECT_EQ (p.renderGeneration[0].load(), before);
    p.stems[0].fxOn[zvl::fxReverse] = true;
    p.setStemFxAmount (0, zvl::fxReverse, 0.9f, true);
    // The render runs in the background; the window would see it end through isStemRendering.
    ASSERT_TRUE (pumpUntil ([&] { return ! p.isStemRendering (0); }, 60000));
    EXPECT_EQ (p.renderGeneration[0].load(), before + 1);
    EXPECT_EQ (p.stems[0].rendered.getSample (0, 0), p.stems[0].audio.getSample (0, 4799));

    for (int stem : { -1, 6 })
        p.setStemFxAmount (stem, zvl::fxReverb, 0.5f, true); // nothing to do, nothing to crash
}

TEST (StemRender, ASlowOldRenderNeverReplacesANewerOne)
{
    ZarvelAudioProcessor p;
    const auto source = noise ((int) kRate * 20);
    installSource (p, 4, source);
    p.stems[4].halfTime = true;
    p.stems[4].fxOn[zvl::fxReverb] = true;
    p.stems[4].fxOn[zvl::fxChorus] = true;

    const auto before = p.renderGeneration[4].load();
    std::thread slow ([&] { p.renderStemFx (4); });
    waitForTicket (p.renderGeneration[4], before);

    // The user switches everything off; this quick render starts later and must win.
    p.stems[4].halfTime = false;
    p.stems[4].fxOn[zvl::fxReverb] = false;
    p.stems[4].fxOn[zvl::fxChorus] = false;
    p.renderStemFx (4);
    slow.join();

    const juce::SpinLock::ScopedLockType lock (p.audioLock);
    EXPECT_TRUE (identical (p.stems[4].rendered, source));
}

TEST (StemRender, ARenderOfAudioReplacedMeanwhileIsDropped)
{
    ZarvelAudioProcessor p;
    installSource (p, 3, noise ((int) kRate * 20));
    p.stems[3].fxOn[zvl::fxReverb] = true;
    p.stems[3].fxOn[zvl::fxChorus] = true;

    const auto before = p.renderGeneration[3].load();
    std::thread slow ([&] { p.renderStemFx (3); });
    waitForTicket (p.renderGeneration[3], before);

    // New audio arrives the way the worker installs it: both buffers at once, nothing else.
    const auto fresh = sine (200.0, kRate, 4800);
    {
        auto audio = fresh, rendered = fresh;
        {
            const zvl::SharedAudio::Hold hold (p.sharedAudio);
            std::swap (p.stems[3].audio, audio);
            std::swap (p.stems[3].rendered, rendered);
        }
        // The render still reads the old source: it is freed when the render lets go of it.
        p.sharedAudio.retire (audio);
        p.sharedAudio.retire (rendered);
    }
    slow.join();

    const juce::SpinLock::ScopedLockType lock (p.audioLock);
    EXPECT_TRUE (identical (p.stems[3].rendered, fresh));
}

TEST (StemCleanupOnProcessor, CleansAtTheRateTheAudioHoldsNotTheDevices)
{
    // A download converted before the device changed its rate is cleaned at the rate it holds.
    ZarvelAudioProcessor p;
    ASSERT_EQ (p.sampleRate.load(), 48000.0);
    auto buffer = noise (4800), expected = noise (4800), atDeviceRate = noise (4800);
    p.cleanStemBuffer (buffer, 5, 44100.0);
    zvl::StemFx::cleanStem (expected, 44100.0, 5);
    zvl::StemFx::cleanStem (atDeviceRate, 48000.0, 5);
    EXPECT_TRUE (identical (buffer, expected));
    EXPECT_FALSE (identical (buffer, atDeviceRate));

    auto untouched = noise (4800);
    p.cleanStemBuffer (untouched, 6, 44100.0);
    EXPECT_TRUE (identical (untouched, noise (4800)));
}

TEST (StemCleanupOnProcessor, WithoutARateCleansAtTheProcessorsRate)
{
    // Before any device starts, at the rate the processor begins with; then at the one prepared.
    ZarvelAudioProcessor p;
    for (double rate : { 48000.0, 44100.0 })
    {
        if (rate != p.sampleRate.load())
            p.prepareToPlay (rate, 512);
        auto buffer = noise (4800), atThatRate = noise (4800), atAnother = noise (4800);
        p.cleanStemBuffer (buffer, 1);
        zvl::StemFx::cleanStem (atThatRate, rate, 1);
        zvl::StemFx::cleanStem (atAnother, rate == 48000.0 ? 44100.0 : 48000.0, 1);
        EXPECT_TRUE (identical (buffer, atThatRate)) << rate;
        EXPECT_FALSE (identical (buffer, atAnother)) << rate;
    }

    // An empty buffer or a stem outside 0 to 5 is left as it is.
    juce::AudioBuffer<float> empty;
    p.cleanStemBuffer (empty, 1);
    EXPECT_EQ (empty.getNumSamples(), 0);
    auto untouched = noise (4800);
    p.cleanStemBuffer (untouched, 6);
    EXPECT_TRUE (identical (untouched, noise (4800)));
}

TEST (StemCleanupOnProcessor, ResampleInPlace)
{
    auto buffer = noise (44100);
    ZarvelAudioProcessor::resampleInPlace (buffer, 44100.0, 48000.0);
    EXPECT_EQ (buffer.getNumSamples(), 48000);
    auto same = noise (1000);
    ZarvelAudioProcessor::resampleInPlace (same, 48000.5, 48000.0);
    EXPECT_TRUE (identical (same, noise (1000)));

    // Each source channel's memory goes back to the system once it is converted; every channel
    // still comes out as the whole conversion of its source, up and down.
    for (const auto& [from, to] : { std::pair { 44100.0, 48000.0 }, std::pair { 96000.0, 44100.0 } })
    {
        const auto source = noise (3 * 44100, 3);
        auto converted = source;
        ZarvelAudioProcessor::resampleInPlace (converted, from, to);
        EXPECT_TRUE (identical (converted, zvl::resampled (source, from, to))) << from << " to " << to;
    }
}

TEST (StemNotes, TranscribesOnDemandOnceAndSnapsPitchedStems)
{
    ZarvelAudioProcessor p;
    p.spec.root = 0;
    p.spec.scale = 4; // C major: a 277 Hz C# snaps down to C
    installSource (p, 1, sine (277.18, kRate, (int) kRate));
    p.ensureStemSeq (1);
    EXPECT_TRUE (p.hasNotes[1]);
    EXPECT_EQ (noteNumbers (*p.stemNotesSnapshot (1)), std::vector<int> { 60 });

    // Once current, the notes are not looked at again until something clears the flag.
    p.spec.scale = 8;
    p.ensureStemSeq (1);
    EXPECT_EQ (noteNumbers (*p.stemNotesSnapshot (1)), std::vector<int> { 60 });

    // No audio: an empty sequence that still counts as current.
    p.ensureStemSeq (5);
    EXPECT_TRUE (p.hasNotes[5]);
    EXPECT_EQ (p.stemNotesSnapshot (5)->getNumEvents(), 0);
}

TEST (StemNotes, AnEditMadeDuringATranscriptionIsKept)
{
    ZarvelAudioProcessor p;
    installSource (p, 2, sine (440.0, kRate, (int) kRate * 20));

    const auto before = p.notesGeneration[2].load();
    std::thread transcription ([&] { p.ensureStemSeq (2); });
    waitForTicket (p.notesGeneration[2], before);

    // The piano roll commits while the transcription still runs.
    {
        zvl::SharedNotes::Prepared edit (oneNote (1, 72));
        const juce::SpinLock::ScopedLockType lock (p.audioLock);
        p.stemNotes.swapLocked (2, edit);
        p.hasNotes[2] = true;
        p.notesEdited[2] = true;
    }
    transcription.join();
    EXPECT_EQ (noteNumbers (*p.stemNotesSnapshot (2)), std::vector<int> { 72 });
}

TEST (StemNotes, ServiceNotesSkipEditedStemsAndSnapAllButDrums)
{
    ZarvelAudioProcessor p;
    p.spec.root = 5;
    p.spec.scale = 1; // F Phrygian: 64 becomes 63
    p.notesEdited[1] = true;
    installNotes (p, 1, oneNote (1, 40));

    std::array<juce::MidiMessageSequence, zvl::numStems> service;
    for (auto& seq : service)
        seq = oneNote (1, 64);
    p.applyServerStemNotes (service);

    EXPECT_EQ (noteNumbers (*p.stemNotesSnapshot (0)), std::vector<int> { 64 });
    EXPECT_EQ (noteNumbers (*p.stemNotesSnapshot (1)), std::vector<int> { 40 });
    for (int stem = 2; stem < zvl::numStems; ++stem)
    {
        EXPECT_EQ (noteNumbers (*p.stemNotesSnapshot ((size_t) stem)), std::vector<int> { 63 }) << stem;
        EXPECT_TRUE (p.hasNotes[(size_t) stem]);
    }
    EXPECT_FALSE (p.hasNotes[1]);
}

TEST (StemFiles, StemWavAndMidiFilesAreNamedAndReadable)
{
    ZarvelAudioProcessor p;
    installSource (p, 1, sine (110.0, kRate, (int) kRate));

    juce::StringArray names;
    for (int i = 0; i < 3; ++i)
        names.add (p.writeStemWavTemp (1).getFileName());
    EXPECT_EQ (names, juce::StringArray ({ "VESK-Bass-145bpm-Fphr.wav", "VESK-Bass-145bpm-Fphr2.wav", "VESK-Bass-145bpm-Fphr3.wav" }));

    const auto wav = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("VESK").getChildFile (names[0]);
    juce::String out;
    ASSERT_EQ (runCommand ({ "soxi", "-r", wav.getFullPathName() }, &out), 0);
    EXPECT_EQ (out.trim(), "48000");
    ASSERT_EQ (runCommand ({ "soxi", "-s", wav.getFullPathName() }, &out), 0);
    EXPECT_EQ (out.trim(), "48000");

    // A stem with audio but no notes is transcribed first.
    const auto mid = p.writeStemMidiTemp (1);
    EXPECT_EQ (mid.getFileName(), "VESK-Bass-145bpm-Fphr.mid");
    EXPECT_TRUE (mid.existsAsFile());
    EXPECT_TRUE (p.hasNotes[1]);

    EXPECT_EQ (p.writeStemWavTemp (3), juce::File());
    EXPECT_EQ (p.writeStemMidiTemp (3), juce::File());
    EXPECT_EQ (p.writeStemWavTemp (6), juce::File());
    EXPECT_EQ (p.writeStemMidiTemp (-1), juce::File());
}

TEST (StemFiles, MasterMixdown)
{
    ZarvelAudioProcessor p;
    EXPECT_EQ (p.writeMasterWavTemp(), juce::File()); // no song yet

    // Before stems exist a one-channel instrumental goes to both sides.
    {
        auto mono = sine (220.0, kRate, 24000, 1);
        const juce::SpinLock::ScopedLockType lock (p.audioLock);
        p.fullMix = mono;
        p.songLength = 24000;
    }
    p.spec.bpm = 90;
    p.spec.root = 9;
    p.spec.scale = 8;
    const auto file = p.writeMasterWavTemp();
    EXPECT_EQ (file.getFileName(), "VESK-Instrumental-90bpm-A.wav");
    juce::String out;
    ASSERT_EQ (runCommand ({ "soxi", "-c", file.getFullPathName() }, &out), 0);
    EXPECT_EQ (out.trim(), "2");
    ASSERT_EQ (runCommand ({ "soxi", "-s", file.getFullPathName() }, &out), 0);
    EXPECT_EQ (out.trim(), "24000");
}

TEST (StemFiles, DrumNotesAreWrittenOnChannelTenWhereverTheyCameFrom)
{
    // The service's drums arrive on channel 1, the piano roll's on 10; a DAW reads a file's
    // channel 10 as drums, so every Drums file uses it. Other stems keep their notes' channel.
    const auto channelsIn = [] (const juce::File& mid)
    {
        juce::String out;
        EXPECT_EQ (runCommand ({ "/usr/bin/python3", "-c",
                                 "import sys, mido\n"
                                 "f = mido.MidiFile(sys.argv[1])\n"
                                 "print(*sorted({m.channel + 1 for t in f.tracks for m in t if m.type in ('note_on', 'note_off')}),"
                                 " len([m for t in f.tracks for m in t if m.type == 'note_on' and m.velocity > 0]))",
                                 mid.getFullPathName() }, &out), 0) << mid.getFullPathName();
        return out.trim();
    };

    ZarvelAudioProcessor p;
    std::array<juce::MidiMessageSequence, zvl::numStems> service;
    service[0] = oneNote (1, 36);
    service[0].addEvent (juce::MidiMessage::noteOn (1, 42, (juce::uint8) 70).withTimeStamp (0.25));
    service[0].addEvent (juce::MidiMessage::noteOff (1, 42).withTimeStamp (0.3));
    service[0].updateMatchedPairs();
    service[1] = oneNote (1, 40);
    p.applyServerStemNotes (service);

    const auto fromService = p.writeStemMidiTemp (0);
    ASSERT_TRUE (fromService.existsAsFile());
    EXPECT_EQ (channelsIn (fromService), "10 2") << "the service's drums";
    EXPECT_EQ (channelsIn (p.writeStemMidiTemp (1)), "1 1") << "a pitched stem keeps channel 1";

    auto editing = p.notesForEditing (0);
    auto edited = oneNote (10, 38, 0.5, 0.58);
    ASSERT_TRUE (p.commitEditedNotes (0, edited, editing.revision));
    const auto fromEdit = p.writeStemMidiTemp (0);
    ASSERT_TRUE (fromEdit.existsAsFile());
    EXPECT_EQ (channelsIn (fromEdit), "10 1") << "the edited drums";

    // Drum notes on any other channel move as well.
    vesk::test::installNotes (p, 0, oneNote (3, 49));
    EXPECT_EQ (channelsIn (p.writeStemMidiTemp (0)), "10 1");
}
