// The files the drag chips and exports hand out are rendered on workers: the message thread only
// asks and later takes the result, a result for an outdated state is thrown away, and a chip whose
// file is not ready yet shows it and drags once the file is there.
#include "OutputPageTestAccess.h"
#include "Snapshots.h"
#include "StemStripTestAccess.h"
#include "FreezeBound.h"
#include "TestSupport.h"

#include <ui/output/DragChip.h>
#include <ui/output/PreparedRender.h>
#include <ui/output/RenderWorker.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <iostream>

using P = OutputPageTestAccess;
using S = StemStripTestAccess;

namespace
{
// Builds a left-button drag event on c whose press point is (10, 10) and whose current point is dx
// further right, so dragBy (chip, 20.0f) reports a 20-pixel drag that has already moved since the
// press.
juce::MouseEvent dragBy (juce::Component& c, float dx)
{
    const auto t = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f + dx, 10.0f }, juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, t, { 10.0f, 10.0f }, t, 1, true);
}

using vesk::test::threadCpuMs;

/** The longest stretch of work the message thread did between two turns of its loop: a timer
    that fires as often as the loop lets it notes the message thread's processor time each time.
    Processor time, not wall time, so that other programs on a busy machine do not count. The
    figure is printed; a test holds it only to the freeze bound. */
struct StallWatch : juce::Timer
{
    // last starts at construction, so the first stretch counts from when the watch was made rather
    // than from the first tick.
    double last = threadCpuMs(), worst = 0.0;
    // A 1 ms period makes the timer fire at every turn of the loop that it can get, so each gap
    // between ticks is one uninterrupted stretch of message-thread work.
    StallWatch() { startTimer (1); }
    ~StallWatch() override { stopTimer(); }
    void timerCallback() override
    {
        const auto now = threadCpuMs();
        // Only the largest gap is kept; for example, ticks at 2, 3 and 45 ms of CPU leave worst at
        // 42.
        worst = std::max (worst, now - last);
        last = now;
    }
    double longestMs()
    {
        // One last tick closes the stretch since the previous one, so a stall just before the
        // query still counts.
        timerCallback();
        std::cout << "[ stall ] message thread: longest " << juce::String (worst, 1) << " ms of CPU at a stretch" << std::endl;
        return worst;
    }
};

// Overwrites any earlier file of that name and returns it, so a render job can hand it back as its
// result.
juce::File writeFile (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    const auto f = folder.getChildFile (name);
    f.replaceWithText (text);
    return f;
}

// An empty component that only serves as the owner a PreparedRender is built with.
struct Owner : juce::Component
{
};
} // namespace

//==================================================================================================
TEST (PreparedRenderRules, StepAndAcceptance)
{
    struct Case
    {
        const char *wanted, *settled, *requested;
        zvl::RenderStep step;
    };
    // The table asserts: wanted equal to both settled and requested gives ready; wanted equal to
    // requested but not yet settled gives pending; wanted differing from requested gives start,
    // also when nothing has settled or been requested, or when an older request is still out.
    for (const auto& c : { Case { "a", "a", "a", zvl::RenderStep::ready }, Case { "b", "a", "b", zvl::RenderStep::pending },
                           Case { "b", "a", "a", zvl::RenderStep::start }, Case { "a", "", "", zvl::RenderStep::start },
                           Case { "c", "a", "b", zvl::RenderStep::start } })
        EXPECT_EQ (zvl::renderStepFor (c.wanted, c.settled, c.requested), c.step) << c.wanted << " " << c.settled << " " << c.requested;

    // A result is accepted only when the state it was rendered for equals the state currently
    // wanted.
    EXPECT_TRUE (zvl::acceptRender ("b", "b"));
    EXPECT_FALSE (zvl::acceptRender ("a", "b")) << "a render for an outdated state is thrown away";
}

TEST (PreparedRenderRules, AStateIsRenderedInTheBackgroundOnlyOnceItHolds)
{
    // Per the steps below, a state counts as settled once it has stayed unchanged for 400: "c"
    // first appears at 1066, is not settled at 1400 (334 later) but is at 1466 (exactly 400
    // later), and "d" from 5033 settles at 5433.
    zvl::SettledState state (400);
    struct Step
    {
        const char* state;
        juce::uint32 at;
        bool settled;
    };
    // A knob turned for a while, then left alone; then a new change.
    for (const auto& s : { Step { "a", 1000, false }, Step { "b", 1033, false }, Step { "c", 1066, false }, Step { "c", 1400, false },
                           Step { "c", 1466, true }, Step { "c", 5000, true }, Step { "d", 5033, false }, Step { "d", 5433, true } })
        EXPECT_EQ (state.settled (s.state, s.at), s.settled) << s.state << " at " << s.at;
}

TEST (PreparedRender, AChangedStateInvalidatesTheReadyFileAndAnOutdatedResultIsDropped)
{
    Owner owner;
    const auto dir = vesk::test::freshDir ("prepared");
    // Atomic because the worker job polls it while the test thread sets it.
    std::atomic<bool> release { false };
    int readies = 0;
    {
        zvl::PreparedRender render (owner);
        // readies ends at 4: the results for "one", "three", "four" and "five" arrive for the
        // state wanted at the time, while "two" is overtaken.
        render.onReady = [&readies] { ++readies; };

        // Not ready at first: the render starts on the worker and the caller gets nothing yet.
        EXPECT_EQ (render.take ("one", [&] (const std::atomic<bool>&, juce::String&) { return writeFile (dir, "one.wav", "1"); }), juce::File());
        EXPECT_TRUE (render.isPreparing());
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return ! render.isPreparing(); }));
        // The job is nullptr because the file for "one" is already ready, so take must not start
        // anything.
        const auto one = render.take ("one", nullptr);
        EXPECT_EQ (one.getFileName(), "one.wav");
        EXPECT_EQ (render.take ("one", nullptr), one) << "the same state is not rendered again";

        // A render for "two" is overtaken by "three" while it runs: its file is dropped.
        render.prepare ("two", [&] (const std::atomic<bool>&, juce::String&)
        {
            // Keeps the "two" job running until the test releases it, so the request for "three"
            // arrives while it is still busy.
            while (! release.load())
                juce::Thread::sleep (1);
            return writeFile (dir, "two.wav", "2");
        });
        EXPECT_EQ (render.take ("three", [&] (const std::atomic<bool>&, juce::String&) { return writeFile (dir, "three.wav", "3"); }), juce::File())
            << "the file of the old state is not handed out for the new one";
        // Letting "two" finish now produces a result for a state no longer wanted, which must be
        // deleted, not installed.
        release = true;
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return ! render.isPreparing(); }));
        EXPECT_EQ (render.take ("three", nullptr).getFileName(), "three.wav");
        EXPECT_FALSE (dir.getChildFile ("two.wav").exists()) << "the outdated result is deleted";
        EXPECT_TRUE (one.existsAsFile()) << "a handed-out file stays for whoever reads it";

        // A state whose file was never handed out loses it to the next state.
        render.prepare ("four", [&] (const std::atomic<bool>&, juce::String&) { return writeFile (dir, "four.wav", "4"); });
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return ! render.isPreparing(); }));
        render.prepare ("five", [&] (const std::atomic<bool>&, juce::String&) { return writeFile (dir, "five.wav", "5"); });
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return ! render.isPreparing(); }));
        // "four" was rendered but never taken, so the render for "five" deletes it; "three"
        // survives because take handed it out.
        EXPECT_FALSE (dir.getChildFile ("four.wav").exists());
        EXPECT_TRUE (dir.getChildFile ("three.wav").exists());
    }
    EXPECT_FALSE (dir.getChildFile ("five.wav").exists()) << "the last unused render goes with its owner";
    EXPECT_EQ (readies, 4) << "once per render that arrived for the wanted state";
}

TEST (PreparedRender, GoingAwayWaitsForTheRunningRenderAndDropsItsResult)
{
    const auto dir = vesk::test::freshDir ("prepared-gone");
    std::atomic<bool> started { false }, finished { false };
    {
        auto owner = std::make_unique<Owner>();
        // render is declared after owner, so it is destroyed first, while the slow job is still
        // inside its sleep.
        zvl::PreparedRender render (*owner);
        render.prepare ("slow", [&] (const std::atomic<bool>&, juce::String&)
        {
            started = true;
            juce::Thread::sleep (200);
            finished = true;
            return writeFile (dir, "slow.wav", "s");
        });
        // Waiting for the job to begin ensures the scope ends in the middle of the 200 ms sleep.
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return started.load(); }));
    }
    EXPECT_TRUE (finished.load()) << "the render ran to its end before its owner went";
    // Deletion of the late file may happen after the destructor returns, so the test pumps until
    // it is gone.
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return ! dir.getChildFile ("slow.wav").exists(); }))
        << "its late result is deleted, not installed";
}

TEST (RenderWorker, StopDropsQueuedJobsAndSignalsTheRunningOne)
{
    zvl::RenderWorker worker;
    std::atomic<bool> sawStop { false }, started { false }, secondRan { false };
    // The first job ignores everything but the stopping flag, so it only ends if stopAndWait
    // raises that flag.
    worker.post ([&] (const std::atomic<bool>& stopping)
    {
        started = true;
        while (! stopping.load())
            juce::Thread::sleep (1);
        sawStop = true;
    });
    // Queued behind the blocking job; it must never run, because stopping discards queued jobs.
    worker.post ([&] (const std::atomic<bool>&) { secondRan = true; });
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return started.load(); }));
    // Returns only after the running job has seen the flag and returned, which is why sawStop can
    // be checked directly afterwards.
    worker.stopAndWait();
    EXPECT_TRUE (sawStop.load());
    EXPECT_FALSE (secondRan.load());
    EXPECT_FALSE (worker.busy());
    // A post after stopping is ignored, so secondRan stays false even though nothing else could
    // have blocked it.
    worker.post ([&] (const std::atomic<bool>&) { secondRan = true; });
    EXPECT_FALSE (secondRan.load()) << "a stopped worker takes no more jobs";
}

//==================================================================================================
TEST (DragChipPreparing, ShowsPreparingAndDragsWhenTheFileArrivesWhileHeld)
{
    const auto file = writeFile (vesk::test::freshDir ("chip-wait"), "VESK-Mix.wav", "RIFF");
    // Both orders are run: the file arrives while the button is still held, and the button is
    // released before the file arrives.
    for (const bool releasedFirst : { false, true })
    {
        SCOPED_TRACE (releasedFirst ? "released before the file came" : "held until the file came");
        zvl::DragChip chip;
        chip.setBounds (0, 0, 86, 30);
        bool ready = false;
        // Mimics a provider whose file is not ready: it marks the chip as preparing and returns an
        // empty file until ready is set.
        chip.provider = [&]
        {
            if (ready)
                return file;
            chip.setPreparing (true);
            return juce::File();
        };
        int starts = 0;
        // Replaces the real drag with a counter, so the test sees whether a drag would have
        // started without involving the desktop.
        chip.startDrag = [&] (const juce::StringArray&, juce::Component*, std::function<void()>)
        {
            ++starts;
            return true;
        };

        chip.mouseDrag (dragBy (chip, 20.0f));
        EXPECT_TRUE (chip.isPreparing());
        EXPECT_TRUE (chip.isWaitingForFile());
        EXPECT_FALSE (chip.isDragging());
        // While preparing, the caption is the plain label with a prefix placed before it.
        EXPECT_EQ (zvl::dragChipCaption ("FULL WAV", true), juce::String::fromUTF8 ("\xe2\x80\xa6 FULL WAV"));
        chip.mouseDrag (dragBy (chip, 30.0f)); // further movement while waiting asks for nothing more
        if (releasedFirst)
            chip.mouseUp (dragBy (chip, 30.0f));

        // The order matters: the provider must already return the file and preparing must be
        // cleared before fileReady, which then starts the drag only if the button is still held.
        ready = true;
        chip.setPreparing (false);
        chip.fileReady();
        EXPECT_EQ (starts, releasedFirst ? 0 : 1);
        EXPECT_EQ (chip.isDragging(), ! releasedFirst);
        EXPECT_FALSE (chip.isWaitingForFile());
    }
}

//==================================================================================================
namespace
{
// kLongSong is 48000 × 60 = 2,880,000 samples, one minute of stereo audio.
constexpr double kRate = 48000.0;
// Long enough that writing its WAV on the message thread would hold the window well past a frame.
constexpr int kLongSong = (int) kRate * 60;

struct LongSong : ::testing::Test
{
    ZarvelAudioProcessor processor;

    // Fills every stem and the full mix with the same tone and marks the track and stems as ready,
    // so the output page has something to render without loading a song.
    void SetUp() override
    {
        processor.prepareToPlay (kRate, 512);
        juce::AudioBuffer<float> tone (2, kLongSong);
        // The tone is a 0.25-amplitude sine gated by (i / 24000) % 2, so it alternates half a
        // second of sound with half a second of silence at 48 kHz.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kLongSong; ++i)
                tone.setSample (ch, i, 0.25f * std::sin ((float) i * 0.05f) * (float) ((i / 24000) % 2));
        {
            // The stems, full mix and song length are replaced under audioLock so they change
            // together; the two flags are set afterwards, outside it.
            const juce::SpinLock::ScopedLockType lock (processor.audioLock);
            for (auto& s : processor.stems)
            {
                s.audio.makeCopyOf (tone);
                s.rendered.makeCopyOf (tone);
                s.hasAudio = true;
            }
            // The tone is moved only after every stem has copied it.
            processor.fullMix = std::move (tone);
            processor.songLength = kLongSong;
        }
        processor.hasTrack = true;
        processor.stemsReady = true;
    }
};
} // namespace

TEST_F (LongSong, EveryChipStartsItsDragWithoutHoldingUpTheMessageThread)
{
    zvl::OutputPage page (processor);
    page.setSize (1280, 800);
    zvl::StemStrip* strip = nullptr;
    // The strip for stem 1 is found among the page's children; the test cannot go on without it.
    for (auto* c : page.getChildren())
        if (auto* s = dynamic_cast<zvl::StemStrip*> (c); s != nullptr && s->getStem() == 1)
            strip = s;
    ASSERT_NE (strip, nullptr);

    struct Case
    {
        const char* name;
        zvl::DragChip& chip;
        const char* extension;
    };
    // The stem has no notes yet, so its MIDI drag transcribes it first.
    for (const auto& c : { Case { "full mix", P::mixChip (page), ".wav" }, Case { "stem WAV", S::chip (*strip, false), ".wav" },
                           Case { "stem MIDI", S::chip (*strip, true), ".mid" } })
    {
        SCOPED_TRACE (c.name);
        juce::StringArray handed;
        // Captures the URIs handed to the drag, so the test can check that exactly one file of the
        // right kind was handed out.
        c.chip.startDrag = [&handed] (const juce::StringArray& uris, juce::Component*, std::function<void()>)
        {
            handed = uris;
            return true;
        };

        StallWatch watch;
        c.chip.mouseDrag (dragBy (c.chip, 20.0f));
        EXPECT_TRUE (c.chip.isPreparing()) << "the file was not ready, and the chip says so";
        // The drag is started by pumping the loop, not by the drag call itself; the large timeout
        // leaves room for the transcription the MIDI case needs.
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return c.chip.isDragging(); }, 120000)) << "the drag starts once the file is there";
        EXPECT_LT (watch.longestMs(), vesk::test::freezeMs) << "the message thread never froze";
        EXPECT_FALSE (c.chip.isPreparing());
        ASSERT_EQ (handed.size(), 1);
        EXPECT_TRUE (handed[0].endsWith (c.extension)) << handed[0];
        // Ends the drag so the chip is back at rest before the next case.
        c.chip.dragEnded();
    }
}

TEST_F (LongSong, TheFullMixIsKeptReadyAfterEachChangeSoADragStartsAtOnce)
{
    zvl::OutputPage page (processor);
    page.setSize (1280, 800);
    auto& chip = P::mixChip (page);
    int starts = 0;
    chip.startDrag = [&starts] (const juce::StringArray&, juce::Component*, std::function<void()>)
    {
        ++starts;
        return true;
    };

    StallWatch watch;
    // A tick alone, with no drag, has to start the mix render.
    page.tick();
    EXPECT_TRUE (chip.isPreparing()) << "the page starts the render without anyone dragging";
    vesk::test::saveArtifact (chip.createComponentSnapshot (chip.getLocalBounds(), true, 3.0f), "mix-chip-preparing");
    // The page is ticked while waiting so it can take the finished render and clear the chip's
    // preparing state.
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { page.tick(); return ! chip.isPreparing(); }, 60000));
    vesk::test::saveArtifact (chip.createComponentSnapshot (chip.getLocalBounds(), true, 3.0f), "mix-chip-ready");
    chip.mouseDrag (dragBy (chip, 20.0f));
    EXPECT_EQ (starts, 1) << "a ready mix drags within the gesture";
    chip.dragEnded();

    processor.stems[2].mute = true; // a change: the ready file no longer matches the song
    // After the mute, the next tick sees a different state and starts a new render.
    page.tick();
    EXPECT_TRUE (chip.isPreparing());
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { page.tick(); return ! chip.isPreparing(); }, 60000));
    chip.mouseDrag (dragBy (chip, 20.0f));
    // The second drag also starts at once, without waiting, because the new file was ready before
    // it.
    EXPECT_EQ (starts, 2);
    EXPECT_LT (watch.longestMs(), vesk::test::freezeMs);
}

TEST_F (LongSong, ExportWritesOnAWorkerAndThePageWaitsForItWhenItGoes)
{
    const auto dir = vesk::test::freshDir ("export-bg");
    const auto target = dir.getChildFile ("whole song.wav");
    {
        zvl::OutputPage page (processor);
        StallWatch watch;
        page.exportFullChosen (target);
        ASSERT_TRUE (vesk::test::pumpUntil ([&] { return target.existsAsFile(); }, 60000));
        EXPECT_LT (watch.longestMs(), vesk::test::freezeMs);
    }
    juce::String samples;
    // soxi -s prints the sample count, which must equal kLongSong: the export holds the whole
    // song.
    EXPECT_EQ (vesk::test::runCommand ({ "soxi", "-s", target.getFullPathName() }, &samples), 0);
    EXPECT_EQ (samples.trim(), juce::String (kLongSong));

    // Two exports chosen while the render is still on its way both arrive.
    {
        zvl::OutputPage page (processor);
        // Changing the gain gives a state with no ready render, so both exports below must wait
        // for the same render.
        processor.stems[0].gain = 0.6f;
        page.exportFullChosen (dir.getChildFile ("first.wav"));
        page.exportFullChosen (dir.getChildFile ("second.wav"));
        EXPECT_TRUE (vesk::test::pumpUntil ([&] { return dir.getChildFile ("first.wav").existsAsFile()
                                                          && dir.getChildFile ("second.wav").existsAsFile(); }, 60000));
    }
    for (const auto* name : { "first.wav", "second.wav" })
        dir.getChildFile (name).deleteFile();

    // A page that goes while its export waits for the render leaves nothing half-written.
    const auto second = dir.getChildFile ("never.wav");
    {
        zvl::OutputPage page (processor);
        // Another gain change means this export waits for a fresh render, and the page is
        // destroyed before it arrives.
        processor.stems[0].gain = 0.3f;
        page.exportFullChosen (second);
    }
    // Only "whole song.wav" remains: first.wav and second.wav were deleted above, and never.wav
    // must not exist even partly.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "only the first export";
}
