// The Output page stages of the road on their own: signed in, composed against the stand-in
// service, then driven through the Output page and the hosted instrument with the JACK output
// recorded. Pictures are kept under test-artifacts/road/.
#include "TestSupport.h"
#include "ui/AppDriving.h"
#include "ui/road/RoadOutputSteps.h"

#include <ui/build/BuildLayout.h>

#include <gtest/gtest.h>

TEST (RoadOutputDev, TheOutputPageStagesInTheRealWindow)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    static constexpr int barHeight = 72;
    const auto compose = zvl::build::stripLayout (1280, 800 - barHeight).compose.getCentre() + juce::Point<int> (0, barHeight);

    const vesk::road::OutputSong song;
    juce::Array<juce::var> script { vesk::test::step ({ { "do", "click" }, { "at", vesk::test::at (compose) } }) };
    script.addArray (vesk::road::outputPageSteps (song));

    vesk::test::Capture capture;
    vesk::test::DriveOptions options;
    options.jack = true;
    const auto driven = vesk::test::driveApp (capture, "maker@studio.example:secret", 0, script, options);

    auto artifacts = juce::File (VESK_BINARY_DIR).getChildFile ("test-artifacts/road");
    artifacts.createDirectory();
    for (auto& kept : capture.dir.findChildFiles (juce::File::findFiles, false, "road-*.png;road-*.wav"))
        kept.copyFileTo (artifacts.getChildFile (kept.getFileName()));

    ASSERT_TRUE (driven) << capture.driverOutput;
    const auto stageTime = capture.dir.getChildFile ("road-out-stopped.png").getLastModificationTime()
                         - capture.dir.getChildFile ("road-out-ready.png").getLastModificationTime();
    RecordProperty ("outputStagesSeconds", juce::String (stageTime.inSeconds(), 1).toStdString());
    vesk::road::expectOutputPage (capture, song);
}
