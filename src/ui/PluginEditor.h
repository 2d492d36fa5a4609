#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class ZarvelAudioProcessor;

class ZarvelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit ZarvelAudioProcessorEditor (ZarvelAudioProcessor&);
    ~ZarvelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    ZarvelAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarvelAudioProcessorEditor)
};
