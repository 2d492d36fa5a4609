#include "AppTestSupport.h"
#include "engine/StemFixtures.h"

#include <engine/Mixing.h>

#include <gtest/gtest.h>

#include <functional>

using vesk::test::hostRecorder;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
/** The room the processor gives each instrument's MIDI per block. */
constexpr size_t room = 16384;
constexpr int sustainPedal = 64;

/** Which notes an instrument sounds after the MIDI it got, sustain pedal included. */
struct SoundingNotes
{
    void apply (const juce::MidiMessage& m)
    {
        const int ch = m.getChannel() - 1;
        if (ch < 0)
            return;
        auto& channel = channels[(size_t) ch];

        if (m.isNoteOn())
        {
            channel.held[(size_t) m.getNoteNumber()] = true;
            channel.sustained[(size_t) m.getNoteNumber()] = false;
        }
        else if (m.isNoteOff())
        {
            channel.sustained[(size_t) m.getNoteNumber()] = channel.held[(size_t) m.getNoteNumber()] && channel.pedal;
            channel.held[(size_t) m.getNoteNumber()] = false;
        }
        else if (m.isAllNotesOff() || m.isAllSoundOff())
        {
            channel = {};
        }
        else if (m.isController() && m.getControllerNumber() == sustainPedal)
        {
            channel.pedal = m.getControllerValue() >= 64;
            if (! channel.pedal)
                channel.sustained = {};
        }
    }

    bool sounds (int ch, int note) const
    {
        return channels[(size_t) ch].held[(size_t) note] || channels[(size_t) ch].sustained[(size_t) note];
    }

    int count() const
    {
        int n = 0;
        for (int ch = 0; ch < 16; ++ch)
            for (int note = 0; note < 128; ++note)
                n += sounds (ch, note) ? 1 : 0;
        return n;
    }

    /** How many notes sound here that do not sound in `song`: each one hangs. */
    int notIn (const SoundingNotes& song) const
    {
        int n = 0;
        for (int ch = 0; ch < 16; ++ch)
            for (int note = 0; note < 128; ++note)
                n += sounds (ch, note) && ! song.sounds (ch, note) ? 1 : 0;
        return n;
    }

    struct Channel
    {
        std::array<bool, 128> held {}, sustained {};
        bool pedal = false;
    };
    std::array<Channel, 16> channels {};
};

/** What the song itself sounds just before song sample `position`, counted from the song's start. */
SoundingNotes songSounds (const juce::MidiMessageSequence& notes, juce::int64 position)
{
    SoundingNotes song;
    for (const auto* event : notes)
        if ((juce::int64) std::floor (event->message.getTimeStamp() * rate + 1.0e-6) < position)
            song.apply (event->message);
    return song;
}

double at (int sample)
{
    return sample / rate;
}

/** `count` notes spread over every channel and pitch, each on at `on` and off at `off` (samples);
    a note-on and its note-off on one sample keep that order. */
void addNotes (juce::MidiMessageSequence& seq, int count, int on, int off)
{
    for (int n = 0; n < count; ++n)
    {
        const int channel = 1 + (n / 128) % 16, note = n % 128;
        seq.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), at (on));
        seq.addEvent (juce::MidiMessage::noteOff (channel, note), at (off));
    }
}

struct Passage
{
    const char* name;
    int loopLength;
    int blocks;
    std::function<void (juce::MidiMessageSequence&)> fill;
    /** At least this many note-ons reach the instrument, so that keeping notes from hanging never
        comes down to dropping every note. */
    int minNoteOns;
    /** Every note-off of the song reaches the instrument. */
    bool allNoteOffsArrive;
};

const std::vector<Passage> passages {
    { "a sparse passage", 48000, 4, [] (auto& s) { addNotes (s, 40, 100, 700); addNotes (s, 40, 900, 1500); }, 80, true },
    { "a chord of 1200 notes that starts and ends inside one block", 48000, 2,
      [] (auto& s) { addNotes (s, 1200, 10, 300); }, 500, true },
    { "2000 notes that start in one block and end in the next", 48000, 3,
      [] (auto& s) { addNotes (s, 2000, 10, 600); }, 1500, false },
    { "2000 notes of no length", 48000, 2, [] (auto& s) { addNotes (s, 2000, 100, 100); }, 800, false },
    { "long notes held through a dense block", 48000, 6,
      [] (auto& s) { addNotes (s, 100, 5, 2500); addNotes (s, 2000, 600, 700); }, 900, false },
    { "a sustain pedal released inside a dense block", 48000, 4,
      [] (auto& s)
      {
          s.addEvent (juce::MidiMessage::controllerEvent (1, sustainPedal, 127), at (0));
          addNotes (s, 100, 5, 50);
          addNotes (s, 1600, 600, 650);
          s.addEvent (juce::MidiMessage::controllerEvent (1, sustainPedal, 0), at (900));
      },
      300, true },
    { "a loop that wraps inside a dense block", 1300, 8,
      [] (auto& s) { addNotes (s, 1500, 1100, 1290); addNotes (s, 1500, 5, 100); }, 900, false },
};

std::vector<juce::MidiMessage> eventsOf (const juce::MidiBuffer& midi)
{
    std::vector<juce::MidiMessage> events;
    for (const auto meta : midi)
        events.push_back (meta.getMessage());
    return events;
}
} // namespace

TEST (BlockMidi, EveryNoteAnInstrumentGetsEndsWithTheSong)
{
    for (const auto& passage : passages)
    {
        SCOPED_TRACE (passage.name);
        juce::MidiMessageSequence notes;
        passage.fill (notes);
        notes.sort();
        notes.updateMatchedPairs();

        juce::MidiBuffer midi;
        midi.ensureSize (room);
        SoundingNotes instrument;
        int noteOns = 0, noteOffs = 0, songNoteOffs = 0;
        juce::int64 played = 0;
        for (int b = 0; b < passage.blocks; ++b, played += block)
        {
            const int pos = (int) (played % passage.loopLength);
            midi.clear();
            zvl::mixing::addBlockMidi (notes, pos, block, passage.loopLength, rate, midi, room);
            EXPECT_LE ((size_t) midi.data.size(), room) << "block " << b;

            int lastOffset = 0;
            for (const auto meta : midi)
            {
                EXPECT_GE (meta.samplePosition, lastOffset) << "block " << b;
                lastOffset = meta.samplePosition;
                const auto m = meta.getMessage();
                noteOns += m.isNoteOn() ? 1 : 0;
                noteOffs += m.isNoteOff() ? 1 : 0;
                instrument.apply (m);
            }

            const auto end = (played + block) % passage.loopLength;
            EXPECT_EQ (instrument.notIn (songSounds (notes, end == 0 ? passage.loopLength : end)), 0)
                << "notes hang after block " << b;
        }
        for (const auto* event : notes)
            songNoteOffs += event->message.isNoteOff() ? 1 : 0;

        EXPECT_EQ (instrument.count(), 0) << "the passage ends in silence";
        EXPECT_GE (noteOns, passage.minNoteOns);
        if (passage.allNoteOffsArrive)
        {
            EXPECT_EQ (noteOffs, songNoteOffs);
        }
    }
}

TEST (BlockMidi, ABlockThatFitsIsTheSameWithOrWithoutALimitAndReadsBackWhole)
{
    juce::MidiMessageSequence notes;
    addNotes (notes, 300, 10, 300);
    notes.addEvent (juce::MidiMessage::controllerEvent (1, sustainPedal, 127), at (20));
    notes.sort();

    for (const int pos : { 0, 200 })
    {
        juce::MidiBuffer limited, unlimited;
        limited.ensureSize (room);
        zvl::mixing::addAllNotesOff (limited, 0);
        zvl::mixing::addAllNotesOff (unlimited, 0);
        zvl::mixing::addBlockMidi (notes, pos, block, 400, rate, limited, room);
        zvl::mixing::addBlockMidi (notes, pos, block, 400, rate, unlimited);
        EXPECT_EQ (limited.data, unlimited.data) << "position " << pos;
        EXPECT_GT (eventsOf (limited).size(), 600u);

        // The events read back as the framework's own MidiBuffer would hold them.
        juce::MidiBuffer rebuilt;
        for (const auto meta : limited)
            rebuilt.addEvent (meta.getMessage(), meta.samplePosition);
        EXPECT_EQ (rebuilt.data, limited.data) << "position " << pos;
    }
}

TEST (BlockMidi, NoteOffsOfADenseBlockComeBeforeItsNoteOns)
{
    // More than fit: the note-offs all arrive, the note-ons get what room they leave, and the ones
    // kept are the earliest, so what plays is the start of the passage.
    constexpr int count = 1200, perSample = 4;
    const auto channelOf = [] (int n) { return 1 + n % 16; };
    juce::MidiMessageSequence notes;
    for (int n = 0; n < count; ++n)
    {
        notes.addEvent (juce::MidiMessage::noteOn (channelOf (n), n % 128, (juce::uint8) 100), at (n / perSample));
        notes.addEvent (juce::MidiMessage::noteOff (channelOf (n), n % 128), at (n / perSample + 1));
    }
    notes.sort();

    juce::MidiBuffer midi;
    midi.ensureSize (room);
    zvl::mixing::addBlockMidi (notes, 0, block, 48000, rate, midi, room);

    int ons = 0, offs = 0;
    for (const auto meta : midi)
    {
        const auto m = meta.getMessage();
        offs += m.isNoteOff() ? 1 : 0;
        if (m.isNoteOn())
        {
            EXPECT_EQ (meta.samplePosition, ons / perSample) << "note-on " << ons;
            EXPECT_EQ (m.getChannel(), channelOf (ons)) << "note-on " << ons;
            EXPECT_EQ (m.getNoteNumber(), ons % 128) << "note-on " << ons;
            ++ons;
        }
    }
    EXPECT_EQ (offs, count);
    EXPECT_GT (ons, count / 2);
    EXPECT_LT (ons, count);
}

TEST (BlockMidi, AHostedInstrumentKeepsNoNoteTheSongDoesNotPlay)
{
    // Dense passages in songs that loop within a few blocks, so that the transport's start and the
    // loop's return meet them; the second song returns exactly at a block's start while notes that
    // run past its end still sound.
    for (const int songLength : { 3000, 4 * block })
    {
        SCOPED_TRACE (songLength);
        ZarvelAudioProcessor p;
        p.prepareToPlay (rate, block);
        auto& recorder = hostRecorder (p, 2);

        juce::MidiMessageSequence notes;
        addNotes (notes, 100, 5, 2900);
        addNotes (notes, 2000, 600, 700);
        addNotes (notes, 1500, 1400, 1400);
        addNotes (notes, 120, 1900, 2999); // on channel 1, which the loop's wrap silences
        notes.sort();
        notes.updateMatchedPairs();
        vesk::test::installNotes (p, 2, notes);
        {
            const juce::SpinLock::ScopedLockType lock (p.audioLock);
            p.songLength = songLength;
            p.stemsReady = true;
            p.playPosition = 0;
            p.playing = true;
        }

        SoundingNotes instrument;
        size_t seen = 0;
        int noteOns = 0;
        juce::AudioBuffer<float> out (2, block);
        juce::MidiBuffer hostMidi;
        constexpr int blocks = 24;
        for (int b = 0; b < blocks; ++b)
        {
            p.processBlock (out, hostMidi);
            for (; seen < recorder.events.size(); ++seen)
            {
                noteOns += recorder.events[seen].message.isNoteOn() ? 1 : 0;
                instrument.apply (recorder.events[seen].message);
            }

            const int next = p.playPosition.load();
            ASSERT_EQ (instrument.notIn (songSounds (notes, next == 0 ? songLength : next)), 0) << "block " << b;
        }
        EXPECT_GT (noteOns, 3000);
        EXPECT_EQ (recorder.blocks.load(), blocks);
    }
}
