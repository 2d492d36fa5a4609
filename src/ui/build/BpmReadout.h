#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zvl
{
/** The Foundation card's tempo display; a double-click opens a small editor to type a tempo. */
class BpmReadout : public juce::Component
{
public:
    BpmReadout();
    ~BpmReadout() override;

    /** Run with every committed tempo, already clamped to the tempo range. */
    std::function<void (int)> onChange;
    /** The tempo shown. */
    int value = 120;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Opens a fresh inline editor holding the current value, focused with its text selected. */
    void openEditor();
    /** Return or focus lost: reads the typed tempo, closes the editor and reports it. */
    void commit();
    /** Escape: closes the editor; nothing is reported. */
    void cancel();

    /** The inline editor while one is open. */
    juce::TextEditor* getEditor() const noexcept { return editor.get(); }

private:
    /** Takes the editor off screen without deleting it: commit and cancel run inside the editor's
        own callbacks, so it is kept until the next opening or the readout's end. */
    void retireEditor();

    /** Commits the open editor when the mouse is pressed anywhere outside it. A press on a part
        of the window that takes no keyboard focus (a card's background) would otherwise leave the
        editor open, and a later double-click would replace it and drop what was typed. */
    struct OutsidePress : juce::MouseListener
    {
        explicit OutsidePress (BpmReadout& r) : readout (r) {}
        void mouseDown (const juce::MouseEvent&) override;
        BpmReadout& readout;
    };

    std::unique_ptr<juce::TextEditor> editor, retired;
    OutsidePress outsidePress { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BpmReadout)
};
} // namespace zvl
