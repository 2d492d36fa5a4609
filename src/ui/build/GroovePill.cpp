/*
 * Routes a popup click on a genre pill to onRightClick when one is set; every other click goes
 * through normal button handling.
 */
#include "GroovePill.h"

namespace zvl
{
bool isPopupClick (const juce::ModifierKeys& mods)
{
    return mods.isRightButtonDown() || mods.isCtrlDown();
}

void GroovePill::mouseDown (const juce::MouseEvent& e)
{
    if (isPopupClick (e.mods) && onRightClick)
    {
        onRightClick();
        return;
    }
    juce::TextButton::mouseDown (e);
}
} // namespace zvl
