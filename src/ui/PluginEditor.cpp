#include "PluginEditor.h"

#include <app/PluginProcessor.h>

ZarvelAudioProcessorEditor::ZarvelAudioProcessorEditor (ZarvelAudioProcessor& p)
    : AudioProcessorEditor (p), processor (p)
{
    setSize (1280, 800);
}

ZarvelAudioProcessorEditor::~ZarvelAudioProcessorEditor() = default;

void ZarvelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0e0f13));
}
