// A pitched stem's notes as the product exports them (transcribed on demand, snapped to the key,
// written by the temporary MIDI render and read back with mido) come from the music: none from
// noise, none below a chord, none made of two legato notes' overlap, and every note of quiet
// music. The material is synthesised from fixed seeds (bench/TranscriptionCases.h, which the
// transcription benchmark reports on too).

#include "StemFixtures.h"
#include "TestSupport.h"
#include "TranscriptionCases.h"

#include <app/PluginProcessor.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace transcriptioncases;

namespace
{
constexpr int kStem = 1; // Bass: a pitched stem
constexpr int kCMajorRoot = 0, kMajorScale = 4, kCustomScale = 8;

/** The notes of a MIDI file as mido reads them: a note lasts from its note-on to the next
    note-off or note-on of its pitch, in seconds through the file's own tempo. */
std::vector<Note> notesAsMidoReadsThem (const juce::File& midi)
{
    static constexpr const char* reader = R"(
import json, sys, mido
f = mido.MidiFile(sys.argv[1])
tempo, t, opened, notes = 500000, 0.0, {}, []
for m in mido.merge_tracks(f.tracks):
    t += mido.tick2second(m.time, f.ticks_per_beat, tempo)
    if m.type == "set_tempo":
        tempo = m.tempo
    if m.type in ("note_on", "note_off") and m.note in opened:
        notes.append([m.note, opened.pop(m.note), t])
    if m.type == "note_on" and m.velocity > 0:
        opened[m.note] = t
print(json.dumps(notes))
)";
    juce::String out;
    if (vesk::test::runCommand ({ "/usr/bin/python3", "-c", reader, midi.getFullPathName() }, &out) != 0)
    {
        ADD_FAILURE() << "mido could not read " << midi.getFullPathName() << ": " << out;
        return {};
    }
    std::vector<Note> notes;
    const auto parsed = juce::JSON::parse (out);
    if (auto* list = parsed.getArray())
        for (const auto& n : *list)
            notes.push_back ({ (int) n[0], (double) n[1], (double) n[2] });
    return notes;
}

/** The notes the product exports for `audio` as a pitched stem's source, the key being C in
    `scale`; none when it writes no file, as for a stem without notes. */
std::vector<Note> exportedNotes (const juce::AudioBuffer<float>& audio, int scale)
{
    ZarvelAudioProcessor p;
    p.sampleRate = kRate;
    p.spec.root = kCMajorRoot;
    p.spec.scale = scale;
    vesk::test::installSource (p, kStem, audio);
    const auto mid = p.writeStemMidiTemp (kStem);
    if (! mid.existsAsFile())
        return {};
    const auto notes = notesAsMidoReadsThem (mid);
    mid.deleteFile(); // the next file of this name would be numbered otherwise
    return notes;
}

std::string listed (const std::vector<Note>& notes)
{
    std::string text;
    for (const auto& n : notes)
        text += " " + std::to_string (n.pitch) + "@" + juce::String (n.start, 3).toStdString() + "-" + juce::String (n.end, 3).toStdString();
    return text;
}

const char* nameOf (Noise colour)
{
    return colour == Noise::white ? "white" : colour == Noise::pink ? "pink" : "brown";
}

constexpr std::array<Noise, 3> kColours { Noise::white, Noise::pink, Noise::brown };
constexpr std::array<double, 4> kNoiseLevels { -50.0, -60.0, -70.0, -80.0 };
} // namespace

TEST (NotesFromTheMusic, NoiseAloneGivesNoNotesAtAnyLevel)
{
    for (auto colour : kColours)
        for (double level : kNoiseLevels)
        {
            const auto found = exportedNotes (noiseAlone (colour, level).audio, kMajorScale);
            EXPECT_TRUE (found.empty()) << nameOf (colour) << " noise at " << level << " dBFS RMS:" << listed (found);
        }
}

TEST (NotesFromTheMusic, NoiseUnderAMelodysRestsGivesNoNoteOutsideIt)
{
    for (auto colour : kColours)
        for (double level : kNoiseLevels)
        {
            const auto where = std::string ("a melody over ") + nameOf (colour) + " noise at " + std::to_string ((int) level) + " dBFS RMS";
            const auto material = melodyOverNoise (colour, level);
            const auto found = exportedNotes (material.audio, kMajorScale);
            Verdict v;
            judge (material, found, v);
            EXPECT_EQ (v.foreign, 0) << where << ":" << listed (found);
            EXPECT_EQ (v.score.inGaps, 0) << where << ":" << listed (found);
            EXPECT_GE (fMeasure (v.score), 0.9) << where << ": the melody's own notes;" << listed (found);
        }
}

TEST (NotesFromTheMusic, AChordGivesOneOfItsNotesOrNothingAndThePlucksOverItsDecayTheirs)
{
    // The plucks from the fifth on sound over what is left of the chord.
    static constexpr size_t kOverTheDecay = 4;
    static constexpr int kAtLeastFoundOverTheDecay = 6;
    for (int take = 0; take < kChordTakes; ++take)
    {
        const auto material = chordThenPlucks (take);
        const auto found = exportedNotes (material.audio, kMajorScale);
        Verdict v;
        judge (material, found, v);
        EXPECT_EQ (v.below, 0) << "chord " << take << ", lowest note " << material.lowest << ":" << listed (found);
        // Every note written is one the chord or a pluck plays.
        for (const auto& note : found)
        {
            auto sameNote = [&] (const Note& played) { return played.pitch == note.pitch; };
            EXPECT_TRUE (std::any_of (material.notes.begin(), material.notes.end(), sameNote)
                         || std::any_of (material.alsoSounding.begin(), material.alsoSounding.end(), sameNote))
                << "chord " << take << ": " << note.pitch << " at " << note.start;
        }

        Score overTheDecay;
        score ({ material.notes.begin() + kOverTheDecay, material.notes.end() }, found, overTheDecay);
        EXPECT_GE (overTheDecay.matched, kAtLeastFoundOverTheDecay) << "chord " << take << ":" << listed (found);
    }
}

TEST (NotesFromTheMusic, LegatoNotesThatOverlapStartWhereTheyStartAndMakeNoNoteOfTheOverlap)
{
    struct Row
    {
        const char* name;
        double overlap;
        bool everyNote; // each found at its pitch within 50 ms of its start
    };
    for (const auto& row : { Row { "its release", kOrganRelease, true }, Row { "a room's reverberation", kOrganInARoom, false } })
    {
        int line = 0;
        for (const auto& material : organLines (row.overlap))
        {
            const auto where = "organ line " + std::to_string (line++) + ", each note ringing on under the next through " + row.name;
            const auto found = exportedNotes (material.audio, kMajorScale);
            Verdict v;
            judge (material, found, v);
            EXPECT_GE (fMeasure (v.score), 0.8) << where << ":" << listed (found);
            EXPECT_EQ (v.foreign, 0) << where << ":" << listed (found);
            if (row.everyNote)
            {
                EXPECT_EQ (v.score.matched, v.score.reference) << where << ":" << listed (found);
            }
        }
    }
}

TEST (NotesFromTheMusic, QuietMusicKeepsItsNotes)
{
    struct Row
    {
        const char* name;
        Quiet kind;
        double decibels;
    };
    const Row rows[] = {
        { "a passage 24 dB under the rest", Quiet::passageUnder, 24.0 },
        { "a passage 30 dB under the rest", Quiet::passageUnder, 30.0 },
        { "a passage 36 dB under the rest", Quiet::passageUnder, 36.0 },
        { "a whole stem at -36 dBFS peak", Quiet::wholeStemAt, -36.0 },
        { "a whole stem at -42 dBFS peak", Quiet::wholeStemAt, -42.0 },
        { "a whole stem at -48 dBFS peak", Quiet::wholeStemAt, -48.0 },
        { "a whole stem at -54 dBFS peak", Quiet::wholeStemAt, -54.0 },
        { "a bass line at -40 dBFS peak", Quiet::bassAt, -40.0 },
    };
    for (const auto& row : rows)
    {
        const auto material = quietLine (row.kind, row.decibels);
        // Its notes are chromatic: the key is left as it is.
        const auto found = exportedNotes (material.audio, kCustomScale);
        Verdict v;
        judge (material, found, v);
        EXPECT_GE (fMeasure (v.score), 0.9) << row.name << ":" << listed (found);
        EXPECT_EQ (v.foreign, 0) << row.name << ":" << listed (found);
    }
}
