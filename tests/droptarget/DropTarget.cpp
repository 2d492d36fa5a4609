// vesk_drop_target --out FILE --ready FILE --x X --y Y [--size S] [--timeout SECONDS]
// Shows an S x S window at (X, Y) that accepts files dropped on it from another application and
// creates the ready file once it shows. The first drop's paths are written to the out file, one a
// line, and the program ends; it also ends, with exit code 1, when nothing was dropped within the
// timeout.
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace
{
class Target : public juce::Component, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    Target (juce::File outFile, int timeoutSeconds) : out (std::move (outFile))
    {
        startTimer (timeoutSeconds * 1000);
    }

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }

    void fileDragEnter (const juce::StringArray&, int, int) override
    {
        hovering = true;
        repaint();
    }

    void fileDragExit (const juce::StringArray&) override
    {
        hovering = false;
        repaint();
    }

    void filesDropped (const juce::StringArray& files, int, int) override
    {
        out.replaceWithText (files.joinIntoString ("\n") + "\n");
        dropped = true;
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (hovering ? juce::Colours::darkgreen : juce::Colours::darkslategrey);
        g.setColour (juce::Colours::white);
        g.drawText ("drop here", getLocalBounds(), juce::Justification::centred);
    }

    bool dropped = false;

private:
    void timerCallback() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }

    juce::File out;
    bool hovering = false;
};

juce::String argument (const juce::StringArray& args, const juce::String& name, const juce::String& fallback)
{
    const int i = args.indexOf (name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto outPath = argument (args, "--out", {});
    if (outPath.isEmpty())
        return 2;

    // Without a window manager some of the atoms the framework sets on a new window do not exist;
    // a program that is not a framework application gets Xlib's default handler, which exits on that.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    juce::ScopedJuceInitialiser_GUI gui;
    Target target (juce::File (outPath), argument (args, "--timeout", "60").getIntValue());
    const int size = argument (args, "--size", "200").getIntValue();
    target.setBounds (argument (args, "--x", "0").getIntValue(), argument (args, "--y", "0").getIntValue(), size, size);
    target.setName ("VESK drop target");
    target.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    target.setVisible (true);

    // The test waits for this file before it drags.
    const juce::File ready (argument (args, "--ready", {}));
    if (ready.getFullPathName().isNotEmpty())
        ready.create();

    juce::MessageManager::getInstance()->runDispatchLoop();
    const bool dropped = target.dropped;
    target.removeFromDesktop();
    return dropped ? 0 : 1;
}
