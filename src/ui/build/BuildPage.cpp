#include "BuildPage.h"

#include <ui/Fonts.h>

namespace zvl
{
BuildPage::BuildPage (ZarvelAudioProcessor& p) : processor (p) {}

BuildPage::~BuildPage() = default;

void BuildPage::paint (juce::Graphics& g)
{
    drawCanvas (g, getLocalBounds());
}

void BuildPage::refreshMeter() {}

void BuildPage::rebuild() {}
} // namespace zvl
