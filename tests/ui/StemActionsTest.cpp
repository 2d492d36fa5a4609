// The stem strip's actions against a real processor: replacing a stem's audio from files written
// by sox, and regenerating one stem against the stand-in service.
#include "EditorTestAccess.h"
#include "Snapshots.h"
#include "StemStripTestAccess.h"

#include "../cloud/CloudFixture.h"
#include "../engine/SignalFixtures.h"
#include "../engine/PieceFixtures.h"
#include "../engine/StemFixtures.h"

#include <engine/Resample.h>
#include <ui/output/StemActions.h>

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

using S = StemStripTestAccess;

namespace
{
constexpr int kStem = 3;
constexpr int kOldLength = 48000;

/** Makes an audio file with sox: `effect` after the file name (e.g. "synth 1 sine 1000"). */
juce::File soxFile (const juce::String& name, double rate, int channels, const juce::String& effect)
{
    auto file = vesk::test::freshDir ("replace-" + name).getChildFile (name);
    juce::StringArray command { "sox", "-n", "-r", juce::String ((int) rate), "-c", juce::String (channels), "-b", "16",
                                file.getFullPathName() };
    command.addTokens (effect, " ", "");
    EXPECT_EQ (vesk::test::runCommand (command), 0) << command.joinIntoString (" ");
    return file;
}

juce::MidiMessageSequence oneNote (int note, double start, double end)
{
    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 96).withTimeStamp (start));
    notes.addEvent (juce::MidiMessage::noteOff (1, note).withTimeStamp (end));
    notes.updateMatchedPairs();
    return notes;
}

struct ReplaceFixture : ::testing::Test
{
    ZarvelAudioProcessor processor;
    std::unique_ptr<zvl::StemStrip> strip;

    void SetUp() override
    {
        processor.sampleRate = 48000.0;
        auto old = vesk::test::sine (300.0, 48000.0, kOldLength);
        {
            const juce::SpinLock::ScopedLockType lock (processor.audioLock);
            processor.stems[(size_t) kStem].audio.makeCopyOf (old);
            processor.stems[(size_t) kStem].rendered.makeCopyOf (old);
            processor.stems[(size_t) kStem].hasAudio = true;
            processor.songLength = kOldLength;
        }
        processor.hasTrack = true;
        processor.stemsReady = true;
        processor.hasNotes[(size_t) kStem] = true;
        processor.notesEdited[(size_t) kStem] = true;
        strip = std::make_unique<zvl::StemStrip> (processor, kStem);
        strip->setSize (900, 100);
    }

    void TearDown() override
    {
        vesk::test::waitForRenders (processor, kStem);
        strip.reset();
        processor.shortWorkers.stopAll (-1);
    }

    zvl::StemState& state() { return processor.stems[(size_t) kStem]; }

    void setStemNotes (const juce::MidiMessageSequence& notes)
    {
        vesk::test::installNotes (processor, kStem, notes);
    }

    juce::AudioBuffer<float> copyOf (const juce::AudioBuffer<float>& b)
    {
        const juce::SpinLock::ScopedLockType lock (processor.audioLock);
        juce::AudioBuffer<float> copy;
        copy.makeCopyOf (b);
        return copy;
    }

    /** Replaces with `file` and waits for the worker, the swap and the render. */
    void replace (const juce::File& file)
    {
        strip->replaceWithFile (file);
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return processor.shortWorkers.running() == 0; }, 20000));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the swap posted back
        ASSERT_TRUE (vesk::test::waitForRenders (processor, kStem));
        // and the transcription of the new audio
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return processor.shortWorkers.running() == 0; }, 20000));
    }

    void expectUnchanged (const char* what)
    {
        const auto audio = copyOf (state().audio);
        EXPECT_EQ (audio.getNumSamples(), kOldLength) << what;
        EXPECT_EQ (audio.getNumChannels(), 2) << what;
        EXPECT_TRUE (state().hasAudio.load()) << what;
        EXPECT_TRUE (processor.hasNotes[(size_t) kStem].load()) << what;
    }
};
} // namespace

TEST_F (ReplaceFixture, AFileReadAfterTheStemsWentIsNotInstalled)
{
    // The dialog was answered while the song's stems were there; meanwhile a new song came whose
    // separation gave none, so only the full mix plays and new stem audio would never be heard.
    processor.stemsReady = false;
    S::installReplacement (*strip, vesk::test::sine (1000.0, 48000.0, 96000), true);
    expectUnchanged ("refused");
    EXPECT_TRUE (processor.toastText.startsWith ("Stems were unavailable this time, so the Guitar stem's audio can't be replaced."))
        << processor.toastText;
    EXPECT_EQ (vesk::test::renderCount (processor, kStem), 0u) << "nothing was rendered";

    // With the stems back, the same replacement goes in.
    processor.stemsReady = true;
    processor.toastText.clear();
    S::installReplacement (*strip, vesk::test::sine (1000.0, 48000.0, 96000), true);
    ASSERT_TRUE (vesk::test::waitForRenders (processor, kStem));
    EXPECT_EQ (copyOf (state().audio).getNumSamples(), 96000);
    EXPECT_TRUE (processor.toastText.isEmpty());
}

TEST_F (ReplaceFixture, FileAtAnotherRateIsConvertedAndKeepsThePitchApplied)
{
    state().pitch = 12; // an octave up, to be heard on the new audio too
    const auto file = soxFile ("tone.wav", 44100.0, 2, "synth 2 sine 1000");
    replace (file);

    const auto audio = copyOf (state().audio);
    EXPECT_NEAR (audio.getNumSamples(), 96000, 2) << "two seconds at 48 kHz";
    EXPECT_EQ (audio.getNumChannels(), 2);
    EXPECT_NEAR (vesk::test::peakFrequency (audio, 48000.0, 4096), 1000.0, 5.0);

    const auto rendered = copyOf (state().rendered);
    ASSERT_GT (rendered.getNumSamples(), 40000);
    EXPECT_NEAR (vesk::test::peakFrequency (rendered, 48000.0, 4096), 2000.0, 20.0) << "rendered through the stem's pitch";
    EXPECT_EQ (state().pitch.load(), 12);

    EXPECT_TRUE (state().hasAudio.load());
    // The notes come from the new tone (about B5), not the old one (about D4), and are no edit of
    // the user's.
    EXPECT_TRUE (processor.hasNotes[(size_t) kStem].load());
    EXPECT_FALSE (processor.notesEdited[(size_t) kStem].load());
    juce::MidiMessageSequence notes;
    notes = *processor.stemNotesSnapshot (kStem);
    int noteOns = 0;
    for (auto* e : notes)
        if (e->message.isNoteOn())
        {
            ++noteOns;
            EXPECT_NEAR (e->message.getNoteNumber(), 83, 2);
        }
    EXPECT_GT (noteOns, 0);
    EXPECT_GE (processor.songLength.load(), rendered.getNumSamples());
}

TEST_F (ReplaceFixture, AFileReadBeforeADeviceChangeIsInstalledAtTheNewRate)
{
    // The file is read and converted for 48 kHz on a worker; the device moves to 96 kHz before
    // the result comes back to this thread, which it can only do after this test returns to it.
    const auto generation = processor.notesGeneration[(size_t) kStem].load();
    strip->replaceWithFile (soxFile ("tone.wav", 44100.0, 2, "synth 2 sine 1000"));
    processor.prepareToPlay (96000.0, 512);

    ASSERT_TRUE (vesk::test::pumpUntil ([&]
    {
        return processor.notesGeneration[(size_t) kStem].load() != generation && processor.shortWorkers.running() == 0
            && processor.songConversionRate() == 0.0 && ! processor.isStemRendering (kStem);
    }, vesk::test::waitCapMs (60000)));

    const auto audio = copyOf (state().audio);
    EXPECT_NEAR (audio.getNumSamples(), 192000, 2) << "two seconds at 96 kHz";
    EXPECT_NEAR (vesk::test::peakFrequency (audio, 96000.0, 8192), 1000.0, 10.0);
    const auto rendered = copyOf (state().rendered);
    EXPECT_EQ (rendered.getNumSamples(), audio.getNumSamples());
    EXPECT_NEAR (vesk::test::peakFrequency (rendered, 96000.0, 8192), 1000.0, 10.0);
    EXPECT_TRUE (processor.toastText.isEmpty()) << processor.toastText;
}

TEST_F (ReplaceFixture, SilentFileLeavesTheStripShowingNoContent)
{
    replace (soxFile ("silence.wav", 48000.0, 1, "trim 0 1"));
    EXPECT_EQ (copyOf (state().audio).getNumSamples(), 48000);
    EXPECT_FALSE (state().hasAudio.load());
    strip->refresh();
    EXPECT_TRUE (S::noContent (*strip));
}

TEST_F (ReplaceFixture, OnlyTheFirstTwoChannelsAreKept)
{
    // A tone of its own in each channel: the stem keeps the first two, in their order.
    replace (soxFile ("quad.wav", 48000.0, 4, "synth 0.5 sine 440 sine 660 sine 880 sine 1100"));
    const auto audio = copyOf (state().audio);
    EXPECT_EQ (audio.getNumChannels(), 2);
    EXPECT_EQ (audio.getNumSamples(), 24000);
    constexpr int fftOrder = 14; // 16,384 samples, within the half second
    for (const auto& [channel, hz] : { std::pair { 0, 440.0 }, std::pair { 1, 660.0 } })
    {
        juce::AudioBuffer<float> one (1, audio.getNumSamples());
        one.copyFrom (0, 0, audio, channel, 0, audio.getNumSamples());
        EXPECT_NEAR (vesk::test::peakFrequency (one, 48000.0, 0, fftOrder), hz, 5.0) << "channel " << channel;
    }
}

TEST_F (ReplaceFixture, FilesOutsideTheLimitsAndNonRegularFilesChangeNothingAndSayWhy)
{
    const auto folder = vesk::test::freshDir ("replace-refused");
    auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (zvl::isRegularFile (fifo));
    auto text = folder.getChildFile ("noise.wav");
    text.replaceWithText ("not audio at all");
    auto empty = folder.getChildFile ("empty.wav");
    empty.create();
    // A header that promises samples and none after it.
    auto noSamples = folder.getChildFile ("no samples.wav");
    {
        juce::MemoryBlock header;
        soxFile ("short.wav", 48000.0, 1, "trim 0 0.001").loadFileAsData (header);
        noSamples.replaceWithData (header.getData(), 44);
    }

    struct Case { const char* name; juce::File file; zvl::ReplaceOutcome outcome; const char* says; };
    const Case cases[] = {
        { "ten channels", soxFile ("ten.wav", 48000.0, 10, "synth 0.5 sine 440"), zvl::ReplaceOutcome::beyondLimits,
          "up to 20 minutes of audio, up to 8 channels" },
        { "FIFO", fifo, zvl::ReplaceOutcome::unreadable, "couldn't read" },
        { "folder", folder, zvl::ReplaceOutcome::unreadable, "couldn't read" },
        { "missing file", folder.getChildFile ("missing.wav"), zvl::ReplaceOutcome::unreadable, "couldn't read" },
        { "text", text, zvl::ReplaceOutcome::notAudio, "isn't an audio file" },
        { "empty file", empty, zvl::ReplaceOutcome::notAudio, "isn't an audio file" },
        { "header without samples", noSamples, zvl::ReplaceOutcome::undecodable, "may be damaged" },
    };

    for (const auto& c : cases)
    {
        // The worker's own reading, which never blocks on a FIFO whoever hands it one, and what
        // the box then says: the file by name, and why.
        juce::AudioBuffer<float> out (1, 7);
        EXPECT_EQ (zvl::readReplacementAudio (c.file, 48000.0, out), c.outcome) << c.name;
        EXPECT_EQ (out.getNumSamples(), 7) << c.name;
        const auto message = zvl::replaceRefusalMessage (c.file, c.outcome);
        EXPECT_TRUE (message.contains ("\"" + c.file.getFileName() + "\"")) << message;
        EXPECT_TRUE (message.contains (c.says)) << message;

        // Through the strip: the stem keeps its audio, and the box says it.
        replace (c.file);
        expectUnchanged (c.name);
        ASSERT_TRUE (vesk::test::pumpUntil ([] { return vesk::test::openModalWindows() == 1; })) << c.name;
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        ASSERT_NE (box, nullptr) << c.name;
        EXPECT_EQ (box->getName(), zvl::replaceRefusedTitle) << c.name;
        if (c.outcome == zvl::ReplaceOutcome::beyondLimits)
            vesk::test::saveArtifact (box->createComponentSnapshot (box->getLocalBounds()), "stem-replace-refused");
        vesk::test::closeModalWindows();
    }

    // A dismissed dialog says nothing.
    strip->replaceWithFile (juce::File());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (vesk::test::openModalWindows(), 0);
}

TEST_F (ReplaceFixture, TheRefusalBoxOutlivesItsStrip)
{
    auto text = vesk::test::freshDir ("replace-gone").getChildFile ("words.flac");
    text.replaceWithText ("words, not audio");
    strip->replaceWithFile (text);
    strip.reset(); // the page went while the worker read the file
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return processor.shortWorkers.running() == 0; }, 20000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (vesk::test::openModalWindows(), 0) << "no strip, no box";

    strip = std::make_unique<zvl::StemStrip> (processor, kStem);
    strip->replaceWithFile (text);
    ASSERT_TRUE (vesk::test::pumpUntil ([] { return vesk::test::openModalWindows() == 1; }));
    strip.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    vesk::test::closeModalWindows();
    strip = std::make_unique<zvl::StemStrip> (processor, kStem);
}

namespace
{
/** Replaces a stem of a fresh processor with `file`, holds the worker as it starts piece `at` of
    the decode or the conversion, quits the processor's workers from here meanwhile, and gives
    what the worker reported: where it was held, and what it started after. */
void quitWhileReplacing (const juce::File& file, double targetRate, vesk::test::HoldAtPiece& hold)
{
    auto processor = std::make_unique<ZarvelAudioProcessor>();
    processor->sampleRate = targetRate;
    auto strip = std::make_unique<zvl::StemStrip> (*processor, kStem);

    strip->replaceWithFile (file);
    EXPECT_EQ (processor->shortWorkers.running(), 1);
    // A sanitizer slows the worker as much as the work it does before the hold.
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return hold.reached(); }, 60000))
        << "the worker never reached the piece to quit at";
    EXPECT_EQ (processor->shortWorkers.running(), 1) << "the worker ended before the quit";

    // What the processor does with its workers as it goes: it waits for them, however long.
    strip.reset();
    EXPECT_TRUE (processor->shortWorkers.stopAll (-1));
    EXPECT_EQ (processor->shortWorkers.running(), 0);
    EXPECT_TRUE (hold.wasAskedToStop());
    processor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10); // a late swap finds no strip
}

/** How many pieces the decode of `file` works in, counted by the decode itself. */
std::int64_t decodePiecesOf (const juce::File& file, double rate)
{
    const vesk::test::PieceCount count;
    juce::AudioBuffer<float> whole;
    EXPECT_EQ (zvl::readReplacementAudio (file, rate, whole), zvl::ReplaceOutcome::read);
    return count.started (vesk::test::PieceCount::Job::decode);
}
} // namespace

TEST (ReplaceWhileQuitting, QuittingDuringADecodeEndsTheWorkerInsteadOfWaitingForIt)
{
    // Nineteen minutes: far more pieces to decode than the worker gets before the processor goes.
    const auto longFile = soxFile ("long.flac", 8000.0, 1, "synth 1140 sine 440");

    // Quit as the decode starts its third piece: a decode that ignored the stop would go on to
    // start every other piece before the quit could end.
    vesk::test::HoldAtPiece hold (vesk::test::HoldAtPiece::Job::decode, 2, vesk::test::waitCapMs (60000));
    quitWhileReplacing (longFile, 8000.0, hold);
    using Job = vesk::test::HoldAtPiece::Job;
    std::cout << "held at decode piece 2 of " << hold.piecesInAll() << "; started after: "
              << hold.startedAfter (Job::decode) << " decode, " << hold.startedAfter (Job::conversion) << " conversion\n";
    EXPECT_GT (hold.piecesInAll(), 100) << "the rest of the decode was there to do";
    EXPECT_EQ (hold.startedBefore (Job::decode), 2);
    EXPECT_EQ (hold.startedAfter (Job::decode), 0) << "the decode went on after the quit";
    EXPECT_EQ (hold.startedAfter (Job::conversion), 0);
}

TEST (ReplaceWhileQuitting, QuittingDuringTheConversionEndsTheWorkerInsteadOfWaitingForIt)
{
    // Twenty minutes at 1 kHz: a short decode, then a conversion to 48 kHz of far more pieces.
    const auto lowRate = soxFile ("low.wav", 1000.0, 1, "synth 1199 sine 100");
    constexpr double targetRate = 48000.0;
    const auto decodePieces = decodePiecesOf (lowRate, 1000.0);

    // Quit as the conversion starts its ninth piece; one that ignored the stop would go on to
    // start every other piece before the quit could end.
    using Job = vesk::test::HoldAtPiece::Job;
    vesk::test::HoldAtPiece hold (Job::conversion, 8, vesk::test::waitCapMs (60000));
    quitWhileReplacing (lowRate, targetRate, hold);
    std::cout << "held at conversion piece 8 of " << hold.piecesInAll() << "; started after: "
              << hold.startedAfter (Job::conversion) << " conversion\n";
    EXPECT_GT (hold.piecesInAll(), 100) << "the rest of the conversion was there to do";
    EXPECT_EQ (hold.startedBefore (Job::decode), decodePieces) << "the whole decode came first";
    EXPECT_EQ (hold.startedBefore (Job::conversion), 8);
    EXPECT_EQ (hold.startedAfter (Job::conversion), 0) << "the conversion went on after the quit";
    EXPECT_EQ (hold.startedAfter (Job::decode), 0);
}

TEST_F (ReplaceFixture, ExportMenuOffersWavMidiAndReplace)
{
    // Dismissed or unknown results do nothing; 3 opens the replace dialog.
    strip->exportMenuChosen (0);
    EXPECT_EQ (S::chooser (*strip), nullptr);
    strip->exportMenuChosen (3);
    ASSERT_NE (S::chooser (*strip), nullptr);
    EXPECT_FALSE (juce::String (zvl::replaceAudioPatterns).containsIgnoreCase ("m4a"));
    vesk::test::closeModalWindows();
}

TEST_F (ReplaceFixture, ExportWritesTheStemsAudioOrNotesWithTheExtensionFixed)
{
    const auto dir = vesk::test::freshDir ("stem-export");

    // A name ending in another extension is saved as WAV; the file is the stem as rendered.
    strip->exportStemChosen (dir.getChildFile ("guitar.aif"), false);
    const auto wav = dir.getChildFile ("guitar.wav");
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return wav.existsAsFile(); }));
    juce::String samples, channels;
    EXPECT_EQ (vesk::test::runCommand ({ "soxi", "-s", wav.getFullPathName() }, &samples), 0);
    EXPECT_EQ (vesk::test::runCommand ({ "soxi", "-c", wav.getFullPathName() }, &channels), 0);
    EXPECT_EQ (samples.trim(), juce::String (copyOf (state().rendered).getNumSamples()));
    EXPECT_EQ (channels.trim(), "2");

    // A name without an extension is saved as MIDI with the stem's notes.
    setStemNotes (oneNote (67, 0.25, 0.75));
    strip->exportStemChosen (dir.getChildFile ("guitar notes"), true);
    const auto mid = dir.getChildFile ("guitar notes.mid");
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return mid.existsAsFile(); }));
    juce::String out;
    ASSERT_EQ (vesk::test::runCommand ({ "/usr/bin/python3", "-c",
                                         "import sys, mido\n"
                                         "f = mido.MidiFile(sys.argv[1])\n"
                                         "print(*[m.note for t in f.tracks for m in t if m.type == 'note_on' and m.velocity > 0])",
                                         mid.getFullPathName() }, &out), 0);
    EXPECT_EQ (out.trim(), "67");

    // Nothing of the renders is left beside the exports, once the writes are done.
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return dir.getNumberOfChildFiles (juce::File::findFiles, "*") == 2; }));
}

TEST_F (ReplaceFixture, ExportOfAStemWithoutNotesSaysSoAndWritesNothing)
{
    const auto dir = vesk::test::freshDir ("stem-export-empty");
    setStemNotes ({});
    processor.hasNotes[(size_t) kStem] = true; // transcribed already, and nothing was found

    strip->exportStemChosen (dir.getChildFile ("vocals.mid"), true);
    ASSERT_TRUE (vesk::test::pumpUntil ([] { return vesk::test::openModalWindows() == 1; })) << "the export is not silent";
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 0);
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "No Notes to Export");
    vesk::test::saveArtifact (box->createComponentSnapshot (box->getLocalBounds()), "stem-export-no-notes");

    // The box outlives the strip it was shown for without harm.
    strip.reset();
    vesk::test::closeModalWindows();
    strip = std::make_unique<zvl::StemStrip> (processor, kStem);

    // With notes the same export writes its file and shows nothing.
    setStemNotes (oneNote (60, 0.0, 0.5));
    strip->exportStemChosen (dir.getChildFile ("vocals.mid"), true);
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return dir.getChildFile ("vocals.mid").existsAsFile(); }));
    EXPECT_EQ (vesk::test::openModalWindows(), 0);
}

TEST_F (ReplaceFixture, WavExportOfAStemWithoutAudioSaysSoAndWritesNothing)
{
    const auto dir = vesk::test::freshDir ("stem-export-no-audio");
    {
        const juce::SpinLock::ScopedLockType lock (processor.audioLock);
        state().audio.setSize (0, 0);
        state().rendered.setSize (0, 0);
        state().hasAudio = false;
    }
    const auto box = []
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        return manager->getNumModalComponents() == 1 ? dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (0)) : nullptr;
    };

    // Before any dialog: none opens for a file that cannot be written.
    strip->exportMenuChosen (1);
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return box() != nullptr; }));
    EXPECT_EQ (box()->getName(), "No Audio to Export");
    EXPECT_EQ (S::chooser (*strip), nullptr);
    vesk::test::saveArtifact (box()->createComponentSnapshot (box()->getLocalBounds()), "stem-export-no-audio");
    vesk::test::closeModalWindows();

    // The audio went while the dialog was open: the export is not silent either.
    strip->exportStemChosen (dir.getChildFile ("guitar.wav"), false);
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return box() != nullptr; })) << "the export is not silent";
    EXPECT_EQ (box()->getName(), "No Audio to Export");
    vesk::test::closeModalWindows();
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

//==================================================================================================
namespace
{
struct StripRegenerate : vesk::test::CloudJob
{
};
} // namespace

TEST_F (StripRegenerate, RegenerateButtonRegeneratesOnlyItsStem)
{
    runCompose();
    ASSERT_TRUE (processor->stemsReady.load());
    zvl::StemStrip strip (*processor, 1);
    auto& regen = S::button (strip, "regen");

    // Refused while a job runs: nothing changes.
    processor->generationPhase = 2;
    regen.onClick();
    EXPECT_EQ (processor->regeneratingStem.load(), -1);
    processor->generationPhase = 4;

    int regenerating = -1;
    const auto steps = record ([&]
    {
        regen.onClick();
        regenerating = processor->regeneratingStem.load();
    });
    EXPECT_EQ (regenerating, 1);
    ASSERT_FALSE (steps.empty());
    EXPECT_EQ (steps.back(), (vesk::test::Step { 4, "Stem regenerated." }));
    EXPECT_EQ (processor->regeneratingStem.load(), -1);

    const auto composes = service.requestsTo ("POST", "/api/compose");
    ASSERT_EQ (composes.size(), 2);
    EXPECT_EQ (composes[1].json()["regenerateStem"].toString(), "Bass");

    strip.refresh();
    EXPECT_EQ (regen.getButtonText(), juce::String::fromUTF8 ("\xe2\x86\xbb"));
}

TEST_F (StripRegenerate, RegenerateShowsItIsBusyWhileTheJobRuns)
{
    runCompose();
    zvl::StemStrip strip (*processor, 4);
    // The job waits before its first progress, which would otherwise replace the press's own status
    // as soon as the worker is scheduled, before the test could read it.
    std::atomic<bool> started { false };
    vesk::test::standInJob (*processor, [&] (BackendClient& worker)
    {
        started = true;
        while (! worker.exitRequested())
            juce::Thread::sleep (5);
    });
    S::button (strip, "regen").onClick();
    EXPECT_EQ (processor->regeneratingStem.load(), 4);
    EXPECT_EQ (S::button (strip, "regen").getButtonText(), juce::String::fromUTF8 ("\xe2\x80\xa6"));
    EXPECT_EQ (processor->getStatusText(), "Regenerating Melodic...");
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return started.load(); }));
    EXPECT_EQ (processor->getStatusText(), "Regenerating Melodic...");
    processor->cancelGeneration();
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return ! processor->backend->isJobRunning(); }));
}

TEST (StripRegenerateRefused, JobThatWillNotStopKeepsThePhaseAndSaysSo)
{
    ZarvelAudioProcessor processor;
    std::atomic<bool> started { false }, release { false };
    vesk::test::standInJob (processor, [&] (BackendClient&)
    {
        started = true;
        while (! release)
            juce::Thread::sleep (5); // deaf to the exit request
    });
    vesk::test::signIn (processor);
    processor.backend->startStopWaitMs = 200;
    ASSERT_TRUE (processor.startCompose());
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return started.load(); }));
    processor.generationPhase = 4;
    processor.stemsReady = true;

    zvl::StemStrip strip (processor, 2);
    S::button (strip, "regen").onClick();
    EXPECT_EQ (processor.generationPhase.load(), 4);
    EXPECT_EQ (processor.regeneratingStem.load(), -1);
    EXPECT_EQ (processor.getStatusText(), "The previous generation is still stopping. Try again in a moment.");
    EXPECT_EQ (S::button (strip, "regen").getButtonText(), juce::String::fromUTF8 ("\xe2\x86\xbb"));

    release = true;
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return ! processor.backend->isJobRunning(); }));
}
