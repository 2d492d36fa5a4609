#include "DragChip.h"

#include <ui/Fonts.h>
#include <ui/Palette.h>

namespace zvl
{
namespace
{
static constexpr float kCornerRadius = 7.0f;
static constexpr float kCaptionHeight = 10.5f;
static constexpr juce::uint32 kDraggingFill = 0x40E6C069;

bool startSystemDrag (const juce::StringArray& uris, juce::Component* source, std::function<void()> onEnd)
{
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (uriListEntries (uris), false, source, std::move (onEnd));
}

bool isUnreserved (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
        || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}
} // namespace

bool dragDistanceStartsDrag (float distance)
{
    return juce::roundToInt (distance) >= DragChip::kDragStartDistance;
}

juce::String fileUriFor (const juce::File& file)
{
    static constexpr const char* hex = "0123456789ABCDEF";
    juce::String uri ("file://");
    for (auto* p = file.getFullPathName().toRawUTF8(); *p != 0; ++p)
    {
        const auto c = *p;
        if (isUnreserved (c))
        {
            uri += juce::String::charToString ((juce::juce_wchar) (juce::uint8) c);
        }
        else
        {
            const auto byte = (juce::uint8) c;
            uri += juce::String::charToString ('%');
            uri += juce::String::charToString (hex[byte >> 4]);
            uri += juce::String::charToString (hex[byte & 0x0F]);
        }
    }
    return uri;
}

juce::StringArray uriListEntries (const juce::StringArray& uris)
{
    // The framework's X11 drag puts CR LF between the entries it is given and nothing after the
    // last, where every line of a text/uri-list ends with CR LF; the last entry brings its own.
    auto entries = uris;
    if (! entries.isEmpty())
        entries.getReference (entries.size() - 1) += "\r\n";
    return entries;
}

juce::String dragChipCaption (const juce::String& label, bool preparing)
{
    return juce::String::fromUTF8 (preparing ? "\xe2\x80\xa6 " : "\xe2\xa4\x93 ") + label;
}

DragChip::DragChip() : startDrag (startSystemDrag) {}

DragChip::~DragChip() = default;

void DragChip::dragEnded()
{
    dragging = false;
    repaint();
}

void DragChip::mouseDown (const juce::MouseEvent&)
{
    nothingThisGesture = false;
}

void DragChip::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging || nothingThisGesture)
        return;
    if (! dragDistanceStartsDrag ((float) e.getDistanceFromDragStart()))
        return;
    if (provider == nullptr || waitingForFile)
        return;

    const auto file = provider();
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        // The provider started (or is running) the file's render: the gesture waits for it.
        // Otherwise there is nothing to drag, which the gesture says once rather than ask again
        // at every move.
        waitingForFile = preparing;
        if (! preparing)
            foundNothing();
        return;
    }
    beginDrag (file);
}

void DragChip::foundNothing()
{
    nothingThisGesture = true;
    if (onNothingToDrag != nullptr)
        onNothingToDrag();
}

void DragChip::mouseUp (const juce::MouseEvent&)
{
    // A file that arrives after the button is let go is kept for the next drag, not dragged.
    waitingForFile = false;
}

void DragChip::setPreparing (bool isPreparing)
{
    if (preparing == isPreparing)
        return;
    preparing = isPreparing;
    repaint();
}

void DragChip::fileReady()
{
    if (! waitingForFile || dragging)
        return;
    waitingForFile = false;
    const auto file = provider != nullptr ? provider() : juce::File();
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        beginDrag (file);
    else if (! preparing)
        foundNothing();
}

void DragChip::beginDrag (const juce::File& file)
{
    dragging = true;
    repaint();

    juce::Component::SafePointer<DragChip> safe (this);
    const bool started = startDrag != nullptr
                      && startDrag (juce::StringArray (fileUriFor (file)), this, [safe]
                         {
                             if (safe != nullptr)
                                 safe->dragEnded();
                         });

    // A refused drag never calls its completion, so the chip would stay stuck in its dragging look.
    if (! started)
        dragEnded();
}

void DragChip::paint (juce::Graphics& g)
{
    auto r = getLocalBounds().toFloat().reduced (1.0f);
    r.setSize (juce::jmax (0.0f, r.getWidth()), juce::jmax (0.0f, r.getHeight()));

    g.setColour (juce::Colour (dragging ? kDraggingFill : palette::surface));
    g.fillRoundedRectangle (r, kCornerRadius);
    g.setColour (juce::Colour (dragging ? palette::gold : palette::border));
    g.drawRoundedRectangle (r, kCornerRadius, 1.0f);

    const auto textColour = dragging ? palette::gold : preparing ? palette::dimText : palette::muted;
    drawSymbolText (g, dragChipCaption (label, preparing && ! dragging), uiFont (kCaptionHeight, true),
                    juce::Colour (textColour), getLocalBounds(),
                    juce::Justification::centred, false);
}
} // namespace zvl
