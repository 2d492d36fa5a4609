#include "FileDialogs.h"

namespace zvl
{
std::unique_ptr<juce::FileChooser> makeFileChooser (const juce::String& title, const juce::File& start,
                                                    const juce::String& patterns)
{
    constexpr bool desktopDialog = false;
    return std::make_unique<juce::FileChooser> (title, start, patterns, desktopDialog);
}
} // namespace zvl
