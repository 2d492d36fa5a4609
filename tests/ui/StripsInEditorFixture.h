#pragma once

#include "Snapshots.h"
#include "StemStripTestAccess.h"

#include "../cloud/CloudFixture.h"

namespace vesk::test
{
/** The real editor on the test's display, signed in against a fresh stand-in service, its clock
    driven by the test; reaches the Output page's strips. */
struct StripsInEditor : CloudJob
{
    using A = EditorTestAccess;

    std::unique_ptr<ZarvelAudioProcessorEditor> editor;

    void SetUp() override
    {
        CloudJob::SetUp();
        editor = std::make_unique<ZarvelAudioProcessorEditor> (*processor);
        A::stopClock (*editor);
        vesk::test::showPastSplash (*editor);
    }

    void TearDown() override
    {
        closeModalWindows();
        editor.reset();
        CloudJob::TearDown();
    }

    /** Ticks the editor until `done` or the time runs out. */
    bool tickUntil (const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return pumpUntil ([&]
        {
            A::tick (*editor);
            return done();
        }, timeoutMs);
    }

    juce::Array<zvl::StemStrip*> strips()
    {
        juce::Array<zvl::StemStrip*> found;
        for (auto* c : A::outputPage (*editor).getChildren())
            if (auto* s = dynamic_cast<zvl::StemStrip*> (c))
                found.add (s);
        return found;
    }

    zvl::StemStrip* strip (int stem)
    {
        for (auto* s : strips())
            if (s->getStem() == stem)
                return s;
        return nullptr;
    }

    juce::Image shot (const juce::String& name)
    {
        A::tick (*editor);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        saveArtifact (image, name);
        return image;
    }
};
} // namespace vesk::test
