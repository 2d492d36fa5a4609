#include "ProjectFile.h"
#include "FileMessages.h"

#include <model/BoundedInput.h>
#include <model/SafeSave.h>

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

juce::String tooComplexText (const juce::File& file)
{
    return "\"" + file.getFileName() + "\" was not opened: it is larger or more complex than any VESK project.";
}

juce::String unreadableText (const juce::File& file)
{
    return "\"" + file.getFileName() + "\" was not opened: it is damaged or is not a VESK project.";
}

juce::String refusedText (const juce::File& file, RegularFileRead outcome)
{
    return "\"" + file.getFileName() + "\" was not opened: " + readRefusalReason (outcome);
}
} // namespace

juce::File projectStartFolder()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File projectFileFor (const juce::File& chosen)
{
    if (chosen.hasFileExtension (projectExtension))
        return chosen;
    return chosen.withFileExtension (projectExtension);
}

juce::Result writeProjectTree (const juce::ValueTree& tree, const juce::File& file)
{
    auto xml = tree.createXml();
    if (xml == nullptr)
        return juce::Result::fail ("the project could not be put into words");
    makeWritable (*xml);
    juce::MemoryOutputStream text;
    xml->writeTo (text, juce::XmlElement::TextFormat());
    return saveFileContent (file, text.getData(), text.getDataSize());
}

juce::String projectNotSavedText (const juce::File& target, const juce::String& reason, bool replacing)
{
    return notSavedText (target, reason, replacing ? "project" : "");
}

juce::ValueTree readProjectTree (const juce::File& file, juce::String* refusal)
{
    const auto refuse = [&] (const juce::String& text)
    {
        if (refusal != nullptr)
            *refusal = text;
        return juce::ValueTree();
    };

    // Read on the message thread, so only through the reader that never waits: a FIFO or a
    // device that a dialog lists as an empty file would otherwise hold the window for good.
    juce::MemoryBlock bytes;
    const auto outcome = readRegularFile (file, maxProjectBytes, bytes);
    switch (outcome)
    {
        case RegularFileRead::read:       break;
        case RegularFileRead::missing:    return {};
        case RegularFileRead::tooLarge:   return refuse (tooComplexText (file));
        case RegularFileRead::unreadable:
        case RegularFileRead::notRegular:
        case RegularFileRead::failed:     return refuse (refusedText (file, outcome));
    }

    XmlRefusal why = XmlRefusal::none;
    const auto xml = readUntrustedXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), projectShape, &why);
    if (xml == nullptr)
        return refuse (why == XmlRefusal::tooComplex ? tooComplexText (file) : unreadableText (file));
    return juce::ValueTree::fromXml (*xml);
}
} // namespace zvl
