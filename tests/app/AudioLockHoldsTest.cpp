/*
 * Built only with the heap counter on, these tests check that every path taking the processor's
 * audio lock makes no heap allocation or free while holding it. Each Writer pairs a named action
 * on a processor playing a song with the hold kinds it must be seen to take. The first test runs
 * each writer on a fresh processor, prepared by startSong, inside a HoldWatch. It then reads the
 * heap calls counted inside holds and the number of measured holds of each kind. The second test
 * shows that the watcher counts a malloc and free made inside a hold on another thread, so the
 * first test can fail.
 */
#include "AppTestSupport.h"
#include "TestSupport.h"
#include "engine/HostingFixtures.h"
#include "engine/SignalFixtures.h"
#include "engine/StemFixtures.h"

#include <app/PluginProcessor.h>
#include <cloud/BackendClient.h>
#include <engine/PluginScanner.h>
#include <ui/PluginEditor.h>
#include <ui/output/RenderReuse.h>

#include <gtest/gtest.h>

#include <HeapCounter.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#if VESK_HEAP_COUNTER
 #include <HoldWatch.h>

/** Installs a song exactly as a finished job installs it. */
struct JobInstallAccess
{
    // Installs the instrumental first and then the stems on the client, both at `rate`.
    static void install (BackendClient& client, juce::AudioBuffer<float>&& instrumental,
                         std::array<juce::AudioBuffer<float>, zvl::numStems>& stems, double rate)
    {
        client.installInstrumental (std::move (instrumental), 0, 0, rate);
        client.installStems (stems, rate);
    }
};

using namespace vesk::test;

namespace
{
using Kind = zvl::SharedAudio::HoldKind;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// 48000 x 2 = 96000 samples, a two-second song.
constexpr int kSongSamples = (int) kRate * 2;
constexpr int kNotes = 2000;
// 2000 notes spaced 1/1024 s apart span about 1.95 s, which fits inside the two-second song.
constexpr double kNoteSpacing = 1.0 / 1024.0;
constexpr int kBassStem = 1, kPianoStem = 2, kGuitarStem = 3, kSynthStem = 4;

void startSong (ZarvelAudioProcessor& p)
{
    p.prepareToPlay (kRate, kBlock);
    for (int stem = 0; stem < zvl::numStems; ++stem)
        installSource (p, stem, sine (110.0 * (stem + 1), kRate, kSongSamples));
    p.stemsReady = true;
    std::array<juce::MidiMessageSequence, zvl::numStems> served;
    for (int stem = 0; stem < zvl::numStems; ++stem)
        served[(size_t) stem] = manyNotes (kNotes, kNoteSpacing, stem);
    // Each stem receives served notes that differ by its index, so every writer starts from notes
    // already in place.
    p.applyServerStemNotes (served);
}

/** Waits for the renders and transcriptions a writer started on the processor's workers. */
bool waitForWorkers (ZarvelAudioProcessor& p)
{
    // Returns false if a stem is still rendering, a short worker is still running or a rate
    // conversion is still pending after the cap of 60000.
    return pumpUntil ([&]
    {
        for (int stem = 0; stem < zvl::numStems; ++stem)
            if (p.isStemRendering (stem))
                return false;
        return p.shortWorkers.running() == 0 && p.songConversionRate() <= 0.0;
    }, 60000);
}

juce::PluginDescription impulseInstrument()
{
    const auto found = zvl::scanPlugins (folderHolding (impulseBundle(), freshDir ("impulse-only")), {}, nullptr).found;
    EXPECT_EQ (found.size(), 1);
    // If the scan finds nothing, a default description is returned, which the instrument writer's
    // expectation on loadStemInstrument then catches.
    return found.isEmpty() ? juce::PluginDescription() : found[0];
}

/** Everything that takes the audio lock, and the kinds of hold each must be seen to take. */
struct Writer
{
    const char* name;
    std::vector<Kind> kinds;
    std::function<void (ZarvelAudioProcessor&)> write;
};

const std::vector<Writer>& writers()
{
    // The table is built once and shared by every iteration of the first test.
    static const std::vector<Writer> all {
        { "a render with the EQ on", { Kind::pin, Kind::renderSwap }, [] (ZarvelAudioProcessor& p)
          {
              auto& stem = p.stems[kPianoStem];
              stem.fxOn[zvl::fxEq] = true;
              stem.eqBands[1].gainDb = 6.0f;
              // Turning the EQ on with a non-zero band and calling renderStemFx renders on the
              // calling thread.
              p.renderStemFx (kPianoStem);
          } },
        { "a render on the render thread", { Kind::pin, Kind::renderSwap }, [] (ZarvelAudioProcessor& p)
          {
              p.stems[kGuitarStem].fxOn[zvl::fxEq] = true;
              p.stems[kGuitarStem].eqBands[0].gainDb = -4.0f;
              // This render runs on a worker thread, so the writer waits for the workers before
              // its holds are read.
              p.requestStemRender (kGuitarStem);
              EXPECT_TRUE (waitForWorkers (p));
          } },
        { "a stem's audio replaced", { Kind::replace, Kind::pin, Kind::renderSwap, Kind::notes }, [] (ZarvelAudioProcessor& p)
          {
              p.replaceStemAudio (kBassStem, sine (330.0, kRate, kSongSamples), true, kRate);
              EXPECT_TRUE (waitForWorkers (p));
              // Replaced audio must end up with notes again once the workers finish.
              EXPECT_TRUE (p.hasNotes[kBassStem].load());
          } },
        { "the service's notes", { Kind::notes }, [] (ZarvelAudioProcessor& p)
          {
              std::array<juce::MidiMessageSequence, zvl::numStems> served;
              served[kPianoStem] = manyNotes (kNotes, kNoteSpacing, 9);
              p.applyServerStemNotes (served);
          } },
        { "a transcription", { Kind::pin, Kind::notes }, [] (ZarvelAudioProcessor& p)
          {
              // Clearing the flag makes ensureStemSeq transcribe the stem instead of finding notes
              // already there.
              p.hasNotes[kGuitarStem] = false;
              p.ensureStemSeq (kGuitarStem);
              EXPECT_TRUE (p.hasNotes[kGuitarStem].load());
          } },
        { "a piano roll commit", { Kind::notes }, [] (ZarvelAudioProcessor& p)
          {
              auto editing = p.notesForEditing (kBassStem);
              // The commit passes the revision handed out by notesForEditing and must be accepted.
              EXPECT_TRUE (p.commitEditedNotes (kBassStem, manyNotes (kNotes, kNoteSpacing, 11), editing.revision));
          } },
        { "exports of the mix, a stem and its notes", { Kind::exportPin, Kind::notes }, [] (ZarvelAudioProcessor& p)
          {
              // Writes the master mix, one stem and one stem's MIDI to temporary files, then
              // deletes each file after checking it exists.
              for (auto file : { p.writeMasterWavTemp(), p.writeStemWavTemp (kPianoStem), p.writeStemMidiTemp (kBassStem) })
              {
                  EXPECT_TRUE (file.existsAsFile());
                  file.deleteFile();
              }
          } },
        { "a fingerprint of a stem's render", { Kind::pin }, [] (ZarvelAudioProcessor& p)
          {
              EXPECT_TRUE (zvl::stemWavSignature (p, kPianoStem).isNotEmpty());
          } },
        { "an instrument loaded and removed", { Kind::instrument }, [] (ZarvelAudioProcessor& p)
          {
              // An empty string from loadStemInstrument means the load succeeded.
              EXPECT_EQ (p.loadStemInstrument (kSynthStem, impulseInstrument()), "");
              EXPECT_TRUE (waitForWorkers (p));
              p.removeStemInstrument (kSynthStem);
          } },
        { "a job's new song", { Kind::newSong }, [] (ZarvelAudioProcessor& p)
          {
              std::array<juce::AudioBuffer<float>, zvl::numStems> stems;
              for (size_t stem = 0; stem < stems.size(); ++stem)
                  stems[stem] = sine (220.0 + 20.0 * (double) stem, kRate, kSongSamples);
              // The song's arrival must end with stemsReady set once the workers finish.
              JobInstallAccess::install (*p.backend, sine (180.0, kRate, kSongSamples), stems, kRate);
              EXPECT_TRUE (waitForWorkers (p));
              EXPECT_TRUE (p.stemsReady.load());
          } },
        { "New Project", { Kind::newProject }, [] (ZarvelAudioProcessor& p)
          {
              ZarvelAudioProcessorEditor editor (p);
              // Confirming New Project from an editor attached to `p` is the path that takes the
              // newProject hold.
              editor.newProjectConfirmed (true);
          } },
        { "the device prepared for the first time", { Kind::prepare }, [] (ZarvelAudioProcessor&)
          {
              // A separate processor, because the case being tested is a first prepare and `p` was
              // already prepared by startSong.
              ZarvelAudioProcessor fresh;
              fresh.prepareToPlay (kRate, kBlock);
          } },
        { "the device prepared with a hosted instrument", { Kind::prepare }, [] (ZarvelAudioProcessor& p)
          {
              auto& recorder = hostRecorder (p, kSynthStem);
              // Doubling the block size must re-prepare the hosted instrument at 1024 and grow its
              // buffer to at least that.
              p.prepareToPlay (kRate, kBlock * 2);
              EXPECT_EQ (recorder.preparedBlock, kBlock * 2);
              EXPECT_GE (p.instrumentBuffers[kSynthStem].getNumSamples(), kBlock * 2);
          } },
        { "the device at a new rate", { Kind::pin, Kind::replace, Kind::prepare }, [] (ZarvelAudioProcessor& p)
          {
              // Half the rate and twice the block size, which starts a background conversion of
              // the song.
              p.prepareToPlay (kRate / 2.0, kBlock * 2);
              // The song is converted in the background: its holds belong to this writer too.
              EXPECT_TRUE (waitForWorkers (p));
          } },
    };
    return all;
}
} // namespace

TEST (AudioLockHolds, NoWriterAllocatesOrFreesInsideAHoldOfTheAudioLock)
{
    // However fast the machine, a heap call inside a hold is one the audio thread may wait on:
    // a copy of audio or notes, settings gathered into a container, an old buffer let go.
    for (const auto& writer : writers())
    {
        SCOPED_TRACE (writer.name);
        // A fresh processor for each writer keeps one writer's state and holds out of the next
        // writer's counts.
        ZarvelAudioProcessor p;
        startSong (p);

        vesk::bench::HeapCalls inside;
        std::vector<juce::int64> holds;
        {
            // The watch covers the writer and the reading of its counts, and ends before the
            // expectations run.
            const vesk::bench::HoldWatch watch;
            writer.write (p);
            inside = vesk::bench::HoldWatch::heapCallsInside();
            for (const auto kind : writer.kinds)
                holds.push_back (zvl::SharedAudio::measuredHolds (kind).holds);
        }

        EXPECT_EQ (inside.allocations, 0) << "allocated inside a hold";
        EXPECT_EQ (inside.releases, 0) << "freed inside a hold";
        // A kind with zero holds means the writer never reached the path it is named for.
        for (size_t k = 0; k < writer.kinds.size(); ++k)
            EXPECT_GT (holds[k], 0) << "no " << zvl::SharedAudio::holdKindName (writer.kinds[k])
                                    << " hold was watched: the writer did not run as named";
    }
}

TEST (AudioLockHolds, TheWatcherSeesAHeapCallInsideAHold)
{
    // The table above can only fail if a heap call inside a hold is counted, on any thread.
    juce::SpinLock lock;
    zvl::SharedAudio shared (lock);
    const vesk::bench::HoldWatch watch;
    std::thread other ([&]
    {
        const zvl::SharedAudio::Hold hold (shared, Kind::notes);
        // `volatile` keeps the compiler from removing this malloc and free pair.
        void* volatile kept = std::malloc (64);
        std::free (kept);
    });
    other.join();
    EXPECT_EQ (vesk::bench::HoldWatch::heapCallsInside (Kind::notes).allocations, 1);
    EXPECT_EQ (vesk::bench::HoldWatch::heapCallsInside (Kind::notes).releases, 1);
    // The calls were made inside a notes hold, so the pin kind must show none.
    EXPECT_EQ (vesk::bench::HoldWatch::heapCallsInside (Kind::pin).allocations, 0);
}
#endif
