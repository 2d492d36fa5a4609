/*
 * Shows and edits one stem's notes, taking them from the processor, or first transcribing the
 * stem's audio on a worker, and writing each finished edit back through commitEditedNotes with the
 * revision the edit was based on. `notes` is the edited copy, `base` the notes as last taken or
 * committed, and `revision` the version they came from; commit uses the three to make a user's
 * edit again on notes that were replaced meanwhile. Mouse handlers select, box-select, move,
 * resize, add and delete notes, and a move or resize is committed only on release. Each timer tick
 * runs followStemNotes, which stays, transcribes, re-applies a pending edit or reloads, then
 * repaints only the playhead's old and new strips. Painting caches the still picture as an image
 * keyed by layerKey and draws the selection box and playhead over it every time.
 */
#include "PianoRoll.h"

#include <app/PluginProcessor.h>
#include <ui/Fonts.h>
#include <ui/LoopWatch.h>
#include <ui/Palette.h>

namespace zvl
{
namespace
{
// Stem 0 is treated as drums: its rows get no black-key shading, and the flag goes to the helpers
// for pitch range, row labels, new notes and the sequence written back.
constexpr int drumsStem = 0;
/** A double-click above this line resets the view. */
constexpr float headerBand = 30.0f;
// Labels are drawn only in rows at least this tall, with a font of the row height minus 1, capped
// at maxLabelFont: a 9.5 px row gets 8.5, a 14 px row gets 10.
constexpr float minLabelRow = 9.0f;
constexpr float maxLabelFont = 10.0f;
constexpr int labelLeft = 5, labelWidth = 47, minLabelHeight = 10;
/** Row labels that do not fit are squeezed rather than cut. */
constexpr float labelSqueeze = 0.7f;
constexpr juce::uint32 headerColour = palette::cardBody;
constexpr juce::uint32 rowColour = 0x381C2027;
constexpr juce::uint32 blackKeyRowColour = 0x8C15181E;
constexpr juce::uint32 barLineColour = 0xB22A2F39;
constexpr juce::uint32 beatLineColour = 0x472A2F39;
constexpr float barLineWidth = 1.4f, beatLineWidth = 0.7f;
constexpr int beatsPerBar = 4;
constexpr float noteCorner = 2.0f;
constexpr float minNoteHeight = 2.0f, noteGap = 1.5f;
constexpr float selectedOutline = 1.4f, plainOutline = 0.7f;
constexpr float boxFillAlpha = 0x1F / 255.0f, boxOutlineAlpha = 0xB2 / 255.0f;
constexpr float playheadWidth = 1.5f;
// A stopped song shows its playhead only past this many seconds, so a stopped song at its very
// start shows none.
constexpr double playheadShownAfter = 0.0001;
/** Writing an edit again on notes that were replaced meanwhile is tried this often in a row;
    notes that keep changing faster leave the edit to the timer's next step. */
constexpr int maxCommitAttempts = 3;

// Velocity is clamped to 0..1 and mapped to 0.35..0.95 opacity, so velocity 0.5 gives 0.65.
float noteOpacity (float velocity)
{
    return 0.35f + 0.6f * juce::jlimit (0.0f, 1.0f, velocity);
}
} // namespace

// An out-of-range stem index is clamped into 0..numStems-1; notes the stem already holds are shown
// at once, otherwise transcription starts.
PianoRoll::PianoRoll (ZarvelAudioProcessor& p, int stemIndex)
    : processor (p),
      stem (juce::jlimit (0, numStems - 1, stemIndex)),
      colour (pianoroll::stemColour (stem)),
      drums (stem == drumsStem)
{
    bpm = pianoroll::gridTempo (processor.spec.bpm);
    if (processor.hasNotes[(size_t) stem].load())
    {
        // The notes and the revision they belong to are kept together, so commit can tell when the
        // stem's notes were replaced later.
        const auto taken = processor.notesForEditing (stem);
        showStemNotes (pianoroll::notesFromSequence (*taken.notes), taken.revision);
    }
    else
    {
        transcribe();
    }
}

PianoRoll::~PianoRoll() = default;

void PianoRoll::transcribe()
{
    // Transcribing the stem's audio can take seconds: it runs on a worker, under a copy of the
    // blueprint taken here, and the roll follows the notes it installs when it is done.
    loading = true;
    // The async callback checks this pointer, so a roll destroyed during transcription is never
    // touched.
    juce::Component::SafePointer<PianoRoll> safe (this);
    auto& p = processor;
    const int s = stem;
    const auto blueprint = processor.spec;
    const bool started = processor.shortWorkers.launch ([&p, s, blueprint, safe]
    {
        {
            // The inner block ends the spec scope before the message-thread callback is posted.
            const ZarvelAudioProcessor::SpecScope scope (blueprint);
            // The pool's stop flag lets a running transcription be abandoned.
            p.ensureStemSeq (s, &p.shortWorkers.stopFlag());
        }
        juce::MessageManager::callAsync ([safe]
        {
            if (safe == nullptr)
                return;
            safe->loading = false;
            safe->followStemNotes();
            safe->repaint();
        });
    });
    if (! started)
    {
        // The processor is going: show what the stem holds, and try nothing more.
        loading = false;
        const auto taken = processor.notesForEditing (stem);
        showStemNotes (pianoroll::notesFromSequence (*taken.notes), taken.revision);
    }
}

void PianoRoll::followStemNotes()
{
    // The roll counts as busy while loading or mid-drag, so notes are not swapped under a drag in
    // progress.
    const auto step = pianoroll::followStep ({ processor.hasNotes[(size_t) stem].load(), processor.stemNotes.version (stem),
                                               revision, loading || dragMode != noDrag, editPending });
    switch (step)
    {
        case pianoroll::Follow::stay:
            return;
        case pianoroll::Follow::transcribe:
            transcribe();
            return;
        // A pending edit, which commit could not write earlier, is tried again on the stem's
        // current notes.
        case pianoroll::Follow::reapplyEdit:
            commit();
            return;
        case pianoroll::Follow::reload:
            break;
    }
    // Reload replaces the roll's notes, selection and drag state with the stem's current ones.
    const auto taken = processor.notesForEditing (stem);
    showStemNotes (pianoroll::notesFromSequence (*taken.notes), taken.revision);
}

void PianoRoll::showStemNotes (const std::vector<Note>& stemNotes, unsigned int version)
{
    notes = stemNotes;
    // `base` starts equal to `notes`; rebasedEdit later compares the two to find what the user
    // changed.
    base = stemNotes;
    revision = version;
    editPending = false;
    std::tie (lowNote, highNote) = pianoroll::pitchRange (notes, drums);

    // A new song brings its own length and tempo.
    bpm = pianoroll::gridTempo (processor.spec.bpm);
    const double rate = processor.sampleRate.load();
    // Without a known sample rate the song counts as 0 seconds long, avoiding a division by zero.
    songSeconds = rate > 0.0 ? processor.songLength.load() / rate : 0.0;
    recomputeTotal();

    selected.clear();
    dragMode = noDrag;
    dragOrigin.clear();
    dragNote = -1;
    // Scroll is clamped so the visible span stays inside the song: total 60 s at zoom 4 shows 15
    // s, so scroll stays within 0..45.
    const double visible = totalSeconds / zoom;
    scroll = juce::jlimit (0.0, juce::jmax (totalSeconds - visible, 0.0), scroll);
    repaint();
}

void PianoRoll::recomputeTotal()
{
    // Depends on the notes as well as the song length, so it is recomputed after every change to
    // `notes`.
    totalSeconds = pianoroll::totalSecondsFor (notes, songSeconds);
}

pianoroll::Geometry PianoRoll::geometry() const
{
    // Taken fresh for each event and paint, since it holds the current size, zoom and scroll.
    pianoroll::Geometry g;
    g.w = getWidth();
    g.h = getHeight();
    g.lowNote = lowNote;
    g.highNote = highNote;
    g.totalSeconds = totalSeconds;
    g.zoom = zoom;
    g.scroll = scroll;
    return g;
}

void PianoRoll::commit()
{
    for (int attempt = 0; attempt < maxCommitAttempts; ++attempt)
    {
        // Succeeds only while the stem still holds `revision`; `base` then catches up so later
        // rebases start from what was written.
        if (processor.commitEditedNotes (stem, pianoroll::sequenceFromNotes (notes, drums), revision))
        {
            base = notes;
            editPending = false;
            repaint();
            return;
        }

        // The stem's notes were replaced since the roll took its own: the user's edit is made
        // again on the ones it holds now, and the roll shows the result.
        const auto taken = processor.notesForEditing (stem);
        // Notes that are not current yet (still being transcribed) cannot take the edit, so trying
        // stops here.
        if (! taken.current)
            break;
        const auto current = pianoroll::notesFromSequence (*taken.notes);
        const auto rebased = pianoroll::rebasedEdit (base, notes, current);
        // showStemNotes resets `base`, `revision` and the selection to the current notes; `notes`
        // is then overwritten with the rebased edit, which the next attempt writes against the new
        // revision.
        showStemNotes (current, taken.revision);
        notes = rebased;
        // Range and length were computed for the current notes, not the rebased ones, so they are
        // redone.
        std::tie (lowNote, highNote) = pianoroll::pitchRange (notes, drums);
        recomputeTotal();
    }

    // The stem's notes are still coming (transcribed afresh) or keep changing: the edit waits,
    // and the timer makes it on them once they are in.
    editPending = true;
    repaint();
}

void PianoRoll::endDrag()
{
    dragMode = noDrag;
    dragOrigin.clear();
    dragNote = -1;
}

void PianoRoll::deleteNotes (const std::set<int>& indices)
{
    // The indices a drag holds would name other notes once these are gone.
    endDrag();
    // Erasing from the highest index down keeps the lower ones pointing at the same notes: for {2,
    // 5}, note 5 goes first and 2 still names its note. Out-of-range indices are skipped.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        if (juce::isPositiveAndBelow (*it, (int) notes.size()))
            notes.erase (notes.begin() + *it);
    selected.clear();
    recomputeTotal();
    commit();
}

void PianoRoll::beginDrag (int index, juce::Point<float> at)
{
    const auto g = geometry();
    // A press in a note's right edge zone resizes only that note; elsewhere every selected note
    // moves together. dragOrigin keeps their positions at the press, so each drag step works from
    // those rather than adding up small changes.
    const bool resize = g.inRightEdgeZone (notes[(size_t) index], at.x);
    dragMode = resize ? resizeDrag : moveDrag;
    dragNote = index;
    // Time offsets of a move are measured from this press time.
    dragStartTime = g.timeAtX (at.x);
    dragOrigin.clear();
    if (resize)
        dragOrigin[index] = notes[(size_t) index];
    else
        for (int i : selected)
            if (juce::isPositiveAndBelow (i, (int) notes.size()))
                dragOrigin[i] = notes[(size_t) i];
}

bool PianoRoll::dragChangedNotes() const
{
    for (const auto& [index, origin] : dragOrigin)
        if (juce::isPositiveAndBelow (index, (int) notes.size()) && notes[(size_t) index] != origin)
            return true;
    return false;
}

void PianoRoll::mouseMove (const juce::MouseEvent& e)
{
    if (loading)
        return;
    const auto g = geometry();
    const int hit = pianoroll::hitTest (notes, g, e.position);
    const bool edge = hit >= 0 && g.inRightEdgeZone (notes[(size_t) hit], e.position.x);
    setMouseCursor (edge ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void PianoRoll::mouseDown (const juce::MouseEvent& e)
{
    if (loading)
        return;
    const auto g = geometry();
    // Presses outside the grid, on the header or the keyboard, do nothing.
    if (! g.grid().toFloat().contains (e.position))
        return;

    const int hit = pianoroll::hitTest (notes, g, e.position);

    // Ctrl-click is the second button on every platform, not only where the framework maps it.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        if (hit < 0)
            return;
        // Deleting a selected note deletes the whole selection; an unselected note is deleted
        // alone.
        deleteNotes (selected.count (hit) > 0 ? selected : std::set<int> { hit });
        return;
    }

    // A press on empty grid clears the selection and starts a box selection.
    if (hit < 0)
    {
        selected.clear();
        dragMode = boxDrag;
        boxStart = boxEnd = e.position;
    }
    else if (e.mods.isShiftDown() && selected.count (hit) > 0)
    {
        selected.erase (hit);
    }
    else
    {
        // Shift adds the note; a plain press on an unselected note makes it the only one, while a
        // press on a selected note keeps the selection so the group can be dragged.
        if (e.mods.isShiftDown())
            selected.insert (hit);
        else if (selected.count (hit) == 0)
            selected = { hit };
        beginDrag (hit, e.position);
    }
    repaint();
}

void PianoRoll::mouseDrag (const juce::MouseEvent& e)
{
    const auto g = geometry();
    if (dragMode == boxDrag)
    {
        boxEnd = e.position;
        // The selection is recomputed from the whole box each step, so shrinking the box deselects
        // again.
        selected = pianoroll::notesInBox (notes, g, boxStart, boxEnd);
    }
    else if (dragMode == resizeDrag)
    {
        const auto origin = dragOrigin.find (dragNote);
        // Skipped when the dragged note is gone or has no recorded origin.
        if (origin == dragOrigin.end() || ! juce::isPositiveAndBelow (dragNote, (int) notes.size()))
            return;
        notes[(size_t) dragNote].end = pianoroll::resizedEnd (origin->second, g.timeAtX (e.position.x), bpm);
        recomputeTotal();
    }
    else if (dragMode == moveDrag)
    {
        // New positions come from the origins and the pitch and time under the mouse relative to
        // the press, with bpm and the shown pitch range given to the helper.
        const auto moved = pianoroll::movedNotes (dragOrigin, dragNote, g.pitchAtY (e.position.y),
                                                  g.timeAtX (e.position.x), dragStartTime, bpm, lowNote, highNote);
        for (const auto& [index, n] : moved)
            if (juce::isPositiveAndBelow (index, (int) notes.size()))
                notes[(size_t) index] = n;
        recomputeTotal();
    }
    else
    {
        return;
    }
    repaint();
}

void PianoRoll::mouseUp (const juce::MouseEvent&)
{
    // Moves and resizes reach the stem only here, once per drag.
    if (dragMode == moveDrag || dragMode == resizeDrag)
    {
        // A press and release that moved nothing leaves the stem's notes (and its edited flag) alone.
        const bool changed = dragChangedNotes();
        endDrag();
        if (changed)
            commit();
    }
    // A box drag also ends here; the notes it selected stay selected.
    dragMode = noDrag;
    repaint();
}

void PianoRoll::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (loading)
        return;
    // A double-click in the header band resets zoom and scroll.
    if (e.position.y < headerBand)
    {
        zoom = 1.0;
        scroll = 0.0;
        repaint();
        return;
    }

    const auto g = geometry();
    if (! g.grid().toFloat().contains (e.position))
        return;

    const int hit = pianoroll::hitTest (notes, g, e.position);
    if (hit >= 0)
    {
        deleteNotes ({ hit });
        return;
    }

    // The preceding mouseDown may have begun a drag whose indices must not outlive this change.
    endDrag();
    notes.push_back (pianoroll::newNoteAt (g.timeAtX (e.position.x), g.pitchAtY (e.position.y), bpm, drums));
    // The new note, last in the list, becomes the only selected one.
    selected = { (int) notes.size() - 1 };
    recomputeTotal();
    commit();
}

void PianoRoll::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto [newZoom, newScroll] = pianoroll::wheelView (geometry(), e.position.x, wheel.deltaX, wheel.deltaY,
                                                            e.mods.isShiftDown());
    // An unchanged view skips the repaint.
    if (newZoom == zoom && newScroll == scroll)
        return;
    zoom = newZoom;
    scroll = newScroll;
    repaint();
}

double PianoRoll::playheadSeconds() const
{
    const double rate = processor.sampleRate.load();
    // -1 means no playhead: there is none without a sample rate.
    if (! (rate > 0.0))
        return -1.0;
    const double pos = processor.playPosition.load() / rate;
    return processor.playing.load() || pos > playheadShownAfter ? pos : -1.0;
}

void PianoRoll::timerCallback()
{
    const loopwatch::Scope watched ("timer piano roll");
    followStemNotes();
    // Only a playhead that moved (playing, or a seek while stopped) needs a new picture, and only
    // where it was and where it is now: the rest is unchanged.
    for (const auto& r : playheadDamage())
        repaint (r);
}

juce::RectangleList<int> PianoRoll::playheadDamage() const
{
    juce::RectangleList<int> damage;
    const double now = playheadSeconds();
    // Compared with what was last painted, so a still playhead costs nothing.
    if (now == paintedPlayhead)
        return damage;
    const auto geo = geometry();
    damage.addWithoutMerging (pianoroll::playheadStrip (geo, paintedPlayhead, playheadWidth));
    damage.addWithoutMerging (pianoroll::playheadStrip (geo, now, playheadWidth));
    return damage;
}

pianoroll::LayerKey PianoRoll::layerKey (float scale) const
{
    // The key holds everything paintLayer reads that can change, so a change in any of them
    // redraws the cached layer.
    return { geometry(), bpm, scale, notes, selected, loading };
}

void PianoRoll::paint (juce::Graphics& g)
{
    // A playing song moves the playhead thirty times a second; the still picture under it is
    // drawn again only when what it shows changed.
    const auto scale = physicalScale (g);
    auto key = layerKey (scale);
    if (! layer.isValid() || pianoroll::layerIsStale (layerPainted, key))
    {
        // An opaque RGB image is enough because paintLayer fills the whole area with the
        // background first.
        layer = paintedImage (juce::Image::RGB, (float) getWidth(), (float) getHeight(), scale,
                              [this] (juce::Graphics& ig) { paintLayer (ig); });
        layerPainted = std::move (key);
    }
    drawCached (g, layer, {}, scale);
    // Box and playhead change often and stay out of the cached layer.
    paintOverLayer (g);
}

void PianoRoll::paintLayer (juce::Graphics& g) const
{
    const auto geo = geometry();
    const int w = getWidth();
    const int hh = geo.headerHeight();
    const auto grid = geo.grid();
    const float rowH = geo.rowHeight();

    g.fillAll (juce::Colour (palette::background));
    g.setColour (juce::Colour (headerColour));
    g.fillRect (0, 0, w, hh);

    const auto header = juce::Rectangle<int> (0, 0, w, hh);
    const auto title = juce::String ("  ") + stemNames[(size_t) stem] + juce::String::fromUTF8 ("  ·  Piano Roll");
    drawSymbolText (g, title, uiFont (13.0f, true), colour, header, juce::Justification::centredLeft, false);
    drawSymbolText (g, pianoroll::hintText (zoom), uiFont (10.5f, false), juce::Colour (palette::dimText), header,
                    juce::Justification::centredRight, false);

    // One row per pitch from lowNote to highNote; black-key rows are darker, except for drums.
    for (int n = lowNote; n <= highNote; ++n)
    {
        const float top = geo.rowTop (n);
        const bool dark = ! drums && pianoroll::isBlackKey (n);
        g.setColour (juce::Colour (dark ? blackKeyRowColour : rowColour));
        g.fillRect (juce::Rectangle<float> ((float) grid.getX(), top, (float) grid.getWidth(), rowH));

        const auto label = pianoroll::rowLabel (n, drums);
        if (rowH >= minLabelRow && label.isNotEmpty())
        {
            g.setColour (juce::Colour (palette::dimText));
            g.setFont (uiFont (juce::jmin (rowH - 1.0f, maxLabelFont), false));
            g.drawFittedText (label, labelLeft, juce::roundToInt (top), labelWidth,
                              juce::jmax (juce::roundToInt (rowH), minLabelHeight), juce::Justification::centredLeft, 1,
                              labelSqueeze);
        }
    }

    g.setColour (juce::Colour (palette::border));
    // A 1 px line marks the keyboard's right edge.
    g.fillRect (juce::Rectangle<float> ((float) geo.keyboardWidth() - 0.5f, (float) grid.getY(), 1.0f, (float) grid.getHeight()));

    juce::Graphics::ScopedSaveState saved (g);
    // Beat lines, notes and the empty-roll text are clipped to the grid, so they never cover the
    // header or the labels.
    g.reduceClipRegion (grid);

    const double beat = pianoroll::beatSeconds (bpm);
    const auto [firstBeat, lastBeat] = pianoroll::visibleBeats (geo, bpm);
    for (int b = firstBeat; b <= lastBeat; ++b)
    {
        // Only visible beats are drawn; every fourth beat is a thicker bar line, beat b lying at b
        // times the beat length in seconds.
        const bool bar = b % beatsPerBar == 0;
        g.setColour (juce::Colour (bar ? barLineColour : beatLineColour));
        g.fillRect (juce::Rectangle<float> (geo.xOfTime (b * beat), (float) grid.getY(), bar ? barLineWidth : beatLineWidth,
                                            (float) grid.getHeight()));
    }

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        const auto r = geo.noteBounds (n);
        // The note body is a row minus the gap, but never under 2 px.
        const auto body = juce::Rectangle<float> (r.getX(), r.getY() + 0.5f, r.getWidth(),
                                                  juce::jmax (rowH - noteGap, minNoteHeight));
        g.setColour (colour.withAlpha ((juce::uint8) juce::roundToInt (noteOpacity (n.velocity) * 255.0f)));
        g.fillRoundedRectangle (body, noteCorner);

        const bool isSelected = selected.count ((int) i) > 0;
        g.setColour (isSelected ? juce::Colour (palette::gold) : pianoroll::brightened (colour).withAlpha ((juce::uint8) 0x80));
        g.drawRoundedRectangle (body, noteCorner, isSelected ? selectedOutline : plainOutline);
    }

    // The hint shows only once loading is over, so an empty roll still being transcribed shows
    // none.
    if (notes.empty() && ! loading)
    {
        const auto text = juce::String (drums ? "No drum hits yet." : "No notes yet.") + "  Double-click to add.";
        g.setColour (juce::Colour (palette::muted));
        g.setFont (uiFont (13.0f, false));
        g.drawText (text, grid, juce::Justification::centred, false);
    }
}

void PianoRoll::paintOverLayer (juce::Graphics& g)
{
    const auto geo = geometry();
    const auto grid = geo.grid();
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (grid);

    if (dragMode == boxDrag)
    {
        // Built from two corners, so the box is right in whatever direction it was dragged.
        const auto box = juce::Rectangle<float> (boxStart, boxEnd);
        g.setColour (juce::Colour (palette::gold).withAlpha (boxFillAlpha));
        g.fillRect (box);
        g.setColour (juce::Colour (palette::gold).withAlpha (boxOutlineAlpha));
        g.drawRect (box, 1.0f);
    }

    // Recorded as it is drawn, so playheadDamage knows which strip to clear next tick.
    paintedPlayhead = playheadSeconds();
    if (paintedPlayhead >= 0.0)
    {
        g.setColour (juce::Colour (palette::gold));
        g.fillRect (juce::Rectangle<float> (geo.xOfTime (paintedPlayhead) - playheadWidth / 2.0f, (float) grid.getY(),
                                            playheadWidth, (float) grid.getHeight()));
    }
}
} // namespace zvl
