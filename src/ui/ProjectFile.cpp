#include "ProjectFile.h"

#include <model/BoundedInput.h>

namespace zvl
{
namespace
{
/** A blueprint's XML takes a few kilobytes; anything far larger is not a project. */
constexpr juce::int64 maxProjectBytes = 4 * 1024 * 1024;
/** The blueprint tree is a root with lists below it; the parser recurses once per level. */
constexpr int maxProjectDepth = 16;
} // namespace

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
    if (! file.existsAsFile() || file.getSize() > maxProjectBytes)
        return {};

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > maxProjectBytes)
        return {};

    const auto* raw = static_cast<const char*> (bytes.getData());
    if (! isValidUtf8Text (raw, bytes.getSize()) || xmlNestsDeeperThan (raw, bytes.getSize(), maxProjectDepth))
        return {};

    // The framework's parser accepts a document cut off inside its root tag; a project file that
    // was cut short must not load as a partial blueprint.
    const auto text = juce::String::fromUTF8 (raw, (int) bytes.getSize());
    if (! text.trimEnd().endsWithChar ('>'))
        return {};
    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return {};
    return juce::ValueTree::fromXml (*xml);
}
} // namespace zvl
