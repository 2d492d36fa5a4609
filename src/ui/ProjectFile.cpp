#include "ProjectFile.h"

#include <model/BoundedInput.h>

namespace zvl
{
namespace
{
/** A blueprint's XML takes under a kilobyte besides its lyrics; anything far larger is not a
    project. */
constexpr juce::int64 maxProjectBytes = 1024 * 1024;
/** The blueprint is one element of 41 attributes; the rest is room for the well-formed XML that
    reading accepts. */
constexpr XmlShape projectShape { 16, 256, 4096, 512 };

juce::String refusalText (const juce::File& file)
{
    return "\"" + file.getFileName() + "\" was not opened: it is larger or more complex than any VESK project.";
}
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

juce::ValueTree readProjectTree (const juce::File& file, juce::String* refusal)
{
    if (! file.existsAsFile())
        return {};

    const auto refuse = [&]
    {
        if (refusal != nullptr)
            *refusal = refusalText (file);
        return juce::ValueTree();
    };

    if (file.getSize() > maxProjectBytes)
        return refuse();

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    if ((juce::int64) bytes.getSize() > maxProjectBytes)
        return refuse();

    const auto* raw = static_cast<const char*> (bytes.getData());
    if (! isValidUtf8Text (raw, bytes.getSize()))
        return {};
    if (! xmlFitsShape (raw, bytes.getSize(), projectShape))
        return refuse();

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
