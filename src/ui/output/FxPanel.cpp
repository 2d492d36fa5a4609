/*
 * Builds one stem's effects panel: each effect gets a pill that flips the stem's on flag and asks
 * the processor for a render, and effects with an amount slot also get a knob that stores the
 * amount while dragging and renders on release. The EQ row gets an Edit button instead, which
 * stays disabled until setOpenEq supplies an action. Every handler first checks canAct, so once
 * the launching component is gone nothing is written to the processor. The call-out box owns the
 * panel, shows it modal, and ignores reports of outside input while the pointer is over the box.
 */
#include "FxPanel.h"

#include "StemStripLayout.h"

#include <app/PluginProcessor.h>
#include <ui/LoopWatch.h>
#include <ui/Palette.h>

namespace zvl
{
namespace
{
    constexpr juce::uint32 pillOn = 0xFF10BD82;
    constexpr int tooltipDelayMs = 500;
    constexpr double knobStep = 0.01;
} // namespace

FxPanel::PanelTooltips::PanelTooltips (juce::Component& panelToServe)
    : juce::TooltipWindow (nullptr, tooltipDelayMs), panel (panelToServe)
{
}

juce::String FxPanel::PanelTooltips::getTipFor (juce::Component& c)
{
    // Components outside the panel get no tip, so this window shows only the panel's own tooltips
    // and never doubles another window's.
    return panel.isParentOf (&c) ? juce::TooltipWindow::getTipFor (c) : juce::String();
}

FxPanel::FxPanel (ZarvelAudioProcessor& p, int stemIndex, juce::Component* launcher)
    : processor (p), stem (stemIndex), owner (launcher)
{
    setLookAndFeel (&fxLnf.get());
    tooltips.setLookAndFeel (&fxLnf.get());

    // A stem outside 0..numStems-1 still gets every control, shown off and at zero, without
    // indexing the processor's stem array.
    const bool validStem = juce::isPositiveAndBelow (stem, numStems);
    for (int id = 0; id < numEffects; ++id)
    {
        auto* pillButton = pills.add (new juce::TextButton (fxNames[(size_t) id]));
        styleT (*pillButton, validStem && processor.stems[(size_t) stem].fxOn[(size_t) id].load());
        pillButton->onClick = [this, id] { pillClicked (id); };
        addAndMakeVisible (pillButton);

        // A negative slot means the effect has no amount; its knobFor entry stays null, which
        // resized checks before placing a knob.
        const int slot = fxAmountSlot (id);
        if (slot >= 0)
        {
            auto* k = knobs.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
            k->setRange (0.0, 1.0, knobStep);
            k->setValue (validStem ? processor.stems[(size_t) stem].fxAmount[(size_t) slot].load() : 0.0f,
                         juce::dontSendNotification);
            // A double-click returns the knob to this effect's own reset value rather than the
            // bottom of the 0..1 range.
            k->setDoubleClickReturnValue (true, fxKnobResetValue (id));
            k->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (palette::accent));
            k->setTooltip ("Amount");
            k->onValueChange = [this, id] { knobMoved (id); };
            k->onDragEnd = [this, id] { knobReleased (id); };
            knobFor[(size_t) id] = k;
            addAndMakeVisible (k);
        }
        else if (id == fxEq)
        {
            editEqButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::surface));
            editEqButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::lightAccent));
            editEqButton.setTooltip ("Open the 4-band EQ curve editor");
            editEqButton.onClick = [this]
            {
                if (onOpenEq)
                    onOpenEq();
            };
            // The button stays disabled until setOpenEq gives it an action.
            editEqButton.setEnabled (false);
            addAndMakeVisible (editEqButton);
            hasEqButton = true;
        }
    }

    setSize (fxPanelWidth, fxPanelHeight);
}

FxPanel::~FxPanel()
{
    // Both components drop their pointer to the shared Theme before the members are destroyed, so
    // neither keeps pointing at a look-and-feel that the shared pointer may release.
    tooltips.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void FxPanel::setOpenEq (std::function<void()> action)
{
    onOpenEq = std::move (action);
    editEqButton.setEnabled (onOpenEq != nullptr);
}

void FxPanel::styleT (juce::TextButton& b, bool on)
{
    const auto face = juce::Colour (on ? pillOn : palette::surface);
    const auto text = juce::Colour (on ? palette::background : palette::muted);
    b.setColour (juce::TextButton::buttonColourId, face);
    b.setColour (juce::TextButton::textColourOffId, text);
    b.setColour (juce::TextButton::textColourOnId, text);
}

void FxPanel::paint (juce::Graphics& g)
{
    // The panel shows in a call-out, a window of its own: the loop watch names its paints here.
    loopwatch::paintBegan();
    g.fillAll (juce::Colour (palette::cardBody));
}

void FxPanel::paintOverChildren (juce::Graphics& g)
{
    loopwatch::paintEnded (*this, g.getClipBounds());
}

void FxPanel::resized()
{
    // The layout gives one row per effect; knob bounds are applied only where a knob exists, and
    // the edit bounds only on the EQ row when the button was made.
    const auto rows = layoutFxPanel (getWidth(), getHeight(), hasEqButton);
    for (const auto& row : rows)
    {
        pills[row.effect]->setBounds (row.pill);
        if (auto* k = knobFor[(size_t) row.effect])
            k->setBounds (row.knob);
        if (row.effect == fxEq && hasEqButton)
            editEqButton.setBounds (row.edit);
    }
}

void FxPanel::pillClicked (int effectId)
{
    // Nothing changes once the owner is gone or when the stem is out of range.
    if (! canAct() || ! juce::isPositiveAndBelow (stem, numStems))
        return;

    auto& flag = processor.stems[(size_t) stem].fxOn[(size_t) effectId];
    // The flag is inverted and stored, a render of this stem is requested, then the pill is
    // recoloured; a pill that was on stores false and takes the surface colour.
    const bool on = ! flag.load();
    flag = on;
    processor.requestStemRender (stem);
    styleT (*pills[effectId], on);
}

void FxPanel::knobMoved (int effectId)
{
    // Only stores the amount: dragging is silent until the release renders.
    if (canAct())
        processor.setStemFxAmount (stem, effectId, (float) knobFor[(size_t) effectId]->getValue(), false);
}

void FxPanel::knobReleased (int effectId)
{
    // The final true asks for the render that knobMoved held back during the drag.
    if (canAct())
        processor.setStemFxAmount (stem, effectId, (float) knobFor[(size_t) effectId]->getValue(), true);
}

//==================================================================================================
FxCallOut::FxCallOut (std::unique_ptr<FxPanel> p, juce::Rectangle<int> area)
    : juce::CallOutBox (*p, area, nullptr), panel (std::move (p))
{
    // The first true takes keyboard focus; the last lets the modal manager delete the box, and
    // with it the panel, when it is dismissed.
    setVisible (true);
    enterModalState (true, nullptr, true);
}

FxCallOut::~FxCallOut() = default;

void FxCallOut::inputAttemptWhenModal()
{
    // On X11 the framework also reports one of our windows appearing or moving (the EQ editor
    // that this panel's Edit button opens) as input outside the modal box. Only a pointer away
    // from the box is the user leaving it.
    const auto pointer = getLocalPoint (nullptr, juce::Desktop::getMousePosition());
    // With the pointer inside the box the report is ignored and the box stays open.
    if (hitTest (pointer.x, pointer.y))
        return;
    juce::CallOutBox::inputAttemptWhenModal();
}
} // namespace zvl
