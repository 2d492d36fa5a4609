// One full paint of each page, and of the whole editor, at the window's usual size, drawn by the
// software renderer into an image as the window's peer would draw it. The figure that matters is
// the time per paint: the message thread must never stall, so one paint has to fit a frame.

#include <app/PluginProcessor.h>
#include <ui/PluginEditor.h>
#include <ui/build/BuildPage.h>
#include <ui/output/EqEditor.h>
#include <ui/output/OutputPage.h>
#include <ui/output/PianoRoll.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

namespace
{
static constexpr int kWidth = 1280, kHeight = 800;
static constexpr int kSongSamples = 48000 * 30;
// The piano roll and EQ windows open at these sizes.
static constexpr int kRollWidth = 780, kRollHeight = 380;
static constexpr int kEqWidth = 580, kEqHeight = 380;
static constexpr int kBassStem = 1;

/** A processor with a finished track: an instrumental and six separated stems. */
void installTrack (ZarvelAudioProcessor& p)
{
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> tone (2, kSongSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kSongSamples; ++i)
            tone.setSample (ch, i, 0.25f * std::sin ((float) i * 0.05f));
    {
        const juce::SpinLock::ScopedLockType lock (p.audioLock);
        p.fullMix.makeCopyOf (tone);
        for (auto& s : p.stems)
        {
            s.audio.makeCopyOf (tone);
            s.rendered.makeCopyOf (tone);
            s.hasAudio = true;
        }
        p.songLength = kSongSamples;
    }
    p.hasTrack = true;
    p.stemsReady = true;
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

/** Paints `c` whole into a fresh software image once per iteration; reports milliseconds per paint. */
void paintEach (benchmark::State& state, juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, true); // the first paint fills whatever caches there are
    }
    // The worst paint in processor time as well as in wall time: on a busy machine the wall time
    // of one paint also holds the time other programs had the processor.
    double worstMs = 0.0, worstCpuMs = 0.0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto startCpu = threadCpuMs();
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        worstCpuMs = std::max (worstCpuMs, threadCpuMs() - startCpu);
        worstMs = std::max (worstMs, juce::Time::getMillisecondCounterHiRes() - start);
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_cpu_ms"] = worstCpuMs;
}

/** A busy bass line over the whole song: a note every eighth at 120 BPM, wandering over two octaves. */
void installBassNotes (ZarvelAudioProcessor& p)
{
    static constexpr double eighth = 0.25;
    juce::MidiMessageSequence seq;
    const double songSeconds = (double) kSongSamples / 48000.0;
    for (int i = 0; (double) i * eighth < songSeconds; ++i)
    {
        const int note = 40 + (i * 7) % 24;
        seq.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 96), (double) i * eighth);
        seq.addEvent (juce::MidiMessage::noteOff (1, note), (double) i * eighth + eighth * 0.8);
    }
    seq.updateMatchedPairs();
    zvl::SharedNotes::Prepared prepared (std::move (seq));
    {
        const zvl::SharedAudio::Hold hold (p.sharedAudio);
        p.stemNotes.swapLocked (kBassStem, prepared);
    }
    p.hasNotes[(size_t) kBassStem] = true;
}

/** What a playing song costs the piano roll each tick of its clock: the playhead moves on and
    the roll repaints what that move asks for. */
void BM_PaintPianoRollWhilePlaying (benchmark::State& state)
{
    ZarvelAudioProcessor processor;
    installTrack (processor);
    installBassNotes (processor);
    zvl::PianoRoll roll (processor, kBassStem);
    roll.setSize (kRollWidth, kRollHeight);
    juce::Image image (juce::Image::RGB, kRollWidth, kRollHeight, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        roll.paintEntireComponent (g, true);
    }
    static constexpr juce::int64 tickSamples = 48000 / 30;
    juce::int64 position = 0;
    double worstCpuMs = 0.0;
    for (auto _ : state)
    {
        position = (position + tickSamples) % kSongSamples;
        processor.playPosition = position;
        const auto startCpu = threadCpuMs();
        juce::Graphics g (image);
        g.reduceClipRegion (roll.playheadDamage());
        roll.paintEntireComponent (g, true);
        worstCpuMs = std::max (worstCpuMs, threadCpuMs() - startCpu);
    }
    state.counters["worst_cpu_ms"] = worstCpuMs;
}
BENCHMARK (BM_PaintPianoRollWhilePlaying)->Unit (benchmark::kMillisecond)->MinTime (2.0);

/** A whole paint of the roll when its still picture has to be drawn afresh, as after an edit,
    a zoom or a resize: here the width changes by a pixel every time. */
void BM_PaintPianoRollAfresh (benchmark::State& state)
{
    ZarvelAudioProcessor processor;
    installTrack (processor);
    installBassNotes (processor);
    zvl::PianoRoll roll (processor, kBassStem);
    juce::Image image (juce::Image::RGB, kRollWidth, kRollHeight, true, juce::SoftwareImageType());
    bool narrower = false;
    double worstCpuMs = 0.0;
    for (auto _ : state)
    {
        narrower = ! narrower;
        roll.setSize (kRollWidth - (narrower ? 1 : 0), kRollHeight);
        const auto startCpu = threadCpuMs();
        juce::Graphics g (image);
        roll.paintEntireComponent (g, true);
        worstCpuMs = std::max (worstCpuMs, threadCpuMs() - startCpu);
    }
    state.counters["worst_cpu_ms"] = worstCpuMs;
}
BENCHMARK (BM_PaintPianoRollAfresh)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_PaintEqEditor (benchmark::State& state)
{
    ZarvelAudioProcessor processor;
    installTrack (processor);
    processor.stems[(size_t) kBassStem].fxOn[(size_t) zvl::fxEq] = true;
    zvl::EqEditor editor (processor, kBassStem);
    editor.setSize (kEqWidth, kEqHeight);
    paintEach (state, editor);
}
BENCHMARK (BM_PaintEqEditor)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_PaintBuildPage (benchmark::State& state)
{
    ZarvelAudioProcessor processor;
    zvl::BuildPage page (processor);
    page.setBounds (0, 0, kWidth, kHeight);
    paintEach (state, page);
}
BENCHMARK (BM_PaintBuildPage)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_PaintOutputPage (benchmark::State& state)
{
    ZarvelAudioProcessor processor;
    installTrack (processor);
    zvl::OutputPage page (processor);
    page.setBounds (0, 0, kWidth, kHeight);
    page.tick();
    paintEach (state, page);
}
BENCHMARK (BM_PaintOutputPage)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_PaintEditorOnOutput (benchmark::State& state)
{
    ZarvelAudioProcessor processor;
    installTrack (processor);
    ZarvelAudioProcessorEditor editor (processor);
    editor.setSize (kWidth, kHeight);
    editor.showView (ZarvelAudioProcessorEditor::Output);
    paintEach (state, editor);
}
BENCHMARK (BM_PaintEditorOnOutput)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_PaintEditorOnBuild (benchmark::State& state)
{
    ZarvelAudioProcessor processor;
    ZarvelAudioProcessorEditor editor (processor);
    editor.setSize (kWidth, kHeight);
    editor.showView (ZarvelAudioProcessorEditor::Build);
    paintEach (state, editor);
}
BENCHMARK (BM_PaintEditorOnBuild)->Unit (benchmark::kMillisecond)->MinTime (2.0);
} // namespace
