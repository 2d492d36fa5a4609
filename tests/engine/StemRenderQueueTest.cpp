#include "PieceFixtures.h"
#include "SignalFixtures.h"
#include "StemFixtures.h"
#include "FreezeBound.h"
#include "TestSupport.h"

#include <app/PluginProcessor.h>
#include <cloud/BackendClient.h>
#include <engine/RenderChain.h>
#include <engine/RenderSwapHook.h>
#include <engine/StemRenderQueue.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

using namespace vesk::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kWaitCapMs = 60000;

/** A render function that records its calls and, while `holding`, runs until it is abandoned. */
struct FakeRenders
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> started;
    std::vector<bool> abandoned;
    bool holding = true;

    zvl::StemRenderQueue::RenderFunction function()
    {
        return [this] (int stem, const std::atomic<bool>& abort)
        {
            std::unique_lock<std::mutex> guard (lock);
            started.push_back (stem);
            changed.notify_all();
            while (holding && ! abort.load())
                changed.wait_for (guard, std::chrono::milliseconds (1));
            abandoned.push_back (abort.load());
            changed.notify_all();
        };
    }

    void waitForStarts (size_t count)
    {
        std::unique_lock<std::mutex> guard (lock);
        ASSERT_TRUE (changed.wait_for (guard, std::chrono::milliseconds (waitCapMs (kWaitCapMs)), [&] { return started.size() >= count; }));
    }

    void release()
    {
        const std::lock_guard<std::mutex> guard (lock);
        holding = false;
        changed.notify_all();
    }
};

void switchOn (ZarvelAudioProcessor& p, int stem, std::initializer_list<zvl::EffectId> effects)
{
    for (auto effect : effects)
        p.stems[(size_t) stem].fxOn[(size_t) effect] = true;
}

bool waitUntilRendered (ZarvelAudioProcessor& p, int stem)
{
    return pumpUntil ([&] { return ! p.isStemRendering (stem); }, kWaitCapMs);
}

/** What the chain makes of the stem's source with the stem's settings as they are now. */
juce::AudioBuffer<float> expectedRender (ZarvelAudioProcessor& p, int stem)
{
    juce::AudioBuffer<float> copy;
    {
        const juce::SpinLock::ScopedLockType lock (p.audioLock);
        copy.makeCopyOf (p.stems[(size_t) stem].audio);
    }
    zvl::renderStemChain (copy, zvl::StemRenderSettings::of (p.stems[(size_t) stem]), kRate, p.spec.bpm, stem);
    return copy;
}

bool renderedEquals (ZarvelAudioProcessor& p, int stem, const juce::AudioBuffer<float>& expected)
{
    const juce::SpinLock::ScopedLockType lock (p.audioLock);
    return identical (p.stems[(size_t) stem].rendered, expected);
}

/** Holds every finished stem render just before its swap until opened. Going, it opens and waits
    for the held renders to leave before it takes the hook away, so that a failed test leaves
    no render thread waiting. */
class SwapGate
{
public:
    SwapGate()
    {
        zvl::setBeforeRenderSwap ([s = state] (int)
        {
            std::unique_lock<std::mutex> guard (s->lock);
            ++s->held;
            ++s->inside;
            s->changed.notify_all();
            s->changed.wait (guard, [&] { return s->open; });
            --s->inside;
            s->changed.notify_all();
        });
    }

    ~SwapGate()
    {
        open();
        std::unique_lock<std::mutex> guard (state->lock);
        state->changed.wait (guard, [&] { return state->inside == 0; });
        guard.unlock();
        zvl::setBeforeRenderSwap (nullptr);
    }

    /** True once a finished render waits at the gate. */
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> guard (state->lock);
        return state->changed.wait_for (guard, std::chrono::milliseconds (waitCapMs (kWaitCapMs)), [&] { return state->held > 0; });
    }

    void open()
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        state->open = true;
        state->changed.notify_all();
    }

private:
    struct State
    {
        std::mutex lock;
        std::condition_variable changed;
        int held = 0, inside = 0;
        bool open = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};
} // namespace

TEST (StemRenderQueue, RequestsWhileRenderingCoalesceIntoOneMoreRender)
{
    FakeRenders renders;
    zvl::StemRenderQueue queue (renders.function());
    EXPECT_FALSE (queue.isRendering (2));

    queue.request (2);
    renders.waitForStarts (1);
    EXPECT_TRUE (queue.isRendering (2));

    // Three edits while the first render runs: it is abandoned, and one render follows.
    for (int i = 0; i < 3; ++i)
        queue.request (2);
    renders.waitForStarts (2);
    renders.release();
    ASSERT_TRUE (queue.waitUntilIdle (waitCapMs (kWaitCapMs)));

    EXPECT_EQ (renders.started, (std::vector<int> { 2, 2 }));
    EXPECT_EQ (renders.abandoned, (std::vector<bool> { true, false }));
    EXPECT_FALSE (queue.isRendering (2));
}

TEST (StemRenderQueue, EveryStemWaitingIsRenderedOnceAndOthersAreNotAbandoned)
{
    FakeRenders renders;
    zvl::StemRenderQueue queue (renders.function());
    queue.request (0);
    renders.waitForStarts (1);
    for (int stem : { 4, 1, 4, 1, 7, -1 })
        queue.request (stem);
    EXPECT_TRUE (queue.isRendering (1));
    EXPECT_FALSE (queue.isRendering (7));

    renders.release();
    ASSERT_TRUE (queue.waitUntilIdle (waitCapMs (kWaitCapMs)));
    EXPECT_EQ (renders.started, (std::vector<int> { 0, 1, 4 }));
    EXPECT_EQ (renders.abandoned, (std::vector<bool> { false, false, false }));
}

TEST (StemRenderQueue, AbandonDropsWaitingAndStopsRunningRenders)
{
    FakeRenders renders;
    zvl::StemRenderQueue queue (renders.function());
    queue.request (3);
    renders.waitForStarts (1);
    queue.request (5);

    queue.abandon (5);
    EXPECT_FALSE (queue.isRendering (5));
    queue.abandonAll();
    ASSERT_TRUE (queue.waitUntilIdle (waitCapMs (kWaitCapMs)));
    EXPECT_EQ (renders.started, std::vector<int> { 3 });
    EXPECT_EQ (renders.abandoned, std::vector<bool> { true });

    // The queue still serves later requests.
    renders.release();
    queue.request (5);
    ASSERT_TRUE (queue.waitUntilIdle (waitCapMs (kWaitCapMs)));
    EXPECT_EQ (renders.started, (std::vector<int> { 3, 5 }));
}

TEST (StemRenderQueue, ShutdownAbandonsTheRunningRenderAndRefusesNewOnes)
{
    FakeRenders renders;
    zvl::StemRenderQueue queue (renders.function());
    queue.request (1);
    queue.request (2);
    renders.waitForStarts (1);

    // The fake render only ends when abandoned, so returning at all proves the signal reached it.
    queue.shutdown();
    EXPECT_EQ (renders.started, std::vector<int> { 1 });
    EXPECT_EQ (renders.abandoned, std::vector<bool> { true });

    queue.request (1);
    EXPECT_FALSE (queue.isRendering (1));
    EXPECT_TRUE (queue.waitUntilIdle (0));
}

TEST (BackgroundRender, ThreeEditsInARowEndWithTheLastSettingsInstalled)
{
    ZarvelAudioProcessor p;
    const auto source = noise ((int) kRate * 20);
    installSource (p, 4, source);

    // Each edit asks for a render the way the effects panel does: switch on, then request.
    switchOn (p, 4, { zvl::fxReverb, zvl::fxChorus });
    p.requestStemRender (4);
    p.stems[4].halfTime = true;
    p.requestStemRender (4);
    switchOn (p, 4, { zvl::fxDelay });
    p.setStemFxAmount (4, zvl::fxDelay, 0.9f, true);
    EXPECT_TRUE (p.isStemRendering (4));

    ASSERT_TRUE (waitUntilRendered (p, 4));
    EXPECT_TRUE (renderedEquals (p, 4, expectedRender (p, 4)));
    EXPECT_GE (p.songLength.load(), (int) kRate * 20 + 4 * (int) (0.375 * kRate));

    // Nothing waits any more, so nothing older can be swapped in after it.
    EXPECT_FALSE (p.isStemRendering (4));
}

TEST (BackgroundRender, TheStemPlaysItsPreviousRenderUntilTheNewOneIsSwappedIn)
{
    ZarvelAudioProcessor p;
    const auto source = noise ((int) kRate * 30);
    installSource (p, 2, source);
    switchOn (p, 2, { zvl::fxReverb, zvl::fxPhaser, zvl::fxChorus, zvl::fxVinyl });

    SwapGate gate;
    p.requestStemRender (2);
    ASSERT_TRUE (gate.waitUntilHeld()) << "the render finished and waits to be swapped in";
    EXPECT_TRUE (p.isStemRendering (2));
    EXPECT_TRUE (renderedEquals (p, 2, source)) << "until the swap the stem plays what it played before, not silence or the new render";

    gate.open();
    ASSERT_TRUE (waitUntilRendered (p, 2));
    EXPECT_TRUE (renderedEquals (p, 2, expectedRender (p, 2)));
}

TEST (BackgroundRender, TheMessageThreadKeepsAnsweringWhileALongRenderRuns)
{
    ZarvelAudioProcessor p;
    installSource (p, 0, noise ((int) kRate * 90));
    p.stems[0].fxOn.front() = true;
    for (auto& on : p.stems[0].fxOn)
        on = true;
    p.stems[0].pitch = 3;

    double worstMs = 0.0;
    auto timed = [&] (const std::function<void()>& action)
    {
        const auto start = std::chrono::steady_clock::now();
        action();
        worstMs = std::max (worstMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    };

    timed ([&] { p.requestStemRender (0); });
    ASSERT_TRUE (p.isStemRendering (0));

    // Clicks while the render runs: each posted message must be answered, edits must return at
    // once and the strip's question must not wait for the render.
    int answered = 0, posted = 0;
    while (p.isStemRendering (0) && posted < 2000)
    {
        const auto sent = std::chrono::steady_clock::now();
        juce::MessageManager::callAsync ([&, sent]
        {
            ++answered;
            worstMs = std::max (worstMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - sent).count());
        });
        ++posted;
        ASSERT_TRUE (pumpUntil ([&] { return answered == posted; }, kWaitCapMs));
        // A few knob releases early on, each restarting the render with the newest amount.
        if (posted % 10 == 0 && posted <= 30)
            timed ([&] { p.setStemFxAmount (0, zvl::fxReverb, 0.3f + 0.01f * (float) posted, true); });
        timed ([&] { (void) p.isStemRendering (0); });
    }

    ASSERT_TRUE (waitUntilRendered (p, 0));
    EXPECT_GT (answered, 10);
    // The figure is for whoever reads the run; the benchmarks measure it, the test catches a freeze.
    std::cout << "[ stall ] message thread: slowest answer or edit " << juce::String (worstMs, 1) << " ms of " << answered << " answered" << std::endl;
    RecordProperty ("worst_message_thread_ms", juce::String (worstMs, 2).toStdString());
    EXPECT_LT (worstMs, freezeMs) << answered << " messages answered";
    EXPECT_TRUE (renderedEquals (p, 0, expectedRender (p, 0)));
}

TEST (BackgroundRender, QuittingDuringARenderAbandonsIt)
{
    // The pitch shift converts each channel in pieces that it reports: the render is held as it
    // starts the second piece of the first channel while the processor goes. Heeding the quit, it
    // converts nothing more, on that channel or the other.
    using Job = HoldAtPiece::Job;
    HoldAtPiece hold (Job::conversion, 1, waitCapMs (kWaitCapMs));

    auto p = std::make_unique<ZarvelAudioProcessor>();
    installSource (*p, 1, noise ((int) kRate * 90));
    for (auto& on : p->stems[1].fxOn)
        on = true;
    p->stems[1].pitch = 2;
    p->stems[1].halfTime = true;
    p->requestStemRender (1);
    ASSERT_TRUE (pumpUntil ([&] { return hold.reached(); }, kWaitCapMs));

    p.reset();
    EXPECT_TRUE (hold.wasAskedToStop()) << "the quit did not abandon the render";
    std::cout << "held at conversion piece 1 of " << hold.piecesInAll() << "; started after the quit: "
              << hold.startedAfter (Job::conversion) << std::endl;
    EXPECT_GT (hold.piecesInAll(), 10) << "the rest of the first channel was there to do";
    EXPECT_EQ (hold.startedAfter (Job::conversion), 0) << "the render went on converting after the quit";
}

TEST (BackgroundRender, ANewSongOrARegenerationAbandonsRenders)
{
    ZarvelAudioProcessor p;
    {
        const juce::ScopedLock sl (p.accountLock);
        p.account.signedIn = true;
        p.account.token = "t";
    }
    p.backend->jobOverride = [] (BackendClient&) {};
    for (int stem : { 1, 3 })
    {
        installSource (p, stem, noise ((int) kRate * 120));
        for (auto& on : p.stems[(size_t) stem].fxOn)
            on = true;
    }

    // Regenerating a stem abandons that stem's render only.
    p.stemsReady = true;
    p.requestStemRender (1);
    p.requestStemRender (3);
    ASSERT_TRUE (p.startRegenerate (3));
    EXPECT_FALSE (p.isStemRendering (3));
    EXPECT_TRUE (p.isStemRendering (1));
    ASSERT_TRUE (pumpUntil ([&] { return ! p.backend->isJobRunning(); }, kWaitCapMs));
    p.generationPhase = 4; // what the finished job would have left

    // A new song abandons every render.
    p.requestStemRender (3);
    ASSERT_TRUE (p.startCompose());
    EXPECT_TRUE (pumpUntil ([&] { return ! p.isStemRendering (1) && ! p.isStemRendering (3); }, kWaitCapMs));
    p.backend->shutdown();
}
