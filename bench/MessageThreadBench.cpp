// The message thread's work on a three-minute song: each thing a user does on the Output page,
// timed as the longest stretch of the thread's CPU time between returns to its event loop (the
// action's own handler, then every message it sets off, the editor's ticks among them, until all
// it started has finished). The editor, and the EQ editor and piano roll that open in windows of
// their own, are painted into images as the windows' peers would paint them.
//
// Each counter is the longest stretch as a share of the 50 ms the thread may stay away.

#include "BenchSupport.h"

#include <app/PluginProcessor.h>
#include <ui/PluginEditor.h>
#include <ui/output/EqEditor.h>
#include <ui/output/OutputPage.h>
#include <ui/output/PianoRoll.h>
#include <ui/output/StemStrip.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int songSeconds = 180;
constexpr int width = 1280, height = 800;
constexpr int bassStem = 1;
// The sizes the EQ and piano-roll windows open at.
constexpr int eqWidth = 580, eqHeight = 380, rollWidth = 780, rollHeight = 380;
constexpr double budgetMs = 50.0;
// Turns of the loop with nothing to do, after the action's work has finished, before the
// measurement of an action ends: the ticks that follow an action belong to it.
constexpr int quietTurns = 200;
constexpr double actionLimitMs = 120000.0;

double cpuMs()
{
    return vesk::bench::threadCpuSeconds() * 1000.0;
}

double timed (const std::function<void()>& work)
{
    const double start = cpuMs();
    work();
    return cpuMs() - start;
}

/** Runs `action`, then the event loop until `finished` holds and the loop has gone quiet; returns
    the longest stretch of CPU time, the action's own included. */
double longestStretch (const std::function<void()>& action, const std::function<bool()>& finished = [] { return true; })
{
    double longest = timed (action);
    int quiet = 0;
    const double deadline = juce::Time::getMillisecondCounterHiRes() + actionLimitMs;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        bool dispatched = false;
        longest = std::max (longest, timed ([&] { dispatched = juce::dispatchNextMessageOnSystemQueue (true); }));
        if (dispatched)
            continue;
        quiet = finished() ? quiet + 1 : 0;
        if (quiet >= quietTurns)
            break;
        juce::Thread::sleep (1);
    }
    return longest;
}

/** Paints `c` whole into a fresh image, as a window's peer paints it after it appears or resizes. */
double paintWhole (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    return timed ([&]
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
    });
}

/** The bass stem's EQ editor or piano roll as its window opens it: built, its clock started, sized
    and painted. */
template <typename Content>
std::unique_ptr<Content> opened (ZarvelAudioProcessor& p, int contentWidth, int contentHeight)
{
    auto content = std::make_unique<Content> (p, bassStem);
    content->startClock();
    content->setSize (contentWidth, contentHeight);
    paintWhole (*content);
    return content;
}

template <typename Found>
Found* findChild (juce::Component& root, const std::function<bool (Found&)>& wanted)
{
    for (auto* child : root.getChildren())
    {
        if (auto* found = dynamic_cast<Found*> (child); found != nullptr && wanted (*found))
            return found;
        if (auto* deeper = findChild<Found> (*child, wanted))
            return deeper;
    }
    return nullptr;
}

template <typename Found>
Found* withTooltip (juce::Component& root, const juce::String& start)
{
    return findChild<Found> (root, [&] (Found& c) { return c.getTooltip().startsWith (start); });
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, dragged };
}

bool noStemRendering (ZarvelAudioProcessor& p)
{
    for (int s = 0; s < zvl::numStems; ++s)
        if (p.isStemRendering (s))
            return false;
    return true;
}

/** The descriptions of the known plug-ins whose identifier names `name`. */
juce::PluginDescription knownNamed (ZarvelAudioProcessor& p, const juce::String& name)
{
    for (const auto& d : p.knownPlugins.getTypes())
        if (d.fileOrIdentifier.endsWith ("/" + name))
            return d;
    return {};
}

void messageThreadOnALongSong (benchmark::State& state)
{
    for (auto _ : state)
    {
        ZarvelAudioProcessor p;
        p.prepareToPlay (benchRate, 512);
        std::array<juce::AudioBuffer<float>, zvl::numStems> separated;
        for (size_t s = 0; s < separated.size(); ++s)
            separated[s] = vesk::bench::repeatedNoise (songSeconds, benchRate, (int) s + 1, 0.2f);
        vesk::bench::installSongAsJobDoes (p, vesk::bench::repeatedNoise (songSeconds, benchRate, 99, 0.2f),
                                           std::move (separated));
        p.ensureStemSeq (bassStem);

        auto& counters = state.counters;
        const auto report = [&counters] (const char* name, double ms) { counters[name] = ms / budgetMs; };

        auto editor = std::make_unique<ZarvelAudioProcessorEditor> (p);
        editor->setSize (width, height);
        editor->showView (ZarvelAudioProcessorEditor::Output);
        report ("first_paint", paintWhole (*editor));
        editor->setSize (width - 100, height - 60);
        report ("paint_after_resize", paintWhole (*editor));
        editor->setSize (width, height);
        paintWhole (*editor);

        auto* strip = findChild<zvl::StemStrip> (*editor, [] (zvl::StemStrip& s) { return s.getStem() == bassStem; });
        auto* page = findChild<zvl::OutputPage> (*editor, [] (zvl::OutputPage&) { return true; });
        if (strip == nullptr || page == nullptr)
        {
            state.SkipWithError ("the Output page or its bass strip is missing");
            return;
        }
        const auto allDone = [&p] { return noStemRendering (p); };

        report ("idle_ticks", longestStretch ([] {}, allDone));

        report ("build_page_switch", longestStretch ([&] { editor->showView (ZarvelAudioProcessorEditor::Build); }));
        report ("build_page_first_paint", paintWhole (*editor));
        report ("output_page_switch", longestStretch ([&] { editor->showView (ZarvelAudioProcessorEditor::Output); }));
        report ("output_page_paint", paintWhole (*editor));

        // The EQ editor, built and painted as its window builds and paints it: opened, a band
        // dragged and released, then switched off and on.
        std::unique_ptr<zvl::EqEditor> eq;
        report ("eq_open", longestStretch ([&] { eq = opened<zvl::EqEditor> (p, eqWidth, eqHeight); }));
        auto& eqOn = eq->eqOn();
        report ("eq_toggle_on", longestStretch ([&] { eqOn.triggerClick(); }, allDone));
        const auto band = zvl::eqeditor::bandsOf (p.stems[bassStem])[1];
        const auto from = eq->plot().handle (band);
        const auto to = from.translated (40.0f, -30.0f);
        // Each event of the drag is a turn of the loop of its own, followed by the paint it asks for.
        double drag = longestStretch ([&]
        {
            eq->mouseDown (mouseAt (*eq, from, from, false));
            paintWhole (*eq);
        });
        for (int step = 1; step <= 10; ++step)
            drag = std::max (drag, longestStretch ([&]
            {
                eq->mouseDrag (mouseAt (*eq, from + (to - from) * (float) step / 10.0f, from, true));
                paintWhole (*eq);
            }));
        drag = std::max (drag, longestStretch ([&]
        {
            eq->mouseUp (mouseAt (*eq, to, from, true));
            paintWhole (*eq);
        }, allDone));
        report ("eq_band_drag", drag);
        report ("eq_toggle_off", longestStretch ([&] { eqOn.triggerClick(); }, allDone));
        eq.reset();

        // Pitch one step up by the knob, half-time on.
        auto* pitch = withTooltip<juce::Slider> (*strip, "Pitch:");
        auto* halfTime = withTooltip<juce::TextButton> (*strip, "Half-Time");
        if (pitch == nullptr || halfTime == nullptr)
        {
            state.SkipWithError ("the strip's pitch knob or half-time button is missing");
            return;
        }
        report ("pitch_step", longestStretch ([&] { pitch->setValue (pitch->getValue() + 1.0, juce::sendNotificationSync); }, allDone));
        report ("half_time", longestStretch ([&] { halfTime->triggerClick(); }, allDone));

        // The piano roll on the transcribed bass, built and painted as its window does it.
        std::unique_ptr<zvl::PianoRoll> roll;
        report ("piano_roll_open", longestStretch ([&] { roll = opened<zvl::PianoRoll> (p, rollWidth, rollHeight); }));
        report ("piano_roll_close", longestStretch ([&] { roll.reset(); }));

        // What the INST menu's scan and load items call. The scan's closing message box is a
        // window of the framework's own; it is left out.
        p.hosting.showMessage = [] (const juce::String&, const juce::String&) {};
        report ("instrument_scan", longestStretch ([&] { p.scanForInstruments ({}); }, [&p] { return ! p.scanRunning.load(); }));
        const auto piano = knownNamed (p, "Piano");
        if (piano.name.isEmpty())
        {
            state.SkipWithError ("the scan did not find mda-lv2's Piano");
            return;
        }
        report ("instrument_load", longestStretch ([&] { p.loadStemInstrument (bassStem, piano); }, allDone));

        // The drag-out chips, the full mix's and the bass stem's WAV, dragged once they are ready.
        auto* mixChip = findChild<zvl::DragChip> (*page, [] (zvl::DragChip& c) { return c.label == "FULL WAV"; });
        auto* wavChip = findChild<zvl::DragChip> (*strip, [] (zvl::DragChip& c) { return c.label == "WAV"; });
        if (mixChip == nullptr || wavChip == nullptr)
        {
            state.SkipWithError ("a drag-out chip is missing");
            return;
        }
        report ("mix_render_ticks", longestStretch ([] {}, [&] { return allDone() && ! mixChip->isPreparing(); }));
        report ("mix_chip_drag", longestStretch ([&] { mixChip->provider(); }, allDone));
        report ("stem_chip_drag", longestStretch ([&] { wavChip->provider(); }, [&] { return ! wavChip->isPreparing(); }));

        editor.reset();
    }
}
} // namespace

BENCHMARK (messageThreadOnALongSong)->Name ("MessageThreadOnALongSong")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
