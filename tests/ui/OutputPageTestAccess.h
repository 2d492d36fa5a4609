#pragma once

#include <ui/output/OutputPage.h>

/** Reaches the Output page's children, so that tests press, read and drag what the user would. */
struct OutputPageTestAccess
{
    using Page = zvl::OutputPage;

    static juce::TextEditor& remixBox (Page& p) { return p.remixBox; }
    static juce::TextButton& remixButton (Page& p) { return p.remixButton; }
    static juce::OwnedArray<juce::TextButton>& presetChips (Page& p) { return p.presetChips; }
    static juce::TextButton& playButton (Page& p) { return p.playButton; }
    static juce::TextButton& muteButton (Page& p) { return p.muteButton; }
    static juce::Slider& masterSlider (Page& p) { return p.masterSlider; }
    static zvl::DragChip& mixChip (Page& p) { return p.mixChip; }
    static juce::Rectangle<int> timelineBar (Page& p) { return p.timelineBar; }
    static juce::Rectangle<int> remixCard (Page& p) { return p.remixCard; }
    static const zvl::outputpage::SeparationCard& separation (Page& p) { return p.separation; }
    static juce::FileChooser* chooser (Page& p) { return p.chooser.get(); }
};
