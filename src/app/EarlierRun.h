#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** Says that the settings could not be saved at quit, where no window is left to say it: a line on
    standard error now, and a mark beside the settings file that the next start turns into the
    banner. The mark carries the reason in its name, so that it holds it on a disk without one free
    block. The old settings file stays as it was. */
void reportSettingsNotSaved (const juce::File& settingsFile, const juce::String& reason);

/** What a start does about the run before it: removes the temporary files its saves left when it
    was killed part way, those the record of saves under way names and no others (see
    SaveRecord.h), and turns a mark of settings not saved at quit into the start-up banner (see
    takeSetAsideNotice). */
void tidyAfterEarlierRun (const juce::File& settingsFile);

/** The banner's text for settings not saved at the last quit, with the reason the save gave. */
juce::String settingsNotSavedNotice (const juce::String& reason);
} // namespace zvl
