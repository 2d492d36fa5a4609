#include "OutputPage.h"

#include <ui/Fonts.h>

namespace zvl
{
OutputPage::OutputPage (ZarvelAudioProcessor& p) : processor (p) {}

OutputPage::~OutputPage() = default;

void OutputPage::paint (juce::Graphics& g)
{
    drawCanvas (g, getLocalBounds());
}

void OutputPage::tick() {}
} // namespace zvl
