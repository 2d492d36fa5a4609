#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zvl
{
/** Where the editor puts its children for a given window size. */
struct EditorLayout
{
    int barHeight = 0;
    juce::Rectangle<int> buildTab, outputTab, aboutButton, fileButton, undoButton, accountButton;
    juce::Rectangle<int> pages; // the Build and Output pages and the generation overlay
    juce::Rectangle<int> cover; // the sign-in panel and the splash
    juce::Rectangle<float> badgeSlot;
};

EditorLayout editorLayout (int width, int height);

/** Where the sign-in panel puts its card and fields. */
struct AuthLayout
{
    juce::Rectangle<int> card, email, password, message, submit, mode;
};

AuthLayout authLayout (int width, int height);

/** The notice pill under the top bar for a text of the given width. */
juce::Rectangle<int> noticePillBounds (int editorWidth, float textWidth);
} // namespace zvl
