#include "ProjectFile.h"

namespace zvl
{
juce::File projectFileFor (const juce::File& chosen)
{
    if (chosen.hasFileExtension (projectExtension))
        return chosen;
    return chosen.withFileExtension (projectExtension);
}

bool writeProjectTree (const juce::ValueTree& tree, const juce::File& file)
{
    auto xml = tree.createXml();
    if (xml == nullptr)
        return false;
    return xml->writeTo (file, juce::XmlElement::TextFormat());
}

juce::ValueTree readProjectTree (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return {};
    return juce::ValueTree::fromXml (*xml);
}
} // namespace zvl
