#pragma once

#include "ui/EditorTestAccess.h"

#include <app/PluginProcessor.h>
#include <model/CustomStores.h>
#include <ui/build/BuildPage.h>
#include <ui/build/BuildPageContent.h>

#include <gtest/gtest.h>

namespace zvl
{
/** Reaches the Build page's private parts. */
struct BuildPageTestAccess
{
    static juce::Viewport& viewport (BuildPage& p) { return p.viewport; }
    static HumanMeter& meter (BuildPage& p) { return p.meter; }
    static juce::Label& limitLabel (BuildPage& p) { return p.limitLabel; }
    static juce::TextButton& composeButton (BuildPage& p) { return p.composeButton; }
    static juce::TextButton& infoButton (BuildPage& p) { return p.infoButton; }
    static juce::CallOutBox* infoBox (BuildPage& p) { return p.infoBox.getComponent(); }
};
} // namespace zvl

namespace vesk::test
{
/** The on/off look of a pill, read back from its colours. */
inline bool pillIsOn (const juce::TextButton& pill)
{
    return pill.findColour (juce::TextButton::buttonColourId).getARGB() == 0xFF10BD82;
}

/** An editor whose worker idles until stopped, with its clock stopped so that only the test's
    ticks count, and fresh custom stores. */
struct EditorWithBuildPage : ::testing::Test
{
    ZarvelAudioProcessor processor;
    std::unique_ptr<ZarvelAudioProcessorEditor> editor;

    void SetUp() override
    {
        zvl::resetCustomStoresForTesting();
        standInJob (processor, [] (BackendClient& b) { while (! b.exitRequested()) b.sleepUnlessExit (5); });
        editor = std::make_unique<ZarvelAudioProcessorEditor> (processor);
        EditorTestAccess::stopClock (*editor);
    }

    void TearDown() override
    {
        closeModalWindows();
        editor.reset();
        processor.backend->stopJob (5000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    zvl::BuildPage& page() { return EditorTestAccess::buildPage (*editor); }
};

/** The checklists that are open on the desktop now. */
inline juce::Array<zvl::MultiPicker::Checklist*> openChecklists()
{
    juce::Array<zvl::MultiPicker::Checklist*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            for (auto* child : box->getChildren())
                if (auto* list = dynamic_cast<zvl::MultiPicker::Checklist*> (child))
                    found.add (list);
    return found;
}
} // namespace vesk::test
