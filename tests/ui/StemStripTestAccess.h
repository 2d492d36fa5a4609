#pragma once

#include <app/PluginProcessor.h>
#include <ui/output/FxPanel.h>
#include <ui/output/StemStrip.h>

#include "EditorTestAccess.h"
#include "TestSupport.h"

/** Reaches a stem strip's controls, so that tests press and turn them as a user would. */
struct StemStripTestAccess
{
    using Strip = zvl::StemStrip;

    static juce::TextButton& button (Strip& s, const juce::String& which)
    {
        if (which == "play") return s.playButton;
        if (which == "solo") return s.soloButton;
        if (which == "mute") return s.muteButton;
        if (which == "lock") return s.lockButton;
        if (which == "regen") return s.regenButton;
        if (which == "fx") return s.fxButton;
        if (which == "pianoRoll") return s.pianoRollButton;
        if (which == "inst") return s.instButton;
        if (which == "halfTime") return s.halfTimeButton;
        return s.exportButton;
    }
    static juce::Slider& knob (Strip& s, const juce::String& which)
    {
        return which == "vol" ? s.volKnob : which == "pan" ? s.panKnob : s.pitchKnob;
    }
    static zvl::DragChip& chip (Strip& s, bool midi) { return midi ? s.midiChip : s.wavChip; }
    static zvl::FxPanel* fxPanel (Strip& s)
    {
        auto* box = s.fxCallOut.getComponent();
        return box != nullptr ? &box->getPanel() : nullptr;
    }
    static juce::CallOutBox* fxCallOut (Strip& s) { return s.fxCallOut.getComponent(); }
    static bool noContent (Strip& s) { return s.noContent; }
    static float shownLevel (Strip& s) { return s.shownLevel; }
    static juce::FileChooser* chooser (Strip& s) { return s.chooser.get(); }
    /** What a replacement read from a file at the device's rate ends in, on the message thread. */
    static void installReplacement (Strip& s, juce::AudioBuffer<float>&& audio, bool audible)
    {
        s.installReplacement (std::make_shared<juce::AudioBuffer<float>> (std::move (audio)), audible,
                              s.processor.sampleRate.load());
    }
    static zvl::InstrumentMenu& instrumentMenu (Strip& s) { return s.instrumentMenu; }
};

namespace vesk::test
{
/** Renders started for a stem so far: every render takes a new render generation. */
inline unsigned int renderCount (ZarvelAudioProcessor& p, int stem)
{
    return p.renderGeneration[(size_t) stem].load();
}

/** Waits until the stem has no render running or queued. */
inline bool waitForRenders (ZarvelAudioProcessor& p, int stem, int timeoutMs = 20000)
{
    return pumpUntil ([&] { return ! p.isStemRendering (stem); }, timeoutMs);
}
} // namespace vesk::test
