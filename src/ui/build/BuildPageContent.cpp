/*
 * Builds every control once from the processor's blueprint (`processor.spec`) and wires it to
 * write its own field back, each edit ending in `changed()`, which runs `onChange` if set.
 * Geometry comes from `build::formLayout`, fed the width and the pill texts the buttons currently
 * carry; `resized` places the children, keeps the card rectangles and texts that `paint` draws,
 * and sets the content's own height. Pop-ups opened through `launchCallOut` are kept in
 * `callOuts`, so `dismissCallOuts` can close them, together with any picker's open call-out, when
 * the form is destroyed. Audio files dragged onto the form go to the custom drum store, after
 * which the drum pickers' options are rebuilt.
 */
#include "BuildPageContent.h"

#include "DrumSamples.h"
#include "PillStyle.h"

#include <app/PluginProcessor.h>
#include <model/CustomStores.h>
#include <model/DrumLibrary.h>
#include <ui/Fonts.h>
#include <ui/Palette.h>

#include <algorithm>

namespace zvl
{
namespace
{
// Corner radii for the drop highlight, the cards and the plate behind the drop hint.
constexpr float dropCorner = 12.0f, cardCorner = 12.0f, plateCorner = 8.0f;
constexpr juce::uint32 dropFill = 0x1F12C98A;
constexpr juce::uint32 lyricsHighlight = 0x4C12C98A;

// The pill is owned by `row`, which deletes it; the raw pointer returned stays valid for click
// handlers as long as the row keeps it.
juce::TextButton* addPill (juce::Component& parent, juce::OwnedArray<juce::TextButton>& row, const juce::String& text, bool on)
{
    auto* pill = row.add (new juce::TextButton (text));
    stylePill (*pill, on);
    parent.addAndMakeVisible (pill);
    return pill;
}

void colourButton (juce::TextButton& b, juce::uint32 body, juce::uint32 text)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (body));
    b.setColour (juce::TextButton::textColourOffId, juce::Colour (text));
}

// One toggle pill per entry of `flags`, labelled from `names`. The handler captures `flags` by
// reference, so the array must outlive the pills; here it is always an array inside the
// processor's blueprint.
template <size_t n>
void addFlagPills (juce::Component& parent, juce::OwnedArray<juce::TextButton>& row, const NameTable& names,
                   std::array<bool, n>& flags, std::function<void()> changed)
{
    for (int i = 0; i < (int) n; ++i)
    {
        auto* pill = addPill (parent, row, names[i], flags[(size_t) i]);
        pill->onClick = [pill, &flags, i, changed]
        {
            flags[(size_t) i] = ! flags[(size_t) i];
            stylePill (*pill, flags[(size_t) i]);
            changed();
        };
    }
}

// Texts in row order, which is the order the layout flows them.
juce::StringArray textsOf (const juce::OwnedArray<juce::TextButton>& row)
{
    juce::StringArray texts;
    for (auto* b : row)
        texts.add (b->getButtonText());
    return texts;
}

// Stops at the shorter of the two lists, so a pill without a rectangle keeps its old bounds.
void place (const juce::OwnedArray<juce::TextButton>& row, const std::vector<juce::Rectangle<int>>& bounds)
{
    for (int i = 0; i < row.size() && i < (int) bounds.size(); ++i)
        row[i]->setBounds (bounds[(size_t) i]);
}
} // namespace

// Built-in sounds come first, so an option index below `builtinCount` is a built-in sound and any
// later index is a custom sample. For example, 5 built-ins and 2 custom samples give 7 labels with
// `builtinCount` = 5. An out-of-range part gets only the built-in labels, because the store is
// indexed only after the range check.
juce::StringArray drumPickerOptions (int part, int& builtinCount)
{
    builtinCount = builtinDrumSoundCount (part);
    juce::StringArray labels;
    for (int i = 0; i < builtinCount; ++i)
        labels.add (drumLabel (part, i));
    if (juce::isPositiveAndBelow (part, numDrumParts))
        for (auto& drum : customDrumStore()[(size_t) part])
            labels.add (drum.name);
    return labels;
}

BuildPage::Content::Content (ZarvelAudioProcessor& p) : processor (p)
{
    auto& spec = processor.spec;
    // Shared by the mood, melody and harmony rows, whose handlers only need to report the edit.
    const auto notify = [this] { changed(); };

    // The screen shows what COMPOSE sends. Projects, the saved state and undo snapshots arrive
    // in range already (they are normalised where they enter, before any snapshot is taken), so
    // this only guards a blueprint set directly by code.
    spec.bpm = juce::jlimit (build::minTempo, build::maxTempo, spec.bpm);

    // Foundation.
    for (int k = 0; k < keyNames.size(); ++k)
        keyBox.addItem (keyNames[k], k + 1);
    // Item ids are the key index plus one, because a ComboBox reserves id 0 for "nothing
    // selected". A root of -1 therefore maps to id 0 and shows no key.
    keyBox.setSelectedId (spec.root + 1, juce::dontSendNotification);
    keyBox.onChange = [this]
    {
        // An empty selection (id 0) writes nothing: -1 is no key.
        const auto id = keyBox.getSelectedId();
        if (id < 1)
            return;
        processor.spec.root = id - 1;
        changed();
    };
    addAndMakeVisible (keyBox);

    tempoSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    tempoSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A step of 1 keeps the value whole, so the `(int)` cast in the handler loses nothing.
    tempoSlider.setRange (build::minTempo, build::maxTempo, 1.0);
    tempoSlider.setValue (spec.bpm, juce::dontSendNotification);
    tempoSlider.onValueChange = [this]
    {
        processor.spec.bpm = (int) tempoSlider.getValue();
        // The slider's range already limits the value; the clamp keeps the readout in range even
        // if the range and the constants ever differ.
        bpmReadout.value = juce::jlimit (build::minTempo, build::maxTempo, processor.spec.bpm);
        bpmReadout.repaint();
        changed();
    };
    addAndMakeVisible (tempoSlider);

    bpmReadout.value = spec.bpm;
    // Typing in the readout moves the slider without notification, so the slider's handler does
    // not run and `changed()` fires once per edit.
    bpmReadout.onChange = [this] (int tempo)
    {
        processor.spec.bpm = tempo;
        tempoSlider.setValue (tempo, juce::dontSendNotification);
        changed();
    };
    addAndMakeVisible (bpmReadout);

    // Vocals.
    lyricsEditor.setMultiLine (true, true);
    lyricsEditor.setReturnKeyStartsNewLine (true);
    lyricsEditor.setFont (uiFont (14.0f, false));
    lyricsEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (palette::surface));
    lyricsEditor.setColour (juce::TextEditor::textColourId, juce::Colour (palette::text));
    lyricsEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (palette::border));
    lyricsEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (palette::accent));
    lyricsEditor.setColour (juce::TextEditor::highlightColourId, juce::Colour (lyricsHighlight));
    lyricsEditor.setColour (juce::CaretComponent::caretColourId, juce::Colour (palette::accent));
    // Caps the typed text at the blueprint's maximum length, so the editor never holds more than
    // the spec accepts.
    lyricsEditor.setInputRestrictions (BuildSpec::maxLyricsLength);
    // No change message is sent, so loading the blueprint's lyrics does not count as an edit.
    lyricsEditor.setText (spec.lyrics, false);
    lyricsEditor.setTextToShowWhenEmpty (
        juce::String::fromUTF8 ("Optional \xe2\x80\x94 write or paste lyrics to generate a vocal take. Leave empty for an instrumental."),
        juce::Colour (palette::dimText));
    lyricsEditor.onTextChange = [this]
    {
        processor.spec.lyrics = lyricsEditor.getText();
        updateLyricsCount();
        changed();
    };
    addAndMakeVisible (lyricsEditor);

    lyricsCountLabel.setJustificationType (juce::Justification::centredRight);
    lyricsCountLabel.setFont (uiFont (10.5f, false));
    lyricsCountLabel.setColour (juce::Label::textColourId, juce::Colour (palette::dimText));
    // Added hidden: it is shown only once `resized` has given it bounds.
    addChildComponent (lyricsCountLabel);
    updateLyricsCount();

    vocalistLabel.setText ("Lead vocalist", juce::dontSendNotification);
    vocalistLabel.setFont (uiFont (10.5f, false));
    vocalistLabel.setColour (juce::Label::textColourId, juce::Colour (palette::dimText));
    addAndMakeVisible (vocalistLabel);

    // Pill `i` maps to a gender through `build::voiceGenderFor`. The pills act as one exclusive
    // choice, so every click restyles the whole row from the blueprint instead of flipping a
    // single pill.
    for (int i = 0; i < 3; ++i)
    {
        auto* pill = addPill (*this, vocalistPills, juce::StringArray { "Any", "Male", "Female" }[i], false);
        pill->onClick = [this, i]
        {
            processor.spec.voiceGender = build::voiceGenderFor (i);
            restyleVocalistPills();
            changed();
        };
    }
    restyleVocalistPills();

    for (int s = 0; s < scaleNames.size(); ++s)
    {
        // Exactly one scale pill is lit: the one whose index equals `spec.scale`.
        auto* pill = addPill (*this, scalePills, scaleNames[s], s == spec.scale);
        pill->onClick = [this, s]
        {
            processor.spec.scale = s;
            restyleScalePills();
            changed();
        };
    }

    // Drums. The first picker's options are the first use of the custom drum store.
    for (int part = 0; part < numDrumParts; ++part)
    {
        auto* picker = drumPickers.add (new MultiPicker());
        picker->title = drumPartNames[part];
        // Besides returning the labels, this writes the part's built-in count into
        // `spec.drumCount`, so the blueprint can tell built-in choices from samples.
        picker->options = drumPickerOptions (part, spec.drumCount[(size_t) part]);
        picker->setSelection (spec.drum[(size_t) part]);
        picker->onChange = [this, part, picker]
        {
            processor.spec.drum[(size_t) part] = picker->getSelection();
            changed();
        };
        addAndMakeVisible (picker);

        // Added hidden; `installExtras` gives these buttons their handlers and shows them.
        auto* audition = auditionButtons.add (new juce::TextButton (juce::String::fromUTF8 ("\xe2\x96\xb6")));
        colourButton (*audition, palette::surface, palette::lightAccent);
        audition->setTooltip ("Audition the first selected sound");
        addChildComponent (audition);
    }

    samplesButton.setButtonText (juce::String::fromUTF8 ("\xef\xbc\x8b Samples"));
    colourButton (samplesButton, palette::cardBody, palette::lightAccent);
    samplesButton.setTooltip (juce::String::fromUTF8 ("Add your own drum samples \xe2\x80\x94 pick a folder or drag .wav files onto the "
                                                      "Drums card; their names become options and the audition plays the file."));
    addChildComponent (samplesButton);

    drumsInfoButton.setButtonText (juce::String::fromUTF8 ("\xe2\x93\x98"));
    colourButton (drumsInfoButton, 0x00000000, palette::dimText);
    drumsInfoButton.setTooltip ("How drum selections affect the AI generation");
    addChildComponent (drumsInfoButton);

    // Instruments.
    for (int f = 0; f < numInstrumentFamilies; ++f)
    {
        // The family pill switches the family on or off and marks the picker active or inactive;
        // the picker's selection is kept either way.
        auto* pill = addPill (*this, familyPills, instFamilyNames[f], spec.instOn[(size_t) f]);
        auto* picker = instPickers.add (new MultiPicker());
        picker->options = instOptions (f);
        picker->title = instFamilyNames[f];
        picker->setSelection (spec.instSel[(size_t) f]);
        picker->setActive (spec.instOn[(size_t) f]);
        picker->onChange = [this, f, picker]
        {
            processor.spec.instSel[(size_t) f] = picker->getSelection();
            changed();
        };
        addAndMakeVisible (picker);

        pill->onClick = [this, f, pill, picker]
        {
            auto& on = processor.spec.instOn[(size_t) f];
            on = ! on;
            stylePill (*pill, on);
            picker->setActive (on);
            picker->repaint();
            changed();
        };
    }

    // Kept in its own method so the genre row can be rebuilt after genres are added or removed.
    buildGrooves();

    addFlagPills (*this, moodPills, moodNames, spec.mood, notify);
    addFlagPills (*this, melodyPills, melodyNames, spec.melody, notify);
    addFlagPills (*this, harmonyPills, harmonyNames, spec.harmony, notify);

    // Arrangement.
    for (int s = 0; s < sectionNames.size(); ++s)
    {
        // Each click appends the section's index, so repeats are allowed and the arrangement keeps
        // the order of the clicks.
        auto* b = sectionButtons.add (new juce::TextButton ("+ " + sectionNames[s]));
        colourButton (*b, palette::surface, palette::text);
        b->onClick = [this, s]
        {
            processor.spec.arrangement.push_back (s);
            syncArrangement();
            changed();
        };
        addAndMakeVisible (b);
    }
    colourButton (clearButton, palette::surface, palette::red);
    clearButton.onClick = [this]
    {
        processor.spec.arrangement.clear();
        syncArrangement();
        changed();
    };
    addAndMakeVisible (clearButton);
    colourButton (autoButton, palette::surface, palette::lightAccent);
    autoButton.onClick = [this]
    {
        processor.spec.arrangement = BuildSpec::defaultArrangement();
        syncArrangement();
        changed();
    };
    addAndMakeVisible (autoButton);
    orderLabel.setColour (juce::Label::textColourId, juce::Colour (palette::lightAccent));
    orderLabel.setFont (uiFont (13.5f, true));
    addAndMakeVisible (orderLabel);
    syncArrangement();

    // Runs last, after every control it wires up exists.
    installExtras();
}

BuildPage::Content::~Content()
{
    // Call-outs are closed before the pickers and buttons they point at are destroyed.
    dismissCallOuts();
    closeExtras();
}

void BuildPage::Content::changed()
{
    if (onChange)
        onChange();
}

//==============================================================================
void BuildPage::Content::updateLyricsCount()
{
    lyricsCountLabel.setText (build::lyricsCountText (lyricsEditor.getText()), juce::dontSendNotification);
}

void BuildPage::Content::syncArrangement()
{
    orderLabel.setText (build::arrangementText (processor.spec.arrangement), juce::dontSendNotification);
}

void BuildPage::Content::restyleScalePills()
{
    for (int i = 0; i < scalePills.size(); ++i)
        stylePill (*scalePills[i], i == processor.spec.scale);
}

void BuildPage::Content::restyleVocalistPills()
{
    // The blueprint's voice gender is mapped back to a pill index, and only that pill is lit.
    const auto selected = build::vocalistIndex (processor.spec.voiceGender);
    for (int i = 0; i < vocalistPills.size(); ++i)
        stylePill (*vocalistPills[i], i == selected);
}

void BuildPage::Content::buildGrooves()
{
    // Deletes the old pills, the trailing extra pill included, before the row is rebuilt.
    // `grooveCount` records how many of the pills are genres, which is what `restyleGroovePills`
    // relies on.
    groovePills.clear();
    const auto genres = allGrooves();
    grooveCount = genres.size();
    const auto& selected = processor.spec.groove;
    for (int i = 0; i < genres.size(); ++i)
        addGroovePill (genres[i], i, std::find (selected.begin(), selected.end(), i) != selected.end());
    addGenrePill();
}

// A new genre is appended, so the selection keeps its click order; a selected one is removed only
// while another remains. For example, {2, 5}: toggling 2 gives {5}, and toggling 5 after that
// leaves {5} unchanged.
void BuildPage::Content::toggleGroove (int index)
{
    auto& groove = processor.spec.groove;
    const auto found = std::find (groove.begin(), groove.end(), index);
    if (found == groove.end())
        groove.push_back (index);
    else if (groove.size() > 1)
        groove.erase (found);
    restyleGroovePills();
    changed();
}

void BuildPage::Content::restyleGroovePills()
{
    const auto& groove = processor.spec.groove;
    // Bounded by `grooveCount`, so any pill appended after the genre pills keeps its own style.
    for (int k = 0; k < grooveCount && k < groovePills.size(); ++k)
        stylePill (*groovePills[k], std::find (groove.begin(), groove.end(), k) != groove.end());
}

// The surviving selection is computed from the old selection and the new option count before the
// options are replaced. It is then applied to the picker and written back to `spec.drum`, so the
// screen and the blueprint agree. `onChange` is left to the caller.
void BuildPage::Content::refreshDrumOptions()
{
    auto& spec = processor.spec;
    for (int part = 0; part < numDrumParts && part < drumPickers.size(); ++part)
    {
        auto* picker = drumPickers[part];
        const auto labels = drumPickerOptions (part, spec.drumCount[(size_t) part]);
        const auto kept = drumsamples::keepExistingOptions (picker->getSelection(), labels.size());
        picker->options = labels;
        picker->repaint();
        picker->setSelection (kept);
        spec.drum[(size_t) part] = kept;
    }
}

//==============================================================================
juce::CallOutBox& BuildPage::Content::launchCallOut (std::unique_ptr<juce::Component> panel, juce::Rectangle<int> target)
{
    // With no parent component the box is placed on the desktop at `target`. Entries whose box has
    // already closed are null and are pruned first, so the list does not keep growing.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (panel), target, nullptr);
    callOuts.erase (std::remove_if (callOuts.begin(), callOuts.end(), [] (auto& b) { return b == nullptr; }), callOuts.end());
    callOuts.emplace_back (&box);
    return box;
}

// Also closes any call-out a drum or instrument picker opened itself, since those never pass
// through `launchCallOut`.
void BuildPage::Content::dismissCallOuts()
{
    for (auto& box : callOuts)
        if (box != nullptr)
            box->dismiss();
    callOuts.clear();
    for (auto* pickers : { &drumPickers, &instPickers })
        for (auto* picker : *pickers)
            if (auto* box = picker->getOpenCallOut())
                box->dismiss();
}

//==============================================================================
build::FormTexts BuildPage::Content::currentTexts() const
{
    build::FormTexts t;
    t.scales = textsOf (scalePills);
    t.grooves = textsOf (groovePills);
    t.moods = textsOf (moodPills);
    t.melodies = textsOf (melodyPills);
    t.harmonies = textsOf (harmonyPills);
    t.sections = textsOf (sectionButtons);
    t.vocalists = textsOf (vocalistPills);
    return t;
}

// Maps a card number to its die. Cards without a die, and dice that were never created, give
// nullptr, and `resized` skips them.
juce::Component* BuildPage::Content::cardDie (int card) const
{
    switch (card)
    {
        case build::drumsCard: return drumsDice.get();
        case build::instrumentsCard: return instrumentsDice.get();
        case build::grooveCard: return grooveDice.get();
        case build::moodCard: return moodDice.get();
        case build::melodyCard: return melodyDice.get();
        case build::harmonyCard: return harmonyDice.get();
        default: return nullptr;
    }
}

void BuildPage::Content::resized()
{
    // Pill widths depend on their texts, so the layout is computed from the texts the buttons
    // carry now, not from the name tables.
    const auto l = build::formLayout (getWidth(), currentTexts());
    cardBounds = l.cards;
    cardTexts = l.texts;
    dropArea = l.dropArea;

    keyBox.setBounds (l.keyBox);
    tempoSlider.setBounds (l.tempoSlider);
    bpmReadout.setBounds (l.bpmReadout);
    place (scalePills, l.scalePills);

    for (int i = 0; i < drumPickers.size() && i < numDrumParts; ++i)
    {
        drumPickers[i]->setBounds (l.drumPickers[(size_t) i]);
        auditionButtons[i]->setBounds (l.auditionButtons[(size_t) i]);
    }
    samplesButton.setBounds (l.samplesButton);
    drumsInfoButton.setBounds (l.drumsInfoButton);

    for (int i = 0; i < familyPills.size() && i < numInstrumentFamilies; ++i)
    {
        familyPills[i]->setBounds (l.familyPills[(size_t) i]);
        instPickers[i]->setBounds (l.instPickers[(size_t) i]);
    }

    place (groovePills, l.groovePills);
    place (moodPills, l.moodPills);
    place (melodyPills, l.melodyPills);
    place (harmonyPills, l.harmonyPills);

    place (sectionButtons, l.sectionButtons);
    autoButton.setBounds (l.autoButton);
    clearButton.setBounds (l.clearButton);
    orderLabel.setBounds (l.orderLabel);

    lyricsEditor.setBounds (l.lyricsEditor);
    lyricsCountLabel.setBounds (l.lyricsCountLabel);
    // Shown from the first layout on; until then it has no bounds.
    lyricsCountLabel.setVisible (true);
    vocalistLabel.setBounds (l.vocalistLabel);
    place (vocalistPills, l.vocalistPills);

    for (int card = 0; card < build::numCards; ++card)
        if (auto* die = cardDie (card))
            die->setBounds (l.dice[(size_t) card]);

    // The content sets its own height and the viewport scrolls it. The call re-enters `resized`
    // only when the height actually changes, and the second pass, with the same width, yields the
    // same height, so the recursion ends.
    if (l.height != getHeight())
        setSize (getWidth(), l.height);
}

void BuildPage::Content::paint (juce::Graphics& g)
{
    drawCanvas (g, getLocalBounds());
    // Cards are painted under the child controls; their headings and texts come from the layout's
    // text list.
    for (auto& card : cardBounds)
        drawCard (g, card.toFloat(), cardCorner, juce::Colour (palette::cardBody));
    for (auto& t : cardTexts)
        drawSymbolText (g, t.text, t.font, t.colour, t.area, juce::Justification (t.justification), false);
}

void BuildPage::Content::paintOverChildren (juce::Graphics& g)
{
    // Drawn only while files hover over the form and the layout gave the drop area a non-empty
    // size.
    if (dropHover && dropArea.getWidth() >= 1 && dropArea.getHeight() >= 1)
    {
        const auto area = dropArea.toFloat();
        g.setColour (juce::Colour (dropFill));
        g.fillRoundedRectangle (area, dropCorner);
        g.setColour (juce::Colour (palette::accent));
        g.drawRoundedRectangle (area.reduced (1.0f), dropCorner, 2.0f);

        // The text sits on its own plate: drawn straight over the pickers it would run through
        // their labels.
        const auto font = uiFont (13.0f, true);
        const auto text = build::dropHintText();
        // The plate is sized from the hint text's measured width.
        const auto plate = build::dropHintPlate (dropArea, symbolTextWidth (text, font));
        g.setColour (juce::Colour (palette::cardBody));
        g.fillRoundedRectangle (plate.toFloat(), plateCorner);
        g.setColour (juce::Colour (palette::accent));
        g.drawRoundedRectangle (plate.toFloat().reduced (0.5f), plateCorner, 1.0f);
        drawSymbolText (g, text, font, juce::Colour (palette::accent), plate, juce::Justification::centred, false);
    }
}

//==============================================================================
bool BuildPage::Content::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only drags the layout rules accept as audio turn on the hover highlight and reach
    // `filesDropped`.
    return build::isAudioDrop (files);
}

void BuildPage::Content::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHover = true;
    repaint();
}

void BuildPage::Content::fileDragExit (const juce::StringArray&)
{
    dropHover = false;
    repaint();
}

// The highlight is cleared first, whatever the outcome. When at least one file was added, the
// option lists, the layout and the blueprint's drum selections are refreshed and `onChange` runs.
// Refused files are reported in an asynchronous alert tied to this form, and the final repaint
// removes the highlight.
void BuildPage::Content::filesDropped (const juce::StringArray& files, int, int)
{
    dropHover = false;
    SampleRefusals refused;
    if (addCustomDrumFiles (files, &refused) >= 1)
    {
        refreshDrumOptions();
        resized();
        changed();
    }
    if (refused.total() >= 1)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, drumsamples::messageTitle,
                                                drumsamples::refusedSamplesMessage (refused), {}, this);
    repaint();
}
} // namespace zvl
