#pragma once

#include <app/PluginProcessor.h>
#include <ui/output/OutputPage.h>

#include <cmath>

/** Reaches the Output page's children, so that tests press, read and drag what the user would. */
struct OutputPageTestAccess
{
    using Page = zvl::OutputPage;

    static juce::TextEditor& remixBox (Page& p) { return p.remixBox; }
    static juce::TextButton& remixButton (Page& p) { return p.remixButton; }
    static juce::OwnedArray<juce::TextButton>& presetChips (Page& p) { return p.presetChips; }
    static juce::Viewport& presetView (Page& p) { return p.presetView; }
    static juce::Rectangle<int> mixCard (Page& p) { return p.mixCard; }
    static juce::TextButton& playButton (Page& p) { return p.playButton; }
    static juce::TextButton& muteButton (Page& p) { return p.muteButton; }
    static juce::Slider& masterSlider (Page& p) { return p.masterSlider; }
    static zvl::DragChip& mixChip (Page& p) { return p.mixChip; }
    static juce::Rectangle<int> timelineBar (Page& p) { return p.timelineBar; }
    static juce::Rectangle<int> remixCard (Page& p) { return p.remixCard; }
    static const zvl::outputpage::SeparationCard& separation (Page& p) { return p.separation; }
    static juce::FileChooser* chooser (Page& p) { return p.chooser.get(); }
};

namespace vesk::test
{
/** Installs a stereo tone `samples` long as the instrumental, as the worker does, and marks the track there. */
inline void installTone (ZarvelAudioProcessor& p, int samples)
{
    juce::AudioBuffer<float> mix (2, samples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < samples; ++i)
            mix.setSample (ch, i, 0.25f * std::sin ((float) i * 0.05f));
    {
        const juce::SpinLock::ScopedLockType lock (p.audioLock);
        p.fullMix = std::move (mix);
        p.songLength = samples;
    }
    p.hasTrack = true;
}
} // namespace vesk::test
