#pragma once

#include "PianoRollModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>
#include <vector>

class ZarvelAudioProcessor;

namespace zvl
{
/** One stem's notes on a grid of pitch rows against time, edited with the mouse. It follows the
    stem's notes as a view follows its model: its timer compares the version of the notes it shows
    with the stem's and shows new notes when they come (outside a gesture). Every finished edit is
    written back through the processor; one made on notes that were replaced meanwhile is made
    again on the notes the stem holds now, so it neither overwrites them nor is lost. */
class PianoRoll : public juce::Component, private juce::Timer
{
public:
    using Note = pianoroll::Note;

    PianoRoll (ZarvelAudioProcessor&, int stem);
    ~PianoRoll() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    /** Writes the notes to the processor as the stem's notes; an edit of notes the stem no longer
        holds is made again on the ones it holds. */
    void commit();
    /** Shows the stem's notes when they changed since the roll took its own (the timer's step). */
    void followStemNotes();

    /** The clock of the playhead and of following the stem's notes. */
    static constexpr int timerIntervalMs = 33;
    void startClock() { startTimer (timerIntervalMs); }

    const std::vector<Note>& getNotes() const { return notes; }
    const std::set<int>& getSelection() const { return selected; }
    pianoroll::Geometry geometry() const;
    double getZoom() const { return zoom; }
    double getScroll() const { return scroll; }
    bool isDragging() const { return dragMode != noDrag; }
    /** What the playhead's move since the last paint asks to repaint: the strip it was painted in
        and the strip it is in now; empty when it has not moved. */
    juce::RectangleList<int> playheadDamage() const;
    /** The stem's audio is still being transcribed; the roll shows its notes when that ends. */
    bool isLoading() const { return loading; }

private:
    enum DragMode
    {
        noDrag = 0,
        moveDrag = 1,
        resizeDrag = 2,
        boxDrag = 3
    };

    void timerCallback() override;
    void transcribe();
    void showStemNotes (const std::vector<Note>& stemNotes, unsigned int version);
    void recomputeTotal();
    void endDrag();
    void deleteNotes (const std::set<int>& indices);
    void beginDrag (int index, juce::Point<float> at);
    bool dragChangedNotes() const;
    /** The playhead's time when it shows, else a negative number. */
    double playheadSeconds() const;
    pianoroll::LayerKey layerKey (float scale) const;
    /** The still picture: header, rows, labels, beat lines and notes. */
    void paintLayer (juce::Graphics&) const;
    /** What moves over it: a selection box and the playhead. */
    void paintOverLayer (juce::Graphics&);

    ZarvelAudioProcessor& processor;
    const int stem;
    const juce::Colour colour;
    const bool drums;
    std::vector<Note> notes;
    int lowNote = 48, highNote = 72;
    double totalSeconds = 1.0;
    double songSeconds = 0.0;
    double bpm = 120.0;
    double zoom = 1.0;
    double scroll = 0.0;
    std::set<int> selected;
    DragMode dragMode = noDrag;
    std::map<int, Note> dragOrigin;
    int dragNote = -1;
    double dragStartTime = 0.0;
    juce::Point<float> boxStart, boxEnd;
    /** The stem's notes at `revision` (see commitEditedNotes), which `notes` started from: what
        tells the user's edit apart when it has to be made again on newer notes. */
    std::vector<Note> base;
    unsigned int revision = 0;
    /** An edit that could not be written yet (the stem's notes are being transcribed afresh). */
    bool editPending = false;
    double paintedPlayhead = -1.0;
    juce::Image layer;
    pianoroll::LayerKey layerPainted;
    bool loading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRoll)
};
} // namespace zvl
