// Prints, as JSON, where bench/real_window_first_opens.py clicks and looks in the real window at
// its standard 1280 x 800: every place comes from the same layout functions the pages and
// windows draw from, so the benchmark follows the layout as it changes.
#include <engine/StemFx.h>
#include <engine/StemState.h>
#include <ui/EditorLayout.h>
#include <ui/Palette.h>
#include <ui/build/BuildLayout.h>
#include <ui/output/OutputPageLayout.h>
#include <ui/output/PianoRollModel.h>
#include <ui/output/StemStripLayout.h>

#include <iostream>

namespace
{
constexpr int editorWidth = 1280, editorHeight = 800;
// The call-out box puts its content this far inside its window (the framework's border).
constexpr int callOutBorder = 20;
// The remix card's preset chips; the layout of its button depends on how many there are.
constexpr int remixChips = 9;

juce::var point (juce::Point<int> p)
{
    return juce::Array<juce::var> { p.x, p.y };
}

juce::var rgb (juce::Colour c)
{
    return juce::Array<juce::var> { (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() };
}
} // namespace

int main()
{
    const auto editor = zvl::editorLayout (editorWidth, editorHeight);
    const auto page = editor.pages;
    const auto onPage = [&page] (juce::Point<int> p) { return p + page.getPosition(); };
    const auto output = zvl::outputpage::layoutPage ({ 0, 0, page.getWidth(), page.getHeight() }, zvl::numStems);
    const auto strip = [&output] (int stem) { return output.strips[(size_t) stem]; };
    const auto controls = zvl::layoutStemStrip (strip (0).getWidth(), strip (0).getHeight());
    const auto inStrip = [&] (int stem, juce::Rectangle<int> r) { return onPage (r.getCentre() + strip (stem).getPosition()); };
    const auto remix = zvl::outputpage::layoutRemix (output.stemCard, remixChips);
    const auto fxRows = zvl::layoutFxPanel (zvl::fxPanelWidth, zvl::fxPanelHeight, true);
    const juce::Point<int> border (callOutBorder, callOutBorder);

    auto places = std::make_unique<juce::DynamicObject>();
    places->setProperty ("compose", point (onPage (zvl::build::stripLayout (page.getWidth(), page.getHeight()).compose.getCentre())));
    places->setProperty ("buildTab", point (editor.buildTab.getCentre()));
    places->setProperty ("outputTab", point (editor.outputTab.getCentre()));
    // A tab's face takes the accent while its page shows.
    places->setProperty ("tabFace", point ({ editor.buildTab.getX() + 8, editor.buildTab.getCentreY() }));
    places->setProperty ("outputTabFace", point ({ editor.outputTab.getX() + 8, editor.outputTab.getCentreY() }));
    places->setProperty ("remixButton", point (onPage ({ remix.button.getX() + 8, remix.button.getCentreY() })));
    juce::Array<juce::var> bars, barColours;
    for (int stem = 0; stem < zvl::numStems; ++stem)
    {
        bars.add (point (onPage ({ strip (stem).getX() + 2, strip (stem).getCentreY() })));
        barColours.add (rgb (juce::Colour (zvl::palette::cardBody).interpolatedWith (zvl::pianoroll::stemColour (stem), 0.9f)));
    }
    places->setProperty ("accentBars", bars);
    places->setProperty ("accentBarColours", barColours);
    places->setProperty ("accent", rgb (juce::Colour (zvl::palette::accent)));
    places->setProperty ("surface", rgb (juce::Colour (zvl::palette::surface)));
    juce::Array<juce::var> fx, pianoRoll, exportButton;
    for (int stem = 0; stem < zvl::numStems; ++stem)
    {
        fx.add (point (inStrip (stem, controls.fx)));
        pianoRoll.add (point (inStrip (stem, controls.pianoRoll)));
        exportButton.add (point (inStrip (stem, controls.exportButton)));
    }
    places->setProperty ("fx", fx);
    places->setProperty ("pianoRoll", pianoRoll);
    places->setProperty ("exportButton", exportButton);
    places->setProperty ("fullExport", point (onPage (output.exportButton.getCentre())));
    places->setProperty ("callOutSize", point ({ zvl::fxPanelWidth + 2 * callOutBorder, zvl::fxPanelHeight + 2 * callOutBorder }));
    places->setProperty ("eqEdit", point (fxRows[(size_t) zvl::fxEq].edit.getCentre() + border));
    juce::Array<juce::var> names;
    for (auto* name : zvl::stemNames)
        names.add (juce::String (name));
    places->setProperty ("stemNames", names);
    // The framework's pop-up menu: its items lie below its border, one row each (the theme's height).
    places->setProperty ("menuFirstItem", point ({ 40, 8 + 30 / 2 }));
    places->setProperty ("quiet", point ({ 400, 20 }));

    std::cout << juce::JSON::toString (juce::var (places.release())) << std::endl;
    return 0;
}
