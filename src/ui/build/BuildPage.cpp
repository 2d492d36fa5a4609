/*
 * Hosts the Build page: a vertically scrolling viewport over the form's Content, above a fixed
 * strip. The strip holds the human-input meter, the selection-limit label, the Compose button, a
 * randomize die and an info button that opens an InfluenceInfo call-out. Each form change reaches
 * refreshMeter through Content's onChange, and refreshMeter reads the processor's spec for the
 * meter target and for the estimate's text and colour. rebuild replaces the Content: it closes
 * pop-ups and cancels any open tempo editor, then attaches, sizes and scrolls the new form to the
 * top.
 */
#include "BuildPage.h"

#include "BuildLayout.h"
#include "BuildPageContent.h"
#include "DiceButton.h"

#include <app/PluginProcessor.h>
#include <ui/Fonts.h>
#include <ui/Palette.h>

namespace zvl
{
namespace
{
// The form is made this much narrower than the page so the vertical scrollbar does not cover the
// cards' right edges.
constexpr int formScrollBarRoom = 12;
// The panel's fixed size, which paint fills from the top down.
constexpr int infoWidth = 580, infoHeight = 724;
constexpr int buttonGapToMeter = 12;

/** The read-only panel of the info button: how each group of selections shapes the music. */
class InfluenceInfo : public juce::Component
{
public:
    // The size is set at construction so the call-out box can fit itself around the panel.
    InfluenceInfo() { setSize (infoWidth, infoHeight); }
    ~InfluenceInfo() override = default;

    void paint (juce::Graphics& g) override
    {
        // The descriptions hold UTF-8 escape bytes, so each is read with fromUTF8 when drawn.
        static const char* const rows[][2] = {
            { "Genre / Groove", "Sets the overall style and rhythmic feel of the beat." },
            { "Key & Scale", "The harmonic character \xe2\x80\x94 e.g. Phrygian reads dark and exotic, Major bright and uplifting." },
            { "Tempo (BPM)", "Speed and feel \xe2\x80\x94 Trap / Drill at high BPM take on a half-time feel." },
            { "Instruments", "Enable a family, then pick its sound. Your picks are named prominently in the brief, led by the first one." },
            { "Drums", "Your kick / snare / hat / percussion picks shape the drum character." },
            { "Melody & Harmony", "Techniques (motifs, counter-melody, 7th chords, voice leading) guide how the parts are written." },
            { "Mood", "The emotional tone the AI aims for." },
            { "Arrangement", "The section order (Intro / Verse / Hook / Outro) the track follows." },
        };

        static constexpr int insetX = 28, insetY = 24, titleRow = 32, conceptRow = 18, conceptGap = 10;
        static constexpr int introRow = 46, introGap = 12, rowHeight = 60, rowTitle = 21;
        static constexpr int introLines = 3, rowLines = 2, footerLines = 4;

        const auto w = getWidth(), h = getHeight();
        g.fillAll (juce::Colour (palette::cardBody));
        g.setColour (juce::Colour (palette::border));
        g.drawRect (getLocalBounds(), 1);

        auto area = juce::Rectangle<int> (insetX, insetY, juce::jmax (w - 2 * insetX, 0), juce::jmax (h - 2 * insetY, 0));
        // Each take cuts a slice off the top of the shrinking area, never more than remains.
        auto take = [&area] (int n) { return area.removeFromTop (juce::jmin (n, area.getHeight())); };

        g.setColour (juce::Colour (palette::text));
        g.setFont (logoFont (24.0f, true).withExtraKerningFactor (0.04f));
        g.drawText ("How your choices shape the music", take (titleRow), juce::Justification::centredLeft, false);
        g.setColour (juce::Colour (palette::gold));
        g.setFont (uiFont (11.5f, true).withExtraKerningFactor (0.16f));
        g.drawText ("AURALYND", take (conceptRow), juce::Justification::centredLeft, false);
        take (conceptGap);
        g.setColour (juce::Colour (palette::muted));
        g.setFont (uiFont (14.0f, false));
        g.drawFittedText ("Every selection on the Build page is compiled into a detailed brief that guides the AI composer. "
                          "Here's what each one does:",
                          take (introRow), juce::Justification::topLeft, introLines);
        take (introGap);

        // The eight rows take 60 pixels each, 480 in all, after 142 pixels of heading and intro.
        // That leaves 724 - 24 - 622 = 78 pixels for the footer.
        for (auto& row : rows)
        {
            auto r = take (rowHeight);
            g.setColour (juce::Colour (palette::accent));
            g.setFont (uiFont (14.5f, true));
            g.drawText (row[0], r.removeFromTop (juce::jmin (rowTitle, r.getHeight())), juce::Justification::topLeft, false);
            g.setColour (juce::Colour (palette::muted));
            g.setFont (uiFont (13.5f, false));
            g.drawFittedText (juce::String::fromUTF8 (row[1]), r, juce::Justification::topLeft, rowLines);
        }

        g.setColour (juce::Colour (palette::dimText));
        g.setFont (uiFont (13.0f, false));
        // The footer gets whatever area is left, fitted into at most four lines.
        g.drawFittedText (juce::String::fromUTF8 ("The Human Input Meter tracks how much of the result your choices author. The AI "
                                                  "treats these as strong influences, not exact samples \xe2\x80\x94 to lock an exact "
                                                  "sound, host your own VST3 / LV2 on a stem (INST, on the Output page)."),
                          area, juce::Justification::topLeft, footerLines);
    }
};
} // namespace

BuildPage::BuildPage (ZarvelAudioProcessor& p) : processor (p)
{
    infoButton.setButtonText (juce::String::fromUTF8 ("\xe2\x93\x98"));

    // The Content is owned here, not by the viewport (the false below). Its onChange keeps the
    // meter and limit label current; attachContent sets the same hook again for each new Content.
    content = std::make_unique<Content> (processor);
    content->onChange = [this] { refreshMeter(); };

    viewport.setViewedComponent (content.get(), false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    addAndMakeVisible (meter);

    limitLabel.setJustificationType (juce::Justification::centredRight);
    limitLabel.setFont (uiFont (10.5f, false));
    limitLabel.setColour (juce::Label::textColourId, juce::Colour (palette::dimText));
    limitLabel.setTooltip ("How much of the AI selection budget your choices use (out of 1024 characters). Above the limit, "
                           "the most important choices are kept and the rest summarised.");
    addAndMakeVisible (limitLabel);

    composeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::accent));
    composeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::background));
    composeButton.onClick = [this]
    {
        if (onCompose)
            onCompose();
    };
    addAndMakeVisible (composeButton);

    // The die is configured and shown before it is moved into diceButton. resized still checks for
    // null before placing it.
    auto die = std::make_unique<DiceButton>();
    die->setTooltip ("Randomize everything");
    die->onClick = [this] { content->randomizeEverything(); };
    addAndMakeVisible (*die);
    diceButton = std::move (die);

    infoButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::surface));
    infoButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::lightAccent));
    infoButton.setTooltip ("How your selections shape the music");
    infoButton.onClick = [this] { showInfluenceInfo(); };
    addAndMakeVisible (infoButton);

    // Fills the meter and the limit label before any change has been made.
    refreshMeter();
}

BuildPage::~BuildPage()
{
    // Pop-ups and the tempo editor are closed first. The viewport then drops its pointer to the
    // content, which the page still owns.
    dismissCallOuts();
    viewport.setViewedComponent (nullptr, false);
}

void BuildPage::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto l = build::stripLayout (w, h);
    viewport.setBounds (l.viewport);

    const auto formWidth = juce::jmax (w - formScrollBarRoom, 0);
    // The content keeps the height it last set for itself. Only a height under 1, as at the first
    // layout, starts from the viewport's height.
    content->setSize (formWidth, content->getHeight() < 1 ? l.viewport.getHeight() : content->getHeight());
    content->resized(); // a width that did not change still needs the form's own height

    meter.setBounds (l.meter);
    // Tells the meter how far its right edge reaches past a point 12 pixels left of the info
    // button. On a 1000-wide page, the meter ends at 976 and the info button starts at 898, so 976
    // - 886 = 90 pixels are reserved.
    meter.setReservedRight (juce::jmax (0, l.meter.getRight() - (l.info.getX() - buttonGapToMeter)));
    limitLabel.setBounds (l.limitLabel);
    composeButton.setBounds (l.compose);
    infoButton.setBounds (l.info);
    if (diceButton != nullptr)
        diceButton->setBounds (l.dice);
}

void BuildPage::refreshMeter()
{
    const auto& spec = processor.spec;
    meter.setTarget ((float) spec.humanInputPercent());

    const auto n = build::selectionEstimate (spec);
    const auto text = build::selectionLimitText (n);
    // Text and colour are compared before being set, so a refresh that changes nothing leaves the
    // label untouched.
    if (limitLabel.getText() != text)
        limitLabel.setText (text, juce::dontSendNotification);
    const auto colour = build::selectionColour (n);
    if (limitLabel.findColour (juce::Label::textColourId) != colour)
        limitLabel.setColour (juce::Label::textColourId, colour);
}

void BuildPage::dismissCallOuts()
{
    // With no form there are no pop-ups and no tempo editor to close.
    if (content == nullptr)
        return;
    content->dismissCallOuts();
    // Taking the form off screen moves the keyboard focus, which would commit an open tempo
    // editor's text over a blueprint that has just been replaced.
    content->bpmReadout.cancel();
}

void BuildPage::attachContent()
{
    content->onChange = [this] { refreshMeter(); };
    viewport.setViewedComponent (content.get(), false);
    // A newly attached form always starts scrolled to the top.
    viewport.setViewPosition (0, 0);
}

void BuildPage::rebuild()
{
    // Pop-ups of the old form point into it: they are closed before it goes, and a focused tempo
    // editor goes without committing (see BpmReadout).
    dismissCallOuts();
    // The new form is built while the old one is still attached. The viewport is then cleared
    // before the swap, so it never holds a pointer to the destroyed form.
    auto fresh = std::make_unique<Content> (processor);
    viewport.setViewedComponent (nullptr, false);
    content = std::move (fresh);
    attachContent();
    // resized gives the new form its width and lets it compute its own height.
    resized();
    // The view is reset to the top again once the new form has its real size.
    viewport.setViewPosition (0, 0);
    refreshMeter();
}

void BuildPage::showInfluenceInfo()
{
    // A box that is still open is dismissed first, so repeated clicks show a single panel.
    if (auto* open = infoBox.getComponent())
        open->dismiss();
    // The call-out points at the info button's screen bounds and takes the new panel in.
    infoBox = &juce::CallOutBox::launchAsynchronously (std::make_unique<InfluenceInfo>(), infoButton.getScreenBounds(), nullptr);
}
} // namespace zvl
