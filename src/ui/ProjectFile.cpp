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

    // The framework's parser accepts a document cut off inside its root tag; a project file that
    // was cut short must not load as a partial blueprint.
    const auto text = file.loadFileAsString();
    if (! text.trimEnd().endsWithChar ('>'))
        return {};
    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return {};
    return juce::ValueTree::fromXml (*xml);
}
} // namespace zvl
