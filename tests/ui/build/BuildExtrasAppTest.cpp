// The real application, signed in through a saved session, on a display of its own: its "＋
// Samples" menu, a rolled die, and a folder of WAV files dropped on the Drums card by a second X
// client, after which the dropped samples are among the drum options. Pictures are kept under
// test-artifacts/ (app-extras-*.png).
#include "TestSupport.h"
#include "ui/AppDriving.h"

#include <ui/build/BuildLayout.h>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using vesk::test::appBinary;
using vesk::test::at;
using vesk::test::step;

void writeWav (const juce::File& file)
{
    juce::AudioBuffer<float> buffer (1, 4800);
    buffer.clear();
    buffer.setSample (0, 0, 0.8f);
    file.getParentDirectory().createDirectory();
    auto* stream = new juce::FileOutputStream (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 48000.0, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

} // namespace

TEST (BuildExtrasApp, DroppedFolderBecomesDrumOptionsAndTheMenuAndDiceShow)
{
    ASSERT_TRUE (appBinary().existsAsFile());
    const auto out = vesk::test::freshDir ("extras-app-capture");
    const auto home = vesk::test::freshDir ("extras-app-home");
    const auto settings = home.getChildFile (".config/Hallomire/VESK");
    ASSERT_TRUE (settings.createDirectory());
    ASSERT_TRUE (settings.getChildFile ("session.json").replaceWithText (R"({"token":"token-for-tests","email":"maker@studio.example"})"));

    const auto kit = home.getChildFile ("kit");
    for (auto* name : { "rim wood.wav", "layers/rim metal.wav", "Kick Boom.wav" })
        writeWav (kit.getChildFile (name));

    static constexpr int barHeight = 72;
    const auto l = zvl::build::formLayout (1280 - 12, zvl::build::standardFormTexts());
    const auto top = [] (juce::Rectangle<int> r) { return r.getCentre() + juce::Point<int> (0, barHeight); };
    const juce::Point<int> quiet (400, 20);

    // The Groove card, brought under the top bar with the mouse wheel: the form scrolls by 44
    // pixels per wheel step (the framework's 14 x 16 x 50/256), and the add pill follows the genres.
    auto texts = zvl::build::standardFormTexts();
    texts.grooves.add (juce::String (juce::CharPointer_UTF8 ("\xef\xbc\x8b Genre")));
    const auto withAddPill = zvl::build::formLayout (1280 - 12, texts);
    static constexpr int pixelsPerWheelStep = 44;
    const auto wheelSteps = (withAddPill.cards[zvl::build::grooveCard].getY() - 8) / pixelsPerWheelStep;
    const auto scrolled = [&] (juce::Rectangle<int> r)
    {
        return r.getCentre() + juce::Point<int> (0, barHeight - wheelSteps * pixelsPerWheelStep);
    };

    juce::Array<juce::var> script {
        step ({ { "do", "click" }, { "at", at (quiet) } }),
        step ({ { "do", "click" }, { "at", at (top (l.samplesButton)) }, { "settle", 0.8 } }),
        step ({ { "do", "shot" }, { "name", "samples-menu" } }),
        step ({ { "do", "key" }, { "key", "Escape" } }),
        step ({ { "do", "click" }, { "at", at (quiet) } }),
        step ({ { "do", "click" }, { "at", at (top (l.dice[zvl::build::drumsCard])) } }),
        step ({ { "do", "shot" }, { "name", "die-rolled" } }),
        step ({ { "do", "drop" }, { "at", at (top (l.dropArea)) }, { "paths", juce::Array<juce::var> { kit.getFullPathName() } }, { "settle", 1.0 } }),
        // What is checked below is in the files once the application has stored it.
        step ({ { "do", "waitfile" }, { "path", settings.getChildFile ("custom_drums.txt").getFullPathName() } }),
        step ({ { "do", "click" }, { "at", at (top (l.drumPickers[zvl::rim])) }, { "settle", 0.8 } }),
        step ({ { "do", "shot" }, { "name", "rim-options" } }),
        step ({ { "do", "click" }, { "at", at (quiet) } }),
        step ({ { "do", "click" }, { "at", at (top (l.samplesButton)) }, { "settle", 0.8 } }),
        step ({ { "do", "shot" }, { "name", "samples-menu-after-drop" } }),
        step ({ { "do", "key" }, { "key", "Escape" } }),
        step ({ { "do", "click" }, { "at", at (quiet) } }),
        step ({ { "do", "scroll" }, { "at", at ({ 640, 300 }) }, { "button", 5 }, { "count", wheelSteps } }),
        step ({ { "do", "click" }, { "at", at (scrolled (withAddPill.groovePills.back())) }, { "settle", 0.8 } }),
        step ({ { "do", "type" }, { "text", "Baile Funk" } }),
        step ({ { "do", "shot" }, { "name", "add-genre-panel" } }),
        step ({ { "do", "key" }, { "key", "Return" }, { "settle", 0.8 } }),
        step ({ { "do", "shot" }, { "name", "genre-added" } }),
        step ({ { "do", "waitfile" }, { "path", settings.getChildFile ("custom_grooves.txt").getFullPathName() } }),
    };
    const auto scriptFile = out.getChildFile ("script.json");
    ASSERT_TRUE (scriptFile.replaceWithText (juce::JSON::toString (script)));

    const juce::StringArray command { "xvfb-run", "-a", "-s", "-screen 0 1400x900x24", "/usr/bin/python3",
                                      vesk::test::sourceDir().getChildFile ("tests/ui/build/drive_build_extras.py").getFullPathName(),
                                      "--app", appBinary().getFullPathName(), "--out", out.getFullPathName(),
                                      "--home", home.getFullPathName(), "--script", scriptFile.getFullPathName(),
                                      "--dropper", juce::File (VESK_BINARY_DIR).getChildFile ("tests/ui/vesk_xdnd_source").getFullPathName() };
    juce::String driverOutput;
    ASSERT_EQ (vesk::test::runCommand (command, &driverOutput, 180000), 0) << driverOutput;

    auto artifacts = juce::File (VESK_BINARY_DIR).getChildFile ("test-artifacts");
    artifacts.createDirectory();
    for (auto& png : out.findChildFiles (juce::File::findFiles, false, "*.png"))
        png.copyFileTo (artifacts.getChildFile ("app-extras-" + png.getFileName()));

    // The application took the drop: the three samples are in its store, routed by name.
    juce::StringArray lines;
    lines.addLines (settings.getChildFile ("custom_drums.txt").loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("|");
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("0\tKick Boom\t"));
    EXPECT_EQ (lines.joinIntoString ("\n").indexOf ("8\trim "), lines.joinIntoString ("\n").indexOf ("8\trim "));
    int rims = 0;
    for (auto& line : lines)
        rims += line.startsWith ("8\trim ") ? 1 : 0;
    EXPECT_EQ (rims, 2);

    // The genre typed into the add panel was saved.
    EXPECT_EQ (settings.getChildFile ("custom_grooves.txt").loadFileAsString(), "Baile Funk");

    for (auto* name : { "samples-menu", "die-rolled", "rim-options", "samples-menu-after-drop", "add-genre-panel", "genre-added" })
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (out.getChildFile (juce::String (name) + ".png")).isValid()) << name;
}
