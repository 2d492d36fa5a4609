#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zvl
{
/** A small chip that renders a file on demand and hands it to the operating system's file drag,
    so that a result can be dropped straight into another application. */
class DragChip : public juce::Component
{
public:
    DragChip();
    ~DragChip() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Returns the file to drag when it is ready, else an empty file; may be empty. Runs on the
        message thread at the moment of the drag, so it must not render there: a file that takes
        time comes from a worker, and the owner tells the chip with `setPreparing` and `fileReady`. */
    std::function<juce::File()> provider;
    juce::String label { "WAV" };
    /** Runs, once per gesture, when a drag gesture finds that there is no file to drag (the
        provider's render wrote nothing), so that the owner can say why. */
    std::function<void()> onNothingToDrag;

    /** An external drag started by this chip is in progress. */
    bool isDragging() const noexcept { return dragging; }

    /** Starts the system drag of `uris` from `source`; returns false when the system refused it.
        `onEnd` runs when a started drag ends. The default is the framework's external file drag;
        tests put a stand-in here. */
    using DragStarter = std::function<bool (const juce::StringArray& uris, juce::Component* source, std::function<void()> onEnd)>;
    DragStarter startDrag;

    /** Movement, in pixels from the press, at which a drag begins. */
    static constexpr int kDragStartDistance = 6;

    /** Clears the dragging state; called when the drag ends or never began. */
    void dragEnded();

    /** Shows that the file is being prepared (or not any more). A drag gesture made while the
        chip is preparing waits for the file. */
    void setPreparing (bool isPreparing);
    bool isPreparing() const noexcept { return preparing; }

    /** The owner's file is ready: a drag gesture that is still held and waited for it starts now. */
    void fileReady();

    /** A drag gesture is held and waits for the file. */
    bool isWaitingForFile() const noexcept { return waitingForFile; }

private:
    void beginDrag (const juce::File& file);
    void foundNothing();

    bool dragging = false;
    bool preparing = false;
    bool waitingForFile = false;
    /** The current gesture found nothing to drag and said so. */
    bool nothingThisGesture = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragChip)
};

/** Whether a gesture that moved `distance` pixels (rounded to the nearest integer) from its press starts a drag. */
bool dragDistanceStartsDrag (float distance);

/** The file as a "file://" URI with every byte of its UTF-8 path percent-encoded except the
    unreserved characters and "/", so that spaces and non-ASCII letters arrive intact. */
juce::String fileUriFor (const juce::File& file);

/** The entries to hand the system file drag so that the text/uri-list it offers ends every line,
    the last included, with CR LF. */
juce::StringArray uriListEntries (const juce::StringArray& uris);

/** The chip's caption: the download arrow, a space and the label; while the file is being
    prepared an ellipsis takes the arrow's place. */
juce::String dragChipCaption (const juce::String& label, bool preparing = false);
} // namespace zvl
