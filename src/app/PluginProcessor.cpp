#include "PluginProcessor.h"

#include <ui/PluginEditor.h>

ZarvelAudioProcessor::ZarvelAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

ZarvelAudioProcessor::~ZarvelAudioProcessor() = default;

void ZarvelAudioProcessor::prepareToPlay (double, int) {}
void ZarvelAudioProcessor::releaseResources() {}

bool ZarvelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void ZarvelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}

juce::AudioProcessorEditor* ZarvelAudioProcessor::createEditor()
{
    return new ZarvelAudioProcessorEditor (*this);
}

void ZarvelAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void ZarvelAudioProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZarvelAudioProcessor();
}
