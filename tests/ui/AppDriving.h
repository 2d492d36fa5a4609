#pragma once

// What the tests that drive the real application share: where its binary is, and the steps of
// the scripts that tests/ui/drive_app.py runs.
#include "TestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace vesk::test
{
/** The standalone application of this build, or a missing file. */
inline juce::File appBinary()
{
    for (auto* config : { "RelWithDebInfo", "Release", "Debug", "MinSizeRel" })
    {
        auto f = juce::File (VESK_BINARY_DIR).getChildFile ("Vesk_artefacts").getChildFile (config).getChildFile ("Standalone/VESK");
        if (f.existsAsFile())
            return f;
    }
    return {};
}

/** One step of a driving script: an object with the given members. */
inline juce::var step (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (auto& m : members)
        o->setProperty (m.first, m.second);
    return juce::var (o);
}

/** A point of a driving script, relative to the editor's top-left corner. */
inline juce::var at (juce::Point<int> p)
{
    return juce::Array<juce::var> { p.x, p.y };
}

/** Where a driven run left its pictures, and where the editor sat on the screen. */
struct Capture
{
    juce::File dir;
    juce::Point<int> editor;

    juce::Image image (const juce::String& name) const
    {
        return juce::ImageFileFormat::loadFrom (dir.getChildFile (name + ".png"));
    }
    juce::Colour at (const juce::Image& image, int x, int y) const { return image.getPixelAt (editor.x + x, editor.y + y); }
};

/** Runs the application on a display of its own, driving it with xdotool. */
inline bool driveApp (Capture& capture, const juce::String& signIn, int servicePort = 0, const juce::var& script = {})
{
    capture.dir = vesk::test::freshDir ("app-capture");
    auto home = vesk::test::freshDir ("app-home");
    juce::StringArray command { "xvfb-run", "-a", "-s", "-screen 0 1400x900x24", "/usr/bin/python3",
                                vesk::test::sourceDir().getChildFile ("tests/ui/drive_app.py").getFullPathName(),
                                "--app", appBinary().getFullPathName(), "--out", capture.dir.getFullPathName(),
                                "--home", home.getFullPathName() };
    if (signIn.isNotEmpty())
        command.addArray ({ "--sign-in", signIn, "--standin", juce::String (servicePort) });
    if (script.isArray())
    {
        const auto file = capture.dir.getChildFile ("script.json");
        if (! file.replaceWithText (juce::JSON::toString (script)))
            return false;
        command.addArray ({ "--script", file.getFullPathName() });
    }
    // Each screen is awaited with its own cap inside the driver; this cap only catches a hang.
    juce::String driverOutput;
    if (vesk::test::runCommand (command, &driverOutput, 280000) != 0)
    {
        ADD_FAILURE() << "the driver: " << driverOutput;
        return false;
    }

    auto geometry = juce::JSON::parse (capture.dir.getChildFile ("window.json"));
    capture.editor = { (int) geometry["editorX"], (int) geometry["editorY"] };

    auto artifacts = juce::File (VESK_BINARY_DIR).getChildFile ("test-artifacts");
    artifacts.createDirectory();
    for (auto& png : capture.dir.findChildFiles (juce::File::findFiles, false, "*.png"))
        png.copyFileTo (artifacts.getChildFile ("app-" + png.getFileName()));
    return true;
}
} // namespace vesk::test
