/*
 * Implements the multi-select field and its pop-up checklist. The field keeps its selection sorted
 * and free of duplicates. A click launches a Checklist inside an asynchronous call-out box, and
 * the field remembers that box through a safe pointer so its destructor can dismiss it. The
 * checklist changes the selection only through applySelection, which also runs onChange.
 * Afterwards the checklist restyles its buttons from the field's resulting selection. Every
 * checklist handler first checks that the field still exists.
 */
#include "MultiPicker.h"

#include "BuildLayout.h"

#include <ui/Fonts.h>
#include <ui/Palette.h>

#include <algorithm>

namespace zvl
{
namespace
{
constexpr float corner = 6.0f;
constexpr juce::uint32 hoverOutline = 0x9912C98A;
constexpr int summaryLeft = 10, summaryRightRoom = 42;
constexpr int checklistWidth = 270, itemPitch = 32, itemHeight = 26;

std::vector<int> sortedUnique (std::vector<int> v)
{
    std::sort (v.begin(), v.end());
    // std::unique removes only adjacent duplicates, which is why the sort comes first. For
    // example, {3, 1, 3} becomes {1, 3}.
    v.erase (std::unique (v.begin(), v.end()), v.end());
    return v;
}

void drawChevron (juce::Graphics& g, float cx, float cy)
{
    juce::Path p;
    p.startNewSubPath (cx - 4.0f, cy - 2.0f);
    p.lineTo (cx, cy + 2.5f);
    p.lineTo (cx + 4.0f, cy - 2.0f);
    g.setColour (juce::Colour (palette::muted));
    g.strokePath (p, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

MultiPicker::MultiPicker()
{
    // Clicks land on the field itself and never on any child, so the whole box acts as one click
    // target.
    setInterceptsMouseClicks (true, false);
}

MultiPicker::~MultiPicker()
{
    // The checklist must never reach a destroyed field: close the box it lives in.
    if (auto* box = openBox.getComponent())
        box->dismiss();
}

void MultiPicker::setSelection (std::vector<int> newSelection)
{
    selection = sortedUnique (std::move (newSelection));
    repaint();
}

void MultiPicker::applySelection (std::vector<int> newSelection)
{
    setSelection (std::move (newSelection));
    if (onChange)
        onChange();
}

void MultiPicker::setActive (bool shouldBeActive)
{
    active = shouldBeActive;
    // An inactive field ignores the mouse entirely, so it neither opens nor picks up hover.
    setInterceptsMouseClicks (active, false);
    repaint();
}

MultiPicker::Checklist* MultiPicker::openChecklist()
{
    if (! active || options.isEmpty())
        return nullptr;
    auto checklist = std::make_unique<Checklist> (*this);
    auto* raw = checklist.get();
    // The call-out box takes ownership of the checklist and is placed against the field's screen
    // bounds. The raw pointer returned is valid only while that box is open.
    openBox = &juce::CallOutBox::launchAsynchronously (std::move (checklist), getScreenBounds(), nullptr);
    return raw;
}

void MultiPicker::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void MultiPicker::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void MultiPicker::mouseDown (const juce::MouseEvent&)
{
    openChecklist();
}

void MultiPicker::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto body = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
    const juce::Colour bottom (palette::surface);
    // When inactive, both ends of the gradient use the surface colour, so the fill is flat.
    g.setGradientFill (juce::ColourGradient (active ? juce::Colour (palette::comboTop) : bottom, 0.0f, 0.0f, bottom, 0.0f, h, false));
    g.fillRoundedRectangle (body, corner);
    // The highlighted outline needs both hover and an active field.
    g.setColour (juce::Colour (hovered && active ? hoverOutline : palette::border));
    g.drawRoundedRectangle (body, corner, 1.0f);

    // The summary's width leaves summaryRightRoom pixels on the right for the chevron, and it is
    // clamped to zero for narrow fields.
    drawSymbolText (g, build::pickerSummary (options, selection), uiFont (13.5f, false),
                    juce::Colour (active ? palette::text : palette::dimText),
                    { summaryLeft, 0, juce::jmax (getWidth() - summaryRightRoom, 0), getHeight() },
                    juce::Justification::centredLeft, true);
    drawChevron (g, w - 14.0f, h / 2.0f);
}

//==============================================================================
MultiPicker::Checklist::Checklist (MultiPicker& o) : owner (&o), title (o.title)
{
    // The checklist borrows the field's look and feel because it lives in the call-out box rather
    // than inside the field. The destructor resets this before the checklist goes.
    setLookAndFeel (&o.getLookAndFeel());

    auto addHeaderButton = [this] (juce::TextButton& button, std::function<void()> action)
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::surface));
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::lightAccent));
        button.onClick = std::move (action);
        addAndMakeVisible (button);
    };
    addHeaderButton (allButton, [this] { selectAll(); });
    addHeaderButton (clearButton, [this] { clearAll(); });

    const auto& selected = o.getSelection();
    for (int i = 0; i < o.options.size(); ++i)
    {
        auto* item = items.add (new juce::TextButton (o.options[i]));
        // Items toggle on mouse-down, so each press acts at once.
        item->setTriggeredOnMouseDown (true);
        styleItem (*item, std::find (selected.begin(), selected.end(), i) != selected.end());
        // Each item captures its own index. toggle later uses that index to look up both the
        // selection and the button.
        item->onClick = [this, i] { toggle (i); };
        list.addAndMakeVisible (item);
    }

    // The viewport shows the list without owning it, because the list is a member of this
    // checklist.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    setSize (checklistWidth, build::checklistHeight (o.options.size()));
}

MultiPicker::Checklist::~Checklist()
{
    setLookAndFeel (nullptr);
}

void MultiPicker::Checklist::styleItem (juce::TextButton& button, bool selected)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (selected ? palette::accent : palette::surface));
    const juce::Colour text (selected ? palette::background : palette::muted);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text);
}

void MultiPicker::Checklist::selectAll()
{
    if (auto* o = owner.getComponent())
    {
        // This builds the indexes 0 to n−1, so "All" selects every option in order.
        std::vector<int> all ((size_t) o->options.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = (int) i;
        o->applySelection (std::move (all));
        restyleItems();
    }
}

void MultiPicker::Checklist::clearAll()
{
    if (auto* o = owner.getComponent())
    {
        o->applySelection ({});
        restyleItems();
    }
}

void MultiPicker::Checklist::toggle (int index)
{
    auto* o = owner.getComponent();
    if (o == nullptr)
        return;
    // The selection is copied, and the index is removed or added. applySelection then sorts the
    // result again.
    auto s = o->getSelection();
    const auto found = std::find (s.begin(), s.end(), index);
    if (found != s.end())
        s.erase (found);
    else
        s.push_back (index);
    o->applySelection (std::move (s));

    // The field's change handler may have gone with a rebuilt form; look again before restyling.
    if (auto* still = owner.getComponent())
        if (auto* item = items[index])
        {
            const auto& now = still->getSelection();
            styleItem (*item, std::find (now.begin(), now.end(), index) != now.end());
            item->repaint();
        }
}

void MultiPicker::Checklist::restyleItems()
{
    auto* o = owner.getComponent();
    if (o == nullptr)
        return;
    const auto& s = o->getSelection();
    for (int i = 0; i < items.size(); ++i)
    {
        styleItem (*items[i], std::find (s.begin(), s.end(), i) != s.end());
        items[i]->repaint();
    }
}

void MultiPicker::Checklist::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (palette::cardBody));
    g.setColour (juce::Colour (palette::muted));
    g.setFont (uiFont (10.5f, true).withExtraKerningFactor (0.16f));
    // The title band is at most 34 pixels tall less its padding, and it is clamped so that a tiny
    // box never gets a negative size.
    g.drawText (title.toUpperCase(),
                juce::Rectangle<int> (12, 8, juce::jmax (getWidth() - 24, 0), juce::jmax (juce::jmin (getHeight(), 34) - 16, 0)),
                juce::Justification::centredLeft, false);
}

void MultiPicker::Checklist::resized()
{
    auto inner = getLocalBounds().reduced (8, 6);
    // The header row is at most 28 pixels high. Clear takes the right edge and All sits to its
    // left, each clamped to the width that is left.
    auto header = inner.removeFromTop (juce::jmin (28, inner.getHeight()));
    clearButton.setBounds (header.removeFromRight (juce::jmin (52, header.getWidth())).reduced (2));
    allButton.setBounds (header.removeFromRight (juce::jmin (46, header.getWidth())).reduced (2));
    inner.removeFromTop (juce::jmin (4, inner.getHeight()));
    viewport.setBounds (inner);

    // The scroll bar's need follows from the list's height, so the width is set once that is known.
    list.setSize (inner.getWidth(), itemPitch * items.size());
    // Setting the height first lets the viewport decide whether it needs a vertical bar.
    // getMaximumVisibleWidth then excludes that bar's width. With 10 items, the list is 320 pixels
    // tall.
    list.setSize (viewport.getMaximumVisibleWidth(), itemPitch * items.size());
    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (2, itemPitch * i + 3, list.getWidth() - 4, itemHeight);
}
} // namespace zvl
