#pragma once

#include <ui/BackingStore.h>
#include <ui/Theme.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class ZarvelAudioProcessor;

namespace zvl
{
/** The effects panel's look: a second Theme, shared by every open panel and reference counted by
    the framework, so it exists while a panel does and never outlives the framework's shutdown. */
using FxLookAndFeel = juce::SharedResourcePointer<Theme>;

/** One stem's fifteen insert effects: an on/off pill per effect, an amount knob for thirteen of
    them and an "Edit" button on the EQ row. It lives in a call-out on the desktop, outside the
    editor, and writes straight into the stem's state; every audible change asks the processor
    for a background render, so the window never waits for one.

    The panel holds `owner` (the component that launched it, normally the stem strip) as a safe
    pointer: once that is gone, the panel acts on nothing, because the processor may be going too. */
class FxPanel : public juce::Component
{
public:
    FxPanel (ZarvelAudioProcessor&, int stem, juce::Component* owner);
    ~FxPanel() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** Sets the EQ row's action; the Edit button is enabled exactly while one is set. */
    void setOpenEq (std::function<void()> action);

    /** The panel's pill colouring, the same on/off rule as the Build page's pills. */
    static void styleT (juce::TextButton&, bool on);

    juce::TextButton& pill (int effectId) { return *pills[effectId]; }
    juce::Slider* knob (int effectId) { return knobFor[(size_t) effectId]; }
    juce::TextButton& eqEditButton() { return editEqButton; }
    juce::TooltipWindow& tooltipWindow() { return tooltips; }

private:
    /** Tooltips for this panel only: the editor's own tooltip window only serves its own window,
        and a plain desktop one would double the editor's tips while the panel is open. */
    struct PanelTooltips : juce::TooltipWindow
    {
        explicit PanelTooltips (juce::Component& panelToServe);
        juce::String getTipFor (juce::Component&) override;
        juce::Component& panel;
    };

    void pillClicked (int effectId);
    void knobMoved (int effectId);
    void knobReleased (int effectId);
    bool canAct() const { return owner != nullptr; }

    FxLookAndFeel fxLnf;
    ZarvelAudioProcessor& processor;
    const int stem;
    juce::Component::SafePointer<juce::Component> owner;
    std::function<void()> onOpenEq;
    juce::OwnedArray<juce::TextButton> pills;
    juce::OwnedArray<juce::Slider> knobs;
    juce::TextButton editEqButton { "Edit" };
    bool hasEqButton = false;
    std::array<juce::Slider*, 15> knobFor {};
    PanelTooltips tooltips { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxPanel)
};

/** The desktop call-out that shows an effects panel and owns it. Whoever launched it may delete
    it at any time, which takes the panel with it at once; otherwise it deletes itself when it is
    dismissed (a click outside it, Escape). */
class FxCallOut : public juce::CallOutBox
{
public:
    /** Shows `panel` pointing at `area` (screen coordinates) and makes the box modal. */
    FxCallOut (std::unique_ptr<FxPanel> panel, juce::Rectangle<int> area);
    ~FxCallOut() override;

    FxPanel& getPanel() noexcept { return *panel; }

    /** Dismisses the box unless the pointer is over it. */
    void inputAttemptWhenModal() override;

private:
    std::unique_ptr<FxPanel> panel;
    BackingStoreKeeper backingStore { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxCallOut)
};
} // namespace zvl
