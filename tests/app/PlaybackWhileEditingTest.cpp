#include "AppTestSupport.h"
#include "TestSupport.h"
#include "engine/SignalFixtures.h"
#include "engine/StemFixtures.h"

#include <app/PluginProcessor.h>
#include <ui/output/PianoRoll.h>
#include <gtest/gtest.h>

#include <HeapCounter.h>
#if VESK_HEAP_COUNTER
 #include <HoldWatch.h>
#endif

#include <chrono>
#include <thread>

using namespace vesk::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSongSamples = (int) kRate * 8;
constexpr int kNotesPerStem = 20000;
constexpr double kNoteSpacing = kSongSamples / kRate / kNotesPerStem;

/** The audio device: a block every 512 / 48000 s on its own thread. Counts the blocks of the
    playing song that came out silent, and the heap calls the callback made. Its thread is the
    callback's for the hold watcher, which counts any hold the callback takes. */
class PacedDevice
{
public:
    explicit PacedDevice (ZarvelAudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~PacedDevice() { stop(); }

    /** Returns once the callback has run `count` more blocks, so what was installed last has played. */
    void waitForBlocks (int count)
    {
        const auto target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::yield();
    }

    void stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 }, silentBlocks { 0 };
    vesk::bench::HeapCalls heap;

private:
    void run()
    {
        juce::AudioBuffer<float> out (2, kBlock);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (kBlock / kRate));
        auto next = std::chrono::steady_clock::now();
#if VESK_HEAP_COUNTER
        vesk::bench::HoldWatch::markCallbackThread();
        vesk::bench::startCountingAllocations();
#endif
        while (! done)
        {
            processor.processBlock (out, midi);
            if (out.getMagnitude (0, kBlock) == 0.0f)
                ++silentBlocks;
            ++blocks;
            next += period;
            std::this_thread::sleep_until (next);
        }
#if VESK_HEAP_COUNTER
        heap = vesk::bench::stopCountingAllocations();
#endif
    }

    ZarvelAudioProcessor& processor;
    std::atomic<bool> done { false };
    std::thread thread;
};

/** Six stems of noise, never silent for a block, playing. */
void startSong (ZarvelAudioProcessor& p)
{
    p.prepareToPlay (kRate, kBlock);
    std::array<juce::AudioBuffer<float>, 6> buffers;
    for (size_t i = 0; i < buffers.size(); ++i)
        buffers[i] = noise (kSongSamples, 2, 0.2f, (unsigned) i + 1);
    installStems (p, buffers);
    p.playing = true;
}

/** Replaces a stem's source and render the way the worker does. */
void replaceStem (ZarvelAudioProcessor& p, int stem, const juce::AudioBuffer<float>& audio)
{
    juce::AudioBuffer<float> source (audio), rendered (audio);
    {
        const zvl::SharedAudio::Hold hold (p.sharedAudio, zvl::SharedAudio::HoldKind::replace);
        std::swap (p.stems[(size_t) stem].audio, source);
        std::swap (p.stems[(size_t) stem].rendered, rendered);
        p.stemSourceReplaced (stem);
        p.hasNotes[(size_t) stem] = false;
        p.fitSongLengthToInstalled();
    }
    p.sharedAudio.retire (source);
    p.sharedAudio.retire (rendered);
}

/** Waits for the renders and transcriptions that edits started on the processor's workers. */
void waitForRenders (ZarvelAudioProcessor& p)
{
    for (int stem = 0; stem < zvl::numStems; ++stem)
        while (p.isStemRendering (stem))
            std::this_thread::yield();
    while (p.shortWorkers.running() > 0)
        std::this_thread::yield();
}

/** What the code decides about the audio lock while the device played: a silent block is only
    ever one the callback gave up after its short try (whether that happens is the scheduler's
    matter, and the benchmark counts it), the callback never takes the lock any other way, and
    no holder allocates or frees inside a hold. */
void expectTheLockWasOnlyTriedAndHoldsStayedLean (const PacedDevice& device, const ZarvelAudioProcessor& p)
{
    EXPECT_LE (device.silentBlocks.load(), (int) p.blocksWithoutLock.load())
        << "a block fell silent that the callback did not give up";
#if VESK_HEAP_COUNTER
    EXPECT_EQ (vesk::bench::HoldWatch::holdsOnCallbackThread(), 0) << "the callback waited on the lock";
    const auto inside = vesk::bench::HoldWatch::heapCallsInside();
    EXPECT_EQ (inside.allocations, 0) << "allocated inside a hold of the audio lock";
    EXPECT_EQ (inside.releases, 0) << "freed inside a hold of the audio lock";
#endif
}

/** Counts heap calls inside holds while it lives, where the heap is counted. */
struct WatchedHolds
{
#if VESK_HEAP_COUNTER
    vesk::bench::HoldWatch watch;
#endif
};

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> out;
    if (reader != nullptr)
    {
        out.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&out, 0, out.getNumSamples(), 0, true, true);
    }
    return out;
}
} // namespace

TEST (PlaybackWhileEditing, EditsNeverMakeTheCallbackWaitNorAllocateOrFreeOnTheAudioThread)
{
    ZarvelAudioProcessor p;
    startSong (p);
    std::array<juce::MidiMessageSequence, zvl::numStems> served;
    for (int stem = 0; stem < zvl::numStems; ++stem)
        served[(size_t) stem] = manyNotes (kNotesPerStem, kNoteSpacing, stem);
    p.applyServerStemNotes (served);
    const WatchedHolds watched;
    PacedDevice device (p);
    device.waitForBlocks (2);

    // What the Output page, the worker and the note poller do while the song plays.
    p.stems[1].fxOn[zvl::fxReverb] = true;
    p.requestStemRender (1);
    EXPECT_TRUE (p.writeMasterWavTemp().existsAsFile());
    EXPECT_TRUE (p.writeStemWavTemp (2).existsAsFile());
    for (int stem = 0; stem < zvl::numStems; ++stem)
        EXPECT_TRUE (p.writeStemMidiTemp (stem).existsAsFile()) << stem;
    {
        zvl::PianoRoll roll (p, 1);
        roll.commit();
    }
    EXPECT_TRUE (p.notesEdited[1]);
    served = {};
    served[2] = manyNotes (kNotesPerStem, kNoteSpacing, 9);
    p.applyServerStemNotes (served);
    p.hasNotes[3] = false;
    p.ensureStemSeq (3);
    EXPECT_TRUE (p.hasNotes[3]);
    p.replaceStemAudio (4, noise (kSongSamples / 2, 2, 0.3f, 11), true, kRate);
    p.stems[4].fxOn[zvl::fxDelay] = true;
    p.renderStemFx (4);
    waitForRenders (p);
    p.stems[1].fxOn[zvl::fxReverb] = false;
    p.requestStemRender (1);
    waitForRenders (p);
    device.waitForBlocks (2);
    device.stop();

    EXPECT_GT (device.blocks.load(), 4);
    expectTheLockWasOnlyTriedAndHoldsStayedLean (device, p);
#if VESK_HEAP_COUNTER
    EXPECT_EQ (device.heap.allocations, 0);
    EXPECT_EQ (device.heap.releases, 0) << "a buffer was freed on the audio thread";
#endif
}

TEST (PlaybackWhileEditing, AStemExportDuringReplacementsIsWhollyOneVersion)
{
    ZarvelAudioProcessor p;
    startSong (p);
    const WatchedHolds watched;
    PacedDevice device (p);

    // Each replacement is a new buffer of one value; an export must hold a single value throughout.
    constexpr std::array<float, 2> values { 0.25f, -0.5f };
    std::atomic<bool> replacing { true };
    std::atomic<int> replacements { 0 };
    std::thread replacer ([&]
    {
        while (replacing)
        {
            const float value = values[(size_t) (replacements % 2)];
            replaceStem (p, 2, constantBuffer (2, kSongSamples, value));
            ++replacements;
        }
    });

    while (replacements.load() < 1)
        std::this_thread::yield();
    for (int i = 0; i < 12; ++i)
    {
        const auto file = p.writeStemWavTemp (2);
        const auto back = readWav (file);
        file.deleteFile();
        ASSERT_EQ (back.getNumSamples(), kSongSamples);
        const float first = back.getSample (0, 0);
        const auto range0 = back.findMinMax (0, 0, kSongSamples);
        const auto range1 = back.findMinMax (1, 0, kSongSamples);
        EXPECT_EQ (range0.getStart(), first);
        EXPECT_EQ (range0.getEnd(), first);
        EXPECT_EQ (range1.getStart(), first);
        EXPECT_EQ (range1.getEnd(), first);
    }
    replacing = false;
    replacer.join();
    device.stop();

    expectTheLockWasOnlyTriedAndHoldsStayedLean (device, p);
}

TEST (PlaybackWhileEditing, SongLengthShrinksBackAndThePositionStaysInside)
{
    ZarvelAudioProcessor p;
    startSong (p);
    const int delayTail = 4 * (int) (0.375 * kRate);

    p.stems[1].fxOn[zvl::fxDelay] = true;
    p.renderStemFx (1);
    EXPECT_EQ (p.songLength.load(), kSongSamples + delayTail);

    p.seekTo (kSongSamples + delayTail / 2); // in the tail, which is about to go
    p.stems[1].fxOn[zvl::fxDelay] = false;
    p.renderStemFx (1);
    EXPECT_EQ (p.songLength.load(), kSongSamples);
    EXPECT_LT (p.playPosition.load(), kSongSamples);

    // The callback plays on from inside the shorter song.
    juce::AudioBuffer<float> out (2, kBlock);
    juce::MidiBuffer midi;
    p.processBlock (out, midi);
    EXPECT_GT (out.getMagnitude (0, kBlock), 0.0f);
    EXPECT_LT (p.playPosition.load(), kSongSamples);
}

TEST (PlaybackWhileEditing, AnEffectSwitchedOnAndOffLeavesTheExportBitIdentical)
{
    // effect ids; Delay, Tempo Delay and Reverb lengthen the song while they are on
    for (const int effect : { zvl::fxDelay, zvl::fxReverb, zvl::fxTempoDelay, zvl::fxChorus })
    {
        SCOPED_TRACE (effect);
        ZarvelAudioProcessor p;
        startSong (p);
        p.playing = false;

        const auto before = p.writeMasterWavTemp();
        for (int stem = 0; stem < zvl::numStems; ++stem)
        {
            p.stems[(size_t) stem].fxOn[(size_t) effect] = true;
            p.renderStemFx (stem);
        }
        for (int stem = 0; stem < zvl::numStems; ++stem)
        {
            p.stems[(size_t) stem].fxOn[(size_t) effect] = false;
            p.renderStemFx (stem);
        }
        const auto after = p.writeMasterWavTemp();

        juce::MemoryBlock a, b;
        ASSERT_TRUE (before.loadFileAsData (a));
        ASSERT_TRUE (after.loadFileAsData (b));
        EXPECT_EQ (a.getSize(), b.getSize());
        EXPECT_TRUE (a == b);
        before.deleteFile();
        after.deleteFile();
    }
}
