#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zvl
{
/** A popup-menu click: the right button, or a click with Ctrl held. The framework treats Ctrl as
    a popup click only on macOS, so it is checked here explicitly. */
bool isPopupClick (const juce::ModifierKeys& mods);

/** A genre pill of the Groove card. A custom genre's pill gets `onRightClick`, run instead of
    the button's own handling on a popup click; a built-in pill behaves like any button. */
class GroovePill : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    std::function<void()> onRightClick;

    void mouseDown (const juce::MouseEvent&) override;
};
} // namespace zvl
