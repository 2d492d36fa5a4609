#pragma once

// What the tests that drive the real application share: where its binary is, and the steps of
// the scripts that tests/ui/drive_app.py runs.
#include "TestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdio>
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

/** A colour as a driving script's red, green and blue. */
inline juce::var rgb (juce::uint32 argb)
{
    const juce::Colour c (argb);
    return juce::Array<juce::var> { (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() };
}

/** Where a driven run left its pictures, and where the editor sat on the screen. */
struct Capture
{
    juce::File dir;
    juce::Point<int> editor;
    /** What the driver printed: why a run failed. */
    juce::String driverOutput;

    juce::Image image (const juce::String& name) const
    {
        return juce::ImageFileFormat::loadFrom (dir.getChildFile (name + ".png"));
    }
    juce::Colour at (const juce::Image& image, int x, int y) const { return image.getPixelAt (editor.x + x, editor.y + y); }
};

/** How a driven run is set up beyond its script. */
struct DriveOptions
{
    /** The application plays through a JACK server on its dummy driver, private to the run, whose
        output the script's "jackrec" steps record. */
    bool jack = false;
};

/** The driver's own jack_lsp calls that the server held (see JackServer.lsp in drive_app.py):
    each is told with what the processes were doing, kept as `stacksPrefix` + jack-stacks-N.txt.
    One that hung fails the run here, by name, so that a server or tool that stops answering is
    not taken for the application's own fault, nor hidden: the stacks say whose it was. */
inline void reportSlowJackCalls (const Capture& capture, const juce::String& stacksPrefix)
{
    const auto calls = juce::JSON::parse (capture.dir.getChildFile ("jack-slow-calls.json"));
    if (! calls.isArray())
        return;
    for (const auto& call : *calls.getArray())
    {
        const auto stacks = stacksPrefix + juce::File (call["stacks"].toString()).getFileName();
        std::printf ("the driver's %s, %.1f s into the run, took %.0f ms%s; stacks: %s\n", call["call"].toString().toRawUTF8(),
                     (double) call["atS"], (double) call["ms"], (bool) call["hung"] ? " and was given up" : "", stacks.toRawUTF8());
        if ((bool) call["hung"])
            ADD_FAILURE() << "the driver's own " << call["call"].toString() << " hung for " << (double) call["ms"]
                          << " ms; what jack_lsp, the server and the application were doing: " << stacks;
    }
}

/** Runs the application on a display of its own with `home` as its home folder, driving it with
    tests/ui/drive_app.py and the driver's `options`; the pictures are copied into test-artifacts/
    as `artifactPrefix` followed by their names. `capMs` only catches a hang: each screen is
    awaited with its own cap inside the driver. */
inline bool driveAppWith (Capture& capture, const juce::File& home, const juce::StringArray& options, const juce::var& script,
                          const juce::String& artifactPrefix, int capMs)
{
    capture.dir = vesk::test::freshDir ("app-capture");
    juce::StringArray command { "xvfb-run", "-a", "-s", "-screen 0 1400x900x24", "/usr/bin/python3",
                                vesk::test::sourceDir().getChildFile ("tests/ui/drive_app.py").getFullPathName(),
                                "--app", appBinary().getFullPathName(), "--out", capture.dir.getFullPathName(),
                                "--home", home.getFullPathName() };
    command.addArray (options);
    if (script.isArray())
    {
        const auto file = capture.dir.getChildFile ("script.json");
        if (! file.replaceWithText (juce::JSON::toString (script)))
            return false;
        command.addArray ({ "--script", file.getFullPathName() });
    }
    const auto exitCode = vesk::test::runCommand (command, &capture.driverOutput, capMs);
    if (exitCode != 0)
        ADD_FAILURE() << "the driver: " << capture.driverOutput;

    auto geometry = juce::JSON::parse (capture.dir.getChildFile ("window.json"));
    capture.editor = { (int) geometry["editorX"], (int) geometry["editorY"] };

    // The pictures are kept even when a step failed: they show where. So are the stacks the
    // driver took while one of its own JACK calls was held.
    auto artifacts = juce::File (VESK_BINARY_DIR).getChildFile ("test-artifacts");
    for (const auto* pattern : { "*.png", "jack-stacks-*.txt" })
        for (auto& file : capture.dir.findChildFiles (juce::File::findFiles, false, pattern))
        {
            const auto kept = artifacts.getChildFile (artifactPrefix + file.getFileName());
            kept.getParentDirectory().createDirectory();
            file.copyFileTo (kept);
        }
    reportSlowJackCalls (capture, artifacts.getChildFile (artifactPrefix).getFullPathName());
    return exitCode == 0;
}

/** Runs the application on a display of its own with a fresh home, signed in as `signIn`
    ("email:password") against the stand-in when given, driving it with xdotool. */
inline bool driveApp (Capture& capture, const juce::String& signIn, int servicePort = 0, const juce::var& script = {},
                      const DriveOptions& options = {})
{
    juce::StringArray arguments;
    if (options.jack)
        arguments.add ("--jack");
    if (signIn.isNotEmpty())
        arguments.addArray ({ "--sign-in", signIn, "--standin", juce::String (servicePort) });
    return driveAppWith (capture, vesk::test::freshDir ("app-home"), arguments, script, "app-", 280000);
}
} // namespace vesk::test
