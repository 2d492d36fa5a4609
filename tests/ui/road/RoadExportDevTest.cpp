// The road's export stage on its own: signed in, composed against the stand-in service, the
// Output page waited for, then the exports and the drag of the road, checked from outside.
#include "RoadExportSteps.h"

#include <ui/build/BuildLayout.h>

#include <iostream>

namespace
{
using vesk::test::at;
using vesk::test::step;

// The stand-in's song: two seconds of every stem, each with notes given in seconds; the
// blueprint's tempo is the default one.
constexpr double standInSeconds = 2.0, defaultBpm = 145.0;
// The second of the stand-in's notes on the Bass stem: pitch 44 from half a second.
constexpr int standInBassPitch = 44;
constexpr double standInBassStartSeconds = 0.5, secondsPerMinute = 60.0;
} // namespace

TEST (RoadExportDev, ExportsTheMixAndAStemThroughTheDialogsAndDragsTheMixOut)
{
    static_assert (vesk::road::editedStem == 1, "the stand-in's note below is one of the Bass stem's");
    using vesk::road::exporting::barHeight;
    using vesk::road::exporting::onPage;

    const auto dropTarget = vesk::road::dropTargetProgram();
    ASSERT_TRUE (dropTarget.existsAsFile());
    const vesk::road::ExportFiles files (vesk::test::freshDir ("road-exports"));

    const auto strip = zvl::build::stripLayout (1280, 800 - barHeight);
    const auto page = vesk::road::exporting::page();
    // The Drums strip's accent bar at full strength once the stems have arrived, then the remix
    // card's button once the separation card has gone.
    const juce::Point<int> drumsBar (page.strips[0].getX() + 2, onPage (page.strips[0].getCentre()).y);
    const auto remix = zvl::outputpage::layoutRemix (page.stemCard, 9);
    const juce::Point<int> remixButton (remix.button.getX() + 8, onPage (remix.button.getCentre()).y);

    juce::Array<juce::var> script {
        step ({ { "do", "click" }, { "at", at (onPage (strip.compose.getCentre())) } }),
        step ({ { "do", "waitcolour" }, { "at", at (drumsBar) }, { "colour", juce::Array<juce::var> { 0x12, 0xB7, 0x7E } },
                { "tolerance", 60 }, { "name", "export-stems-arrived" } }),
        step ({ { "do", "waitcolour" }, { "at", at (remixButton) }, { "colour", juce::Array<juce::var> { 0x12, 0xC9, 0x8A } },
                { "tolerance", 60 }, { "name", "export-remix-card" } }),
    };
    script.addArray (vesk::road::exportSteps (files, dropTarget));

    vesk::test::Capture capture;
    const bool drove = vesk::test::driveApp (capture, "maker@studio.example:secret", 0, script);
    const auto kept = juce::File (VESK_BINARY_DIR).getChildFile ("test-artifacts/road");
    kept.createDirectory();
    for (auto& png : capture.dir.findChildFiles (juce::File::findFiles, false, "export-*.png"))
        png.copyFileTo (kept.getChildFile (png.getFileName()));
    ASSERT_TRUE (drove);
    // The stage's own running time, from its first shot to its last, for the road's budget.
    const auto took = capture.dir.getChildFile ("export-done.png").getLastModificationTime()
                      - capture.dir.getChildFile ("export-page.png").getLastModificationTime();
    RecordProperty ("exportStageSeconds", juce::String (took.inSeconds(), 1).toStdString());
    std::cout << "the export stage took " << took.inSeconds() << " s\n";

    const vesk::road::AddedNote standInNote { standInBassPitch, standInBassStartSeconds * defaultBpm / secondsPerMinute };
    vesk::road::expectExports (capture, files, standInNote, defaultBpm, standInSeconds, standInSeconds);
}
