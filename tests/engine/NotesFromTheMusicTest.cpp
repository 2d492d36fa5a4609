// A pitched stem's notes as the product exports them (transcribed on demand, snapped to the key,
// written by the temporary MIDI render and read back with mido) come from the music: none from
// noise, none below a chord, none made of two legato notes' overlap, and every note of quiet
// music. The material is synthesised from fixed seeds (bench/TranscriptionCases.h, which the
// transcription benchmark reports on too), or rendered through a sampled General MIDI set from
// notes on fixed seeds (tests/fixtures/instruments, made by bench/material/gm_render.py
// --fixtures, each clip beside its true notes).

#include "StemFixtures.h"
#include "TestSupport.h"
#include "TranscriptionCases.h"

#include <app/PluginProcessor.h>
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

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
std::vector<Note> exportedNotes (const juce::AudioBuffer<float>& audio, int scale, double sampleRate = kRate)
{
    ZarvelAudioProcessor p;
    p.sampleRate = sampleRate;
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

namespace
{
/** A rendered clip and its true notes. */
struct Recording
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    std::vector<Note> notes;
};

Recording recording (const char* name)
{
    const auto folder = vesk::test::sourceDir().getChildFile ("tests/fixtures/instruments");
    Recording r;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (folder.getChildFile (juce::String (name) + ".flac")));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "no fixture " << name;
        return r;
    }
    r.sampleRate = reader->sampleRate;
    r.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&r.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    const auto truth = juce::JSON::parse (folder.getChildFile (juce::String (name) + ".json"));
    if (auto* notes = truth["notes"].getArray())
        for (const auto& n : *notes)
            r.notes.push_back ({ (int) n[2], (double) n[0], (double) n[1] });
    return r;
}

} // namespace

TEST (NotesFromTheMusic, RecordedInstrumentsGiveTheNotesTheyPlay)
{
    // Each note found at its pitch within 50 ms of its start; the clips play in C major, the key
    // their notes are snapped to.
    struct Row
    {
        const char* clip;
        const char* what;
        double leastPrecision, leastRecall;
    };
    const Row rows[] = {
        { "saw_lead_legato", "a saw lead's legato line, each note held 60 to 100 ms into the next", 0.85, 0.85 },
        { "flute_legato", "a flute's legato line", 0.85, 0.85 },
        { "violin_legato", "a violin's legato line", 0.85, 0.85 },
        // Under the room's reverberation a breath's attack is faint and its tone comes in late:
        // five notes in twelve are still written after their 50 ms.
        { "flute_legato_reverb", "a flute's legato line with reverberation", 0.55, 0.55 },
        // Its last note's vibrato, ringing on in the room, may still split it.
        { "violin_legato_reverb", "a violin's legato line with reverberation", 0.7, 0.8 },
        // The bow's vibrato swings the level of each held note; two swings in six notes may still
        // read as strokes.
        { "violin_held_notes", "a violin's held notes", 0.7, 0.95 },
        { "clean_guitar_low_strings", "a clean electric guitar's low strings, E2 to B2", 0.9, 0.9 },
        // Its low notes can sound at their octave before the fundamental comes up; the room still
        // blurs some of the others.
        { "nylon_guitar_low_notes", "a nylon guitar's low notes with reverberation", 0.6, 0.75 },
        { "trumpet_rests_brown50", "a trumpet's phrases with rests over brown noise at -50 dBFS RMS", 0.95, 0.95 },
    };
    for (const auto& row : rows)
    {
        const auto clip = recording (row.clip);
        const auto found = exportedNotes (clip.audio, kMajorScale, clip.sampleRate);
        Score s;
        score (clip.notes, found, s);
        const double precision = s.estimated > 0 ? (double) s.matched / s.estimated : 0.0;
        const double recall = s.reference > 0 ? (double) s.matched / s.reference : 0.0;
        EXPECT_GE (precision, row.leastPrecision) << row.what << ":" << listed (found);
        EXPECT_GE (recall, row.leastRecall) << row.what << ":" << listed (found);
    }
}

TEST (NotesFromTheMusic, AHeldChordOfARecordedGuitarStaysOneNoteOfIt)
{
    const auto clip = recording ("nylon_guitar_held_chord");
    const auto found = exportedNotes (clip.audio, kCustomScale, clip.sampleRate);
    int lowest = 128;
    for (const auto& n : clip.notes)
        lowest = std::min (lowest, n.pitch);
    EXPECT_LE (found.size(), 1u) << "a chord of " << clip.notes.size() << " notes held:" << listed (found);
    for (const auto& note : found)
    {
        auto sameNote = [&] (const Note& played) { return played.pitch == note.pitch; };
        EXPECT_TRUE (std::any_of (clip.notes.begin(), clip.notes.end(), sameNote)) << note.pitch << " is none of the chord's notes";
        EXPECT_GE (note.pitch, lowest);
    }
}

TEST (NotesFromTheMusic, NotesFadingIntoOrOutOfSilenceAreWritten)
{
    // A note is written at its pitch within 50 ms of where it starts.
    struct Row
    {
        const char* name;
        std::function<Material()> make;
    };
    static constexpr double kHumLevel = 0.003; // -50 dBFS
    const Tone fading { { 1.0, 0.5, 0.3, 0.2 }, 0.005, 0.3, 0.05 };
    const Tone held { { 1.0, 0.5, 0.3, 0.2 }, 0.005, 0.0, 0.05 };
    const Row rows[] = {
        { "a row of notes, each fading to silence", [&]
          {
              // Each falls 40 dB in its first 1.4 s and goes on fading for as long again.
              Material m { juce::AudioBuffer<float> (2, (int) (13.0 * kRate)), {}, {}, 0 };
              m.audio.clear();
              for (int k = 0; k < 4; ++k)
                  m.notes.push_back ({ 57 + 3 * k, 0.3 + 3.0 * k, 3.2 + 3.0 * k });
              for (const auto& n : m.notes)
                  addNote (m.audio, n, 0.5, fading);
              return m;
          } },
        { "a note after a quiet hum", [&]
          {
              Material m { juce::AudioBuffer<float> (2, (int) (5.0 * kRate)), {}, {}, 0 };
              m.audio.clear();
              const Note hum { 35, 0.2, 2.5 };
              addNote (m.audio, hum, kHumLevel, held);
              m.alsoSounding.push_back (hum);
              m.notes.push_back ({ 62, 2.8, 4.3 });
              addNote (m.audio, m.notes.back(), 0.5, held);
              return m;
          } },
    };
    for (const auto& row : rows)
    {
        const auto material = row.make();
        const auto found = exportedNotes (material.audio, kCustomScale);
        Verdict v;
        judge (material, found, v);
        EXPECT_EQ (v.score.matched, v.score.reference) << row.name << ":" << listed (found);
        EXPECT_EQ (v.foreign, 0) << row.name << ":" << listed (found);
    }
}

TEST (NotesFromTheMusic, ASwellFromFarBelowIsOneNoteThroughItsLoudPart)
{
    // Up 70 dB over three seconds, evenly in decibels, then held: one note of its pitch that lasts
    // from before it comes within 30 dB of its peak (at 2 s) to its end.
    static constexpr double kSwellSeconds = 3.0, kSwellDb = 70.0;
    const Note swell { 64, 0.3, 4.0 };
    juce::AudioBuffer<float> audio (2, (int) (4.5 * kRate));
    audio.clear();
    addNote (audio, swell, 0.5, Tone { { 1.0, 0.5, 0.3, 0.2 }, 0.005, 0.0, 0.05 });
    for (int s = 0; s < audio.getNumSamples(); ++s)
    {
        const double age = std::max (0.0, s / kRate - swell.start);
        const auto gain = (float) gainOf (-kSwellDb * std::max (0.0, 1.0 - age / kSwellSeconds));
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, s, audio.getSample (ch, s) * gain);
    }
    const auto found = exportedNotes (audio, kCustomScale);
    ASSERT_EQ (found.size(), 1u) << listed (found);
    EXPECT_EQ (found[0].pitch, swell.pitch);
    EXPECT_LE (found[0].start, swell.start + kSwellSeconds * (1.0 - 30.0 / kSwellDb));
    EXPECT_GE (found[0].end, swell.end - kOnsetTolerance);
}
