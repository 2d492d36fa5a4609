#pragma once

// The road's Output page stages, driven in the real window like a user: play, seek, solo and
// mute, transpose, half time, an insert effect and its knob, an EQ band, a note added in the piano
// roll; then Debian's mda-lv2 piano hosted on a stem and heard through the JACK server the
// application plays into. Every place clicked is computed from the pure layout functions the
// components draw from; every check reads the screen or the recorded output from outside.
//
// When `outputPageSteps` starts, the application shows the Output page of a freshly composed song
// (the stand-in's), nothing plays, no stem is soloed, muted or edited, no window but the editor is
// open and no instrument has been scanned for. The driven run needs `DriveOptions::jack` and the
// driver's --loop-report.
// When they end, playback is stopped, `mutedStem` is muted, `transposedStem` is transposed,
// `halfTimeStem` plays at half time, `effectStem` has its Filter on with a moved amount and its EQ
// on with a boosted band, `editedStem` has `addedNote`, `hostedStem` hosts the mda Piano in
// Replace mode, and the editor is the only window again.
#include "FreezeBound.h"
#include "TestSupport.h"
#include "ui/AppDriving.h"
#include "ui/Snapshots.h"
#include "ui/road/RoadPlan.h"

#include <engine/PluginScanner.h>
#include <engine/StemFx.h>
#include <engine/StemState.h>
#include <ui/Palette.h>
#include <ui/output/EqEditorModel.h>
#include <ui/output/InstrumentMenu.h>
#include <ui/output/OutputPageLayout.h>
#include <ui/output/PianoRollModel.h>
#include <ui/output/StemStripLayout.h>

#include <gtest/gtest.h>

#include <iostream>
#include <tuple>
#include <vector>

namespace vesk::road
{
/** Soloed for a moment, then given an effect and an EQ boost. */
inline constexpr int effectStem = 0;
/** Muted, and left muted. */
inline constexpr int mutedStem = 5;

/** A row free of the stand-in's Bass notes (41 and 44), on the song's third beat. */
inline constexpr AddedNote addedNote { 47, 2.0 };

/** What the Output page stages need to know of the composed song. */
struct OutputSong
{
    double bpm = 145.0;
    double seconds = 2.0;
    /** The notes the service delivered for `editedStem`: they fix the piano roll's rows. */
    std::vector<zvl::pianoroll::Note> editedStemNotes { { 0.0, 0.5, 41, 100.0f / 127.0f }, { 0.5, 1.0, 44, 90.0f / 127.0f } };
};

namespace output
{
using vesk::test::at;
using vesk::test::step;

/** The instrument the road hosts. */
inline const juce::String hostedInstrument = "MDA Piano";
/** The insert effect switched on: one that keeps the stem's length (a reverb or delay tail would
    lengthen the song, which the export stage measures). */
inline constexpr int insertEffect = zvl::fxFilter;
/** The EQ band boosted (the lower peak, 400 Hz by default) and by how much. */
inline constexpr int boostedBand = 1;
inline constexpr float boostDb = 9.0f;
/** Pixels a knob drag moves the mouse up: the framework turns a rotary knob over its whole range
    in 250 pixels, so this turns the pitch knob by about six semitones. */
inline constexpr int knobDragPixels = 60;
/** Seconds of JACK output recorded. The song is two seconds long and loops. */
inline constexpr int recordSeconds = 3;
/** Seconds of each part of the recording whose level is compared. */
inline constexpr double envelopeWindow = 0.25;

/** Where things are in the 1280 x 800 editor: the pages start under the 72 high top bar. */
struct Places
{
    static constexpr int barHeight = 72, editorWidth = 1280, editorHeight = 800;
    zvl::outputpage::PageLayout page = zvl::outputpage::layoutPage ({ 0, 0, editorWidth, editorHeight - barHeight }, zvl::numStems);
    zvl::StripLayout controls = zvl::layoutStemStrip (page.strips[0].getWidth(), page.strips[0].getHeight());

    juce::Rectangle<int> onPage (juce::Rectangle<int> r) const { return r.translated (0, barHeight); }
    juce::Rectangle<int> inStrip (int stem, juce::Rectangle<int> r) const
    {
        return r + page.strips[(size_t) stem].getPosition() + juce::Point<int> (0, barHeight);
    }
    juce::Point<int> centre (int stem, juce::Rectangle<int> r) const { return inStrip (stem, r).getCentre(); }
    juce::Rectangle<int> timeline() const { return onPage (page.timelineBar); }
    /** A stem's accent bar, at full strength once its stem has arrived. */
    juce::Point<int> accentBar (int stem) const
    {
        const auto strip = onPage (page.strips[(size_t) stem]);
        return { strip.getX() + 2, strip.getCentreY() };
    }
    /** Where the seek lands: three quarters into the song. */
    juce::Point<int> seekPoint() const
    {
        const auto bar = timeline();
        return { bar.getX() + bar.getWidth() * 3 / 4, bar.getCentreY() };
    }
};

/** The top bar's empty middle, which no menu of the page covers. */
inline constexpr juce::Point<int> quietPoint { 400, 20 };

/** The stem windows, whose size the strip fixes, seen from their own top-left corner. */
inline constexpr int rollWidth = 780, rollHeight = 380, eqWidth = 580, eqHeight = 380;
/** The call-out box puts its content this far inside its window (the framework's border). */
inline constexpr int callOutBorder = 20;

inline juce::String windowTitle (int stem, const juce::String& what)
{
    return "^VESK  -  " + juce::String (zvl::stemNames[(size_t) stem]) + " " + what + "$";
}
/** The call-out box has no title; its size tells it from other untitled windows. */
inline const juce::String untitled = "^$";
/** The framework's menu windows. */
inline const juce::String menuTitle = "^menu$";
inline juce::var callOutSize()
{
    return juce::Array<juce::var> { zvl::fxPanelWidth + 2 * callOutBorder, zvl::fxPanelHeight + 2 * callOutBorder };
}

inline zvl::pianoroll::Geometry rollGeometry (const OutputSong& song)
{
    zvl::pianoroll::Geometry g;
    g.w = rollWidth;
    g.h = rollHeight;
    std::tie (g.lowNote, g.highNote) = zvl::pianoroll::pitchRange (song.editedStemNotes, false);
    g.totalSeconds = zvl::pianoroll::totalSecondsFor (song.editedStemNotes, song.seconds);
    return g;
}

/** The added note's rectangle in the piano roll window. */
inline juce::Rectangle<float> addedNoteBounds (const OutputSong& song)
{
    const auto bpm = zvl::pianoroll::gridTempo (song.bpm);
    const auto start = addedNote.startBeat * zvl::pianoroll::beatSeconds (bpm);
    return rollGeometry (song).noteBounds ({ start, start + zvl::pianoroll::beatSeconds (bpm), addedNote.pitch, 0.8f });
}

/** Where a double-click adds the note: on its row, at its start (the roll snaps the time at the
    mouse to the nearest sixteenth and starts the note there). */
inline juce::Point<float> addedNoteClick (const OutputSong& song)
{
    const auto bounds = addedNoteBounds (song);
    return { bounds.getX() + 1.0f, bounds.getCentreY() };
}

inline zvl::eqeditor::Plot eqPlot() { return { eqWidth, eqHeight }; }
inline juce::Point<float> boostedHandle (bool boosted)
{
    zvl::eqeditor::Band band { zvl::eqDefaultFreq (boostedBand), boosted ? boostDb : 0.0f };
    return eqPlot().handle (band);
}
/** Pixels of the timeline that change between two shots of a moving playhead: its line and the
    progress fill behind it. */
inline constexpr int playheadChange = 20;
/** The stopped playhead (70 % gold over the timeline) lies this far from gold; the progress fill
    and the track lie much further. */
inline constexpr int stoppedPlayheadTolerance = 140;
/** The face of a switched-on effect pill and of the EQ ON toggle. */
inline constexpr juce::uint32 pillOn = 0xFF10BD82, eqOnFace = 0xFF11BF83;

/** "EQ ON", at the editor's right-hand top. */
inline juce::Point<int> eqOnButton() { return { eqWidth - 176 + 39, 10 + 12 }; }

inline juce::Rectangle<int> fxRowInCallOut (juce::Rectangle<int> r) { return r + juce::Point<int> (callOutBorder, callOutBorder); }
inline zvl::FxPanelRow fxRow (int effect) { return zvl::layoutFxPanel (zvl::fxPanelWidth, zvl::fxPanelHeight, true)[(size_t) effect]; }

/** The keys that pick the item called `name` from `menu` with the keyboard: Down to it (the first
    Down highlights a menu's first item; a sub-menu opened with Right has its first highlighted
    already), Right into each sub-menu on the way, Return on the item. Empty when there is none. */
inline juce::StringArray menuKeysTo (const juce::PopupMenu& menu, const juce::String& name, bool topLevel = true)
{
    int selectable = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        const bool opens = item.isEnabled && item.subMenu != nullptr && item.subMenu->getNumItems() > 0;
        const bool triggers = item.isEnabled && item.itemID != 0 && ! item.isSectionHeader;
        if (! opens && ! triggers)
            continue;

        juce::StringArray keys;
        for (int i = 0; i < selectable + (topLevel ? 1 : 0); ++i)
            keys.add ("Down");
        if (triggers && item.text == name)
        {
            keys.add ("Return");
            return keys;
        }
        if (opens)
        {
            if (const auto inner = menuKeysTo (*item.subMenu, name, false); ! inner.isEmpty())
            {
                keys.add ("Right");
                keys.addArray (inner);
                return keys;
            }
        }
        ++selectable;
    }
    return {};
}

/** The INST menu as it shows once a scan has found what this machine has installed: the
    application's own scan and menu, run here. */
inline juce::StringArray keysToLoadTheInstrument()
{
    const auto scan = zvl::scanPlugins ({}, {}, nullptr);
    return menuKeysTo (zvl::instmenu::build ({}, scan.found), hostedInstrument);
}

inline juce::var colour (juce::uint32 argb)
{
    const juce::Colour c (argb);
    return juce::Array<juce::var> { (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() };
}

/** The colour a stem's accent bar shows at full strength over the card. */
inline juce::uint32 accentBarColour (int stem)
{
    return juce::Colour (zvl::palette::cardBody).interpolatedWith (zvl::pianoroll::stemColour (stem), 0.9f).getARGB();
}

/** The x of the playhead on the timeline in a shot: the most golden pixel of the strip's middle row. */
inline int playheadX (const vesk::test::Capture& capture, const juce::Image& image, juce::Rectangle<int> bar)
{
    int best = 1 << 30, sum = 0, count = 0;
    for (int x = bar.getX() - 4; x <= bar.getRight() + 4; ++x)
    {
        const int d = vesk::test::colourDistance (capture.at (image, x, bar.getCentreY()), zvl::palette::gold);
        if (d < best - 8)
        {
            best = d;
            sum = count = 0;
        }
        if (d <= best + 8)
        {
            sum += x;
            ++count;
        }
    }
    return count > 0 ? sum / count : -1;
}

inline int countNear (const vesk::test::Capture& capture, const juce::Image& image, juce::Rectangle<int> area, juce::uint32 colour,
                      int tolerance)
{
    return vesk::test::countNear (image, area + capture.editor, colour, tolerance);
}

/** Pixels that differ between two shots inside `area` (screen coordinates). */
inline int changedPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += vesk::test::colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y).getARGB()) > 30 ? 1 : 0;
    return n;
}

/** The top-left corner of a window a "findwindow" step recorded. */
inline juce::Point<int> windowOrigin (const vesk::test::Capture& capture, const juce::String& name)
{
    const auto geometry = juce::JSON::parse (capture.dir.getChildFile (name + ".json"));
    return { (int) geometry["x"], (int) geometry["y"] };
}

/** One statistic of `sox FILE -n [trim START LENGTH] stat` (for example "Maximum amplitude"), or -1. */
inline double soxStat (const juce::File& wav, const juce::String& name, double start = 0.0, double length = 0.0)
{
    juce::StringArray command { "sox", wav.getFullPathName(), "-n" };
    if (length > 0.0)
        command.addArray ({ "trim", juce::String (start), juce::String (length) });
    command.add ("stat");
    juce::ChildProcess sox;
    if (! sox.start (command, juce::ChildProcess::wantStdErr))
        return -1.0;
    juce::StringArray lines;
    lines.addLines (sox.readAllProcessOutput());
    for (auto& line : lines)
        if (line.startsWith (name + ":") || line.startsWith (name + " "))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
    return -1.0;
}
} // namespace output

/** The driver steps of the Output page stages. Shots are named "road-out-*". */
inline juce::Array<juce::var> outputPageSteps (const OutputSong& song)
{
    using namespace output;
    const Places p;
    const auto& c = p.controls;
    const auto pt = [] (juce::Point<int> q) { return at (q); };
    const auto ptf = [] (juce::Point<float> q) { return at (q.roundToInt()); };
    const auto shot = [] (const char* name) { return step ({ { "do", "shot" }, { "name", juce::String ("road-out-") + name } }); };
    // A shot taken once the screen shows what the last action should have made of it: a busy
    // machine may take a while to repaint.
    const auto shotOnceShown = [] (const char* name, juce::Point<int> q, juce::uint32 argb, int tolerance, const juce::String& window = {})
    {
        auto s = step ({ { "do", "waitcolour" }, { "at", at (q) }, { "colour", colour (argb) }, { "tolerance", tolerance },
                         { "name", juce::String ("road-out-") + name } });
        if (window.isNotEmpty())
            s.getDynamicObject()->setProperty ("window", window);
        return s;
    };
    const auto click = [&] (juce::Point<int> q) { return step ({ { "do", "click" }, { "at", pt (q) } }); };
    // A step whose place is taken from the effects panel's call-out box.
    const auto inCallOut = [] (juce::var s)
    {
        s.getDynamicObject()->setProperty ("window", untitled);
        s.getDynamicObject()->setProperty ("windowsize", callOutSize());
        return s;
    };
    const auto clickInCallOut = [&] (juce::Point<int> q)
    { return step ({ { "do", "click" }, { "window", untitled }, { "windowsize", callOutSize() }, { "at", pt (q) } }); };
    const auto clickIn = [&] (const juce::String& window, juce::Point<int> q)
    { return step ({ { "do", "click" }, { "window", window }, { "at", pt (q) } }); };
    // The pointer leaves the menu's way: a menu that opens under it highlights the item there.
    const auto waitForMenu = [] { return step ({ { "do", "findwindow" }, { "window", menuTitle }, { "name", "road-out-menu" } }); };
    const auto pointerAside = [] { return step ({ { "do", "hover" }, { "at", at (quietPoint) } }); };
    const auto key = [] (const juce::String& k, double settle = 0.3) { return step ({ { "do", "key" }, { "key", k }, { "settle", settle } }); };
    const auto size = [] (juce::Rectangle<int> r) { return juce::Array<juce::var> { r.getWidth(), r.getHeight() }; };
    // A shot kept once `area` has changed from the earlier shot `from`, as the checks below need.
    const auto shotOnceChanged = [&size] (const char* name, const char* from, juce::Rectangle<int> area, int pixels)
    {
        return step ({ { "do", "waitchange" }, { "from", juce::String ("road-out-") + from }, { "at", at (area.getPosition()) }, { "size", size (area) },
                       { "pixels", pixels }, { "name", juce::String ("road-out-") + name } });
    };
    // A shot kept once at least `count` pixels of `area` are near `argb`, as the checks below count them.
    const auto shotOnceCounted = [&size] (const char* name, juce::Rectangle<int> area, juce::uint32 argb, int tolerance, int count)
    {
        return step ({ { "do", "waitcount" }, { "at", at (area.getPosition()) }, { "size", size (area) }, { "colour", colour (argb) },
                       { "tolerance", tolerance }, { "count", count }, { "name", juce::String ("road-out-") + name } });
    };
    const auto drag = [&] (juce::Point<int> from, juce::Point<int> to)
    { return step ({ { "do", "drag" }, { "at", pt (from) }, { "to", pt (to) } }); };
    const auto dragIn = [&] (const juce::String& window, juce::Point<int> from, juce::Point<int> to)
    { return step ({ { "do", "drag" }, { "window", window }, { "at", pt (from) }, { "to", pt (to) } }); };
    const auto dragInCallOut = [&] (juce::Point<int> from, juce::Point<int> to)
    {
        return step ({ { "do", "drag" }, { "window", untitled }, { "windowsize", callOutSize() }, { "at", pt (from) }, { "to", pt (to) } });
    };

    const auto roll = windowTitle (editedStem, "Piano Roll");
    const auto eq = windowTitle (effectStem, "EQ");
    const auto pitchKnob = p.centre (transposedStem, c.pitch);
    const auto fxKnob = fxRow (insertEffect).knob.getCentre() + juce::Point<int> (callOutBorder, callOutBorder);
    const auto note = addedNoteClick (song);
    const auto meter = p.inStrip (hostedStem, c.meter);
    const auto pillFace = fxRowInCallOut (fxRow (insertEffect).pill).getCentre().withX (fxRowInCallOut (fxRow (insertEffect).pill).getX() + 10);

    juce::Array<juce::var> steps;
    auto add = [&steps] (std::initializer_list<juce::var> some) { steps.addArray (some); };
    // The application reports its message thread's longest stretch away from its event loop
    // since its last report: one report before the stages starts the count, one after each stage
    // says how that stage did.
    const auto measured = [&steps] (const char* stage)
    { steps.add (step ({ { "do", "loopreport" }, { "name", juce::String ("loop-output-") + stage } })); };

    // Every stem has arrived: the strips' accent bars are at full strength.
    for (int stem = 0; stem < zvl::numStems; ++stem)
        add ({ step ({ { "do", "waitcolour" }, { "at", pt (p.accentBar (stem)) }, { "colour", colour (accentBarColour (stem)) },
                       { "tolerance", 40 }, { "name", "road-out-ready" } }) });

    measured ("start");

    // Play: the playhead moves. Stop, then seek.
    const auto playhead = p.timeline().expanded (4, 0);
    add ({ click (p.onPage (p.page.playButton).getCentre()), shot ("play-1"), shotOnceChanged ("play-2", "play-1", playhead, playheadChange),
           shotOnceChanged ("play-3", "play-2", playhead, playheadChange),
           click (p.onPage (p.page.playButton).getCentre()), click (p.seekPoint()),
           shotOnceShown ("seek", p.seekPoint(), zvl::palette::gold, stoppedPlayheadTolerance) });
    measured ("play");

    // Solo one stem and mute another; the solo is taken off again once seen.
    add ({ click (p.centre (effectStem, c.solo)), click (p.centre (mutedStem, c.mute)),
           shotOnceShown ("solo-mute", p.centre (mutedStem, c.mute) + juce::Point<int> (0, 8), zvl::palette::red, 60),
           click (p.centre (effectStem, c.solo)) });
    measured ("solo-mute");

    // The piano roll of the edited stem, before anything can lengthen the song (its time axis
    // is the song's length): a note added by double-clicking the empty grid.
    add ({ click (p.centre (editedStem, c.pianoRoll)), step ({ { "do", "findwindow" }, { "window", roll }, { "name", "road-out-roll" } }),
           shot ("roll"), step ({ { "do", "doubleclick" }, { "window", roll }, { "at", ptf (note) } }),
           shotOnceShown ("roll-note", addedNoteBounds (song).getCentre().roundToInt(), zvl::palette::gold, 90, roll),
           step ({ { "do", "closewindow" }, { "window", roll } }) });
    measured ("piano-roll");

    // Transpose and half time.
    // Switched on, the button takes the theme's green-to-gold primary face, greenest at its upper left.
    const auto halfTimeFace = p.inStrip (halfTimeStem, c.halfTime).getCentre() + juce::Point<int> (-8, -6);
    add ({ drag (pitchKnob, pitchKnob - juce::Point<int> (0, knobDragPixels)),
           shotOnceCounted ("transposed", p.inStrip (transposedStem, c.pitchCaption), zvl::palette::gold, 90, 9),
           click (p.centre (halfTimeStem, c.halfTime)), shotOnceShown ("half-time", halfTimeFace, zvl::palette::accent, 150) });
    measured ("transpose-half-time");

    // An effect switched on and its amount turned, in the effects panel's call-out.
    add ({ click (p.centre (effectStem, c.fx)),
           step ({ { "do", "findwindow" }, { "window", untitled }, { "windowsize", callOutSize() }, { "name", "road-out-fx" } }),
           clickInCallOut (fxRowInCallOut (fxRow (insertEffect).pill).getCentre()),
           step ({ { "do", "waitcolour" }, { "window", untitled }, { "windowsize", callOutSize() }, { "at", pt (pillFace) },
                   { "colour", colour (pillOn) }, { "tolerance", 80 }, { "name", "road-out-fx-on" } }),
           dragInCallOut (fxKnob, fxKnob - juce::Point<int> (0, 40)),
           inCallOut (shotOnceChanged ("fx-knob", "fx-on", fxRowInCallOut (fxRow (insertEffect).knob), 21)) });
    measured ("effect");

    // The EQ editor from the panel's EQ row: EQ on, one band boosted.
    add ({ clickInCallOut (fxRowInCallOut (fxRow (zvl::fxEq).edit).getCentre()),
           // Should the panel still be up, Escape closes it, so that it cannot swallow the next click.
           step ({ { "do", "findwindow" }, { "window", eq }, { "name", "road-out-eq" } }), key ("Escape"),
           clickIn (eq, eqOnButton()), shotOnceShown ("eq-on", eqOnButton() - juce::Point<int> (30, 0), eqOnFace, 60, eq),
           dragIn (eq, boostedHandle (false).roundToInt(), boostedHandle (true).roundToInt()),
           shotOnceShown ("eq-boost", boostedHandle (true).roundToInt(), zvl::palette::lightAccent, 60, eq),
           step ({ { "do", "closewindow" }, { "window", eq } }),
           shotOnceCounted ("edited", p.inStrip (effectStem, c.fx), zvl::palette::lightAccent, 60, 11) });
    measured ("eq");

    // Stage 4: scan for instruments from the INST menu, then load the piano from it.
    const auto inst = p.centre (hostedStem, c.inst);
    const juce::String scanned = "^Plug-in scan complete$";
    add ({ click (inst), waitForMenu(), pointerAside(), key ("Down"), key ("Return"),
           step ({ { "do", "findwindow" }, { "window", scanned }, { "name", "road-out-scanned" } }), shot ("scanned"), key ("Return"),
           step ({ { "do", "waitgone" }, { "window", scanned } }), click (inst), waitForMenu(), pointerAside() });
    measured ("instrument-scan");
    auto keys = keysToLoadTheInstrument();
    if (keys.isEmpty())
    {
        ADD_FAILURE() << "no " << hostedInstrument << " among this machine's plug-ins (Debian's mda-lv2)";
        return steps;
    }
    const auto pick = keys[keys.size() - 1];
    keys.remove (keys.size() - 1);
    for (auto& k : keys)
        add ({ key (k, 0.15) });
    add ({ shot ("menu-pick"), key (pick) });

    // The hosted stem played alone: its meter lights and the JACK output carries it. The load
    // runs on the message thread before the click that starts playback is handled, and in
    // Replace mode the stem's own audio is silent, so what lights the meter is the instrument.
    add ({ click (p.centre (hostedStem, c.play)),
           step ({ { "do", "waitcolour" }, { "at", pt ({ meter.getX() + 3, meter.getCentreY() }) }, { "colour", colour (zvl::palette::accent) },
                   { "tolerance", 60 }, { "name", "road-out-meter" } }),
           step ({ { "do", "jackrec" }, { "name", "road-out-jack" }, { "s", recordSeconds } }),
           click (p.onPage (p.page.playButton).getCentre()), shot ("stopped") });
    measured ("instrument-played");
    return steps;
}

/** The stages the application reports on, in order. */
inline const char* const measuredStages[] { "play", "solo-mute", "piano-roll", "transpose-half-time", "effect", "eq",
                                            "instrument-scan", "instrument-played" };

/** Each stage's longest stretch away from the event loop, as the application reported it, with
    what took most of that stretch, printed for whoever reads the run; the longest of them all is
    held only to the freeze bound, as the figures themselves belong to the benchmarks. */
inline void expectMessageThreadKeptUp (const vesk::test::Capture& capture)
{
    double longest = 0.0;
    juce::String where;
    for (auto* stage : measuredStages)
    {
        const auto report = juce::JSON::parse (capture.dir.getChildFile (juce::String ("loop-output-") + stage + ".json"));
        EXPECT_TRUE (report.isObject()) << "the application's report of its message thread after " << stage;
        if (! report.isObject())
            continue;
        const auto ms = (double) report["longestMs"];
        std::cout << "[ road ] message thread, " << stage << ": longest " << juce::String (ms, 1) << " ms of CPU away from its event loop, "
                  << report["doing"].toString() << " (of " << (int) report["stretches"] << " stretches)" << std::endl;
        EXPECT_GT ((int) report["stretches"], 0) << stage;
        if (ms > longest)
        {
            longest = ms;
            where = juce::String (stage) + ": " + report["doing"].toString();
        }
    }
    std::cout << "[ road ] message thread, Output page stages: longest " << juce::String (longest, 1) << " ms (" << where << ")" << std::endl;
    EXPECT_LE (longest, vesk::test::freezeMs) << "the message thread froze in " << where;
}

/** What the Output page stages left, checked from outside. */
inline void expectOutputPage (const vesk::test::Capture& capture, const OutputSong& song)
{
    using namespace output;
    using vesk::test::colourDistance;
    const Places p;
    const auto& c = p.controls;
    const auto image = [&capture] (const char* name)
    {
        auto i = capture.image (juce::String ("road-out-") + name);
        EXPECT_TRUE (i.isValid()) << name;
        return i;
    };

    {
        std::vector<int> xs;
        for (auto* name : { "play-1", "play-2", "play-3" })
            if (auto shot = image (name); shot.isValid())
                xs.push_back (playheadX (capture, shot, p.timeline()));
        ASSERT_EQ (xs.size(), 3u);
        EXPECT_TRUE (std::abs (xs[0] - xs[1]) > 3 || std::abs (xs[1] - xs[2]) > 3)
            << "the playhead moved: " << xs[0] << " " << xs[1] << " " << xs[2];
    }
    if (auto seek = image ("seek"); seek.isValid())
    {
        EXPECT_NEAR (playheadX (capture, seek, p.timeline()), p.seekPoint().x, 2) << "the playhead went where the timeline was clicked";
    }

    if (auto soloMute = image ("solo-mute"); soloMute.isValid())
    {
        const auto solo = p.centre (effectStem, c.solo), mute = p.centre (mutedStem, c.mute);
        EXPECT_LE (colourDistance (capture.at (soloMute, solo.x, solo.y + 8), zvl::palette::gold), 60) << "soloed";
        EXPECT_LE (colourDistance (capture.at (soloMute, mute.x, mute.y + 8), zvl::palette::red), 60) << "muted";
    }

    const auto rollAt = windowOrigin (capture, "road-out-roll");
    const auto noteCentre = addedNoteBounds (song).getCentre().roundToInt() + rollAt;
    auto roll = image ("roll"), rollNote = image ("roll-note");
    if (roll.isValid() && rollNote.isValid())
    {
        EXPECT_GT (colourDistance (roll.getPixelAt (noteCentre.x, noteCentre.y), zvl::palette::gold), 150) << "no note there before";
        EXPECT_LE (colourDistance (rollNote.getPixelAt (noteCentre.x, noteCentre.y), zvl::palette::gold), 90) << "the added note";
    }

    if (auto transposed = image ("transposed"); transposed.isValid())
    {
        EXPECT_GT (countNear (capture, transposed, p.inStrip (transposedStem, c.pitchCaption), zvl::palette::gold, 90), 8)
            << "the pitch readout shows the transposition";
    }
    if (auto halfTime = image ("half-time"); halfTime.isValid())
    {
        // Switched on, the button takes the accent face (drawn as the theme's green-to-gold primary look).
        const auto button = p.inStrip (halfTimeStem, c.halfTime).reduced (4);
        const auto face = countNear (capture, halfTime, button, zvl::palette::accent, 150) + countNear (capture, halfTime, button, zvl::palette::gold, 150);
        EXPECT_GT (face, button.getWidth() * button.getHeight() / 2) << "half time on";
    }

    const auto fxAt = windowOrigin (capture, "road-out-fx");
    auto fxOn = image ("fx-on"), fxKnob = image ("fx-knob");
    if (fxOn.isValid() && fxKnob.isValid())
    {
        const auto pill = fxRowInCallOut (fxRow (insertEffect).pill) + fxAt;
        // Seen once the mouse has left the pill, which would otherwise show its hover look.
        EXPECT_LE (colourDistance (fxKnob.getPixelAt (pill.getX() + 10, pill.getCentreY()), pillOn), 40) << "the effect's pill is on";
        EXPECT_GT (changedPixels (fxOn, fxKnob, fxRowInCallOut (fxRow (insertEffect).knob) + fxAt), 20) << "the knob turned";
    }

    const auto eqAt = windowOrigin (capture, "road-out-eq");
    if (auto boosted = image ("eq-boost"); boosted.isValid())
    {
        const auto now = boostedHandle (true).roundToInt() + eqAt, before = boostedHandle (false).roundToInt() + eqAt;
        EXPECT_LE (colourDistance (boosted.getPixelAt (now.x, now.y), zvl::palette::lightAccent), 60) << "the handle at its boost";
        EXPECT_GT (colourDistance (boosted.getPixelAt (before.x, before.y), zvl::palette::lightAccent), 150) << "no handle left at 0 dB";
    }
    if (auto edited = image ("edited"); edited.isValid())
    {
        EXPECT_GT (countNear (capture, edited, p.inStrip (effectStem, c.fx), zvl::palette::lightAccent, 60), 10) << "FX lit";
    }

    if (auto meterShot = image ("meter"); meterShot.isValid())
    {
        EXPECT_GT (countNear (capture, meterShot, p.inStrip (hostedStem, c.inst), zvl::palette::lightAccent, 60), 10)
            << "INST lit: an instrument is hosted";
        EXPECT_GT (countNear (capture, meterShot, p.inStrip (hostedStem, c.meter), zvl::palette::accent, 60), 20)
            << "the hosted stem's meter";
    }

    const auto wav = capture.dir.getChildFile ("road-out-jack.wav");
    ASSERT_TRUE (wav.existsAsFile()) << "the JACK recording";
    EXPECT_GT (soxStat (wav, "Maximum amplitude"), 0.01) << "the JACK output carries the hosted instrument";
    EXPECT_GT (soxStat (wav, "RMS     amplitude"), 0.001);

    // The piano plays the stem's notes and falls quiet between them, where the stem's own audio
    // (a steady tone) or a wrong plug-in (a steady test signal) would not.
    double loudest = 0.0, quietest = 1.0;
    for (double t = 0.0; t + envelopeWindow <= recordSeconds; t += envelopeWindow)
    {
        const auto rms = soxStat (wav, "RMS     amplitude", t, envelopeWindow);
        loudest = juce::jmax (loudest, rms);
        quietest = juce::jmin (quietest, rms);
    }
    EXPECT_GT (loudest, 4.0 * quietest) << "the output follows the notes: loudest " << loudest << ", quietest " << quietest;
}
} // namespace vesk::road
