/*
 * Tests the helpers that write render output to disk. These cover the private folder under the
 * system temp directory, the writer that never replaces an existing file, the 24-bit WAV and MIDI
 * encoders, file base names and the stereo mixdown used for export. Written files are read back
 * with soxi, sox and Python's mido, so the format tests need those tools installed. The folder
 * tests first delete the shared VESK temp folder and depend on POSIX permissions, links and
 * ownership.
 */
#include "SignalFixtures.h"
#include "TestSupport.h"

#include <engine/TempRender.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk::test;

namespace
{
// The path privateTempFolder is expected to return: a VESK child of the system temp directory.
juce::File tempFolderPath()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("VESK");
}

mode_t modeOf (const juce::File& f)
{
    // lstat describes a link itself rather than its target, so a planted link is not mistaken for
    // a folder. Only the permission bits are kept.
    struct stat info {};
    ::lstat (f.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 0777;
}

juce::MemoryBlock bytes (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

juce::String python (const juce::String& script, const juce::File& file)
{
    // Runs the script with the file path as sys.argv[1] and fails the test on a nonzero exit. The
    // trimmed captured output is returned for comparison.
    juce::String out;
    EXPECT_EQ (runCommand ({ "/usr/bin/python3", "-c", script, file.getFullPathName() }, &out), 0) << out;
    return out.trim();
}

juce::String soxi (const juce::String& flag, const juce::File& file)
{
    juce::String out;
    EXPECT_EQ (runCommand ({ "soxi", flag, file.getFullPathName() }, &out), 0);
    return out.trim();
}
} // namespace

TEST (TempFolder, IsCreatedPrivate)
{
    tempFolderPath().deleteRecursively();
    const auto folder = zvl::privateTempFolder();
    ASSERT_EQ (folder, tempFolderPath());
    EXPECT_TRUE (folder.isDirectory());
    // 0700 means only the owner may list, write or enter the folder.
    EXPECT_EQ (modeOf (folder), 0700u);
}

TEST (TempFolder, AnOwnFolderOpenToOthersIsClosed)
{
    tempFolderPath().deleteRecursively();
    ASSERT_TRUE (tempFolderPath().createDirectory());
    ::chmod (tempFolderPath().getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (zvl::privateTempFolder(), tempFolderPath());
    EXPECT_EQ (modeOf (tempFolderPath()), 0700u);
}

TEST (TempFolder, ASymbolicLinkInItsPlaceIsRefused)
{
    tempFolderPath().deleteRecursively();
    const auto elsewhere = freshDir ("elsewhere");
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), tempFolderPath().getFullPathName().toRawUTF8()), 0);
    // A link in the folder's place makes privateTempFolder return an empty File. Writing into that
    // empty folder also fails, so nothing reaches the link's target.
    EXPECT_EQ (zvl::privateTempFolder(), juce::File());
    EXPECT_EQ (zvl::writeNewFile (zvl::privateTempFolder(), "VESK-x", ".wav", bytes ("data")), juce::File());
    EXPECT_TRUE (namesIn (elsewhere).isEmpty());
}

TEST (TempFolder, AnotherUsersFolderIsRefused)
{
    // Giving the folder to uid 65534 needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to hand the folder to another user";
    tempFolderPath().deleteRecursively();
    ASSERT_TRUE (tempFolderPath().createDirectory());
    ASSERT_EQ (::chown (tempFolderPath().getFullPathName().toRawUTF8(), 65534, 65534), 0);
    EXPECT_EQ (zvl::privateTempFolder(), juce::File());
}

TEST (TempFiles, NamesCountUpAndNothingIsReplaced)
{
    const auto folder = freshDir ("renders");
    const auto victim = freshDir ("victim").getChildFile ("keep.txt");
    ASSERT_TRUE (victim.replaceWithText ("precious"));
    // A link planted under the fourth name must be passed over, not written through.
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), folder.getChildFile ("VESK-Bass-145bpm-Fphr4.wav").getFullPathName().toRawUTF8()), 0);

    // Four writes under one base name take the first free names: the bare name, then 2 and 3. The
    // fourth free-looking name is already held by the link, so the writer moves on to 5.
    juce::StringArray written;
    for (int i = 0; i < 4; ++i)
    {
        const auto file = zvl::writeNewFile (folder, "VESK-Bass-145bpm-Fphr", ".wav", bytes ("wave"));
        ASSERT_NE (file, juce::File());
        written.add (file.getFileName());
    }
    EXPECT_EQ (written, juce::StringArray ({ "VESK-Bass-145bpm-Fphr.wav", "VESK-Bass-145bpm-Fphr2.wav",
                                              "VESK-Bass-145bpm-Fphr3.wav", "VESK-Bass-145bpm-Fphr5.wav" }));
    // Numbering is per extension, so the .mid file takes the bare name even though a .wav of that
    // name exists.
    EXPECT_EQ (zvl::writeNewFile (folder, "VESK-Bass-145bpm-Fphr", ".mid", bytes ("midi")).getFileName(), "VESK-Bass-145bpm-Fphr.mid");
    EXPECT_EQ (victim.loadFileAsString(), "precious");
    EXPECT_EQ (folder.getChildFile ("VESK-Bass-145bpm-Fphr.wav").loadFileAsString(), "wave");
    // The six entries are the four WAVs, the MIDI file and the planted link, so no staging file
    // remains.
    EXPECT_EQ (namesIn (folder).size(), 6); // no temporary leftovers
}

TEST (TempFiles, AnIncompleteWriteLeavesNothingAndReportsFailure)
{
    const auto folder = freshDir ("full");
    // The file size limit makes the write fail part-way, like a full disk.
    rlimit saved {};
    ::getrlimit (RLIMIT_FSIZE, &saved);
    // Going over the size limit raises SIGXFSZ, which by default ends the process. Ignoring it
    // turns the overflow into a failed write.
    auto* previous = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 4096 bytes is far below the 100000-byte block, so the write must fail part-way through.
    small.rlim_cur = 4096;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    juce::MemoryBlock big (100000, true);
    const auto file = zvl::writeNewFile (folder, "VESK-Drums-120bpm", ".wav", big);

    ::setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previous);

    // The failure is reported as an empty File, and the folder must be left empty.
    EXPECT_EQ (file, juce::File());
    EXPECT_TRUE (namesIn (folder).isEmpty());
}

TEST (TempFiles, WavHeaderAndSamplesReadBackWithSox)
{
    struct Case
    {
        double rate;
        int channels;
        int samples;
    };
    // The zero-sample case checks that a header with no data still reads back with the right rate
    // and channel count.
    for (const auto& c : { Case { 44100.0, 2, 66150 }, Case { 48000.0, 1, 1000 }, Case { 22050.0, 2, 0 } })
    {
        auto buffer = noise (c.samples, c.channels, 0.5f);
        if (c.samples > 2)
        {
            buffer.setSample (0, 0, 0.25f);
            buffer.setSample (0, 1, 1.7f); // beyond full scale: clipped
        }
        juce::MemoryBlock wav;
        ASSERT_TRUE (zvl::encodeWav24 (buffer, c.rate, wav));
        const auto file = zvl::writeNewFile (freshDir ("wav"), "VESK-Test", ".wav", wav);
        ASSERT_NE (file, juce::File());

        EXPECT_EQ (soxi ("-b", file), "24");
        EXPECT_EQ (soxi ("-r", file), juce::String ((int) c.rate));
        EXPECT_EQ (soxi ("-c", file), juce::String (c.channels));
        EXPECT_EQ (soxi ("-s", file), juce::String (c.samples));
        EXPECT_EQ (soxi ("-e", file), "Signed Integer PCM");

        if (c.samples > 2)
        {
            juce::String dat;
            // The dat output has ';' header lines and then one line per frame. Blank and header
            // lines are dropped, so lines[0] is frame 0.
            ASSERT_EQ (runCommand ({ "sox", file.getFullPathName(), "-t", "dat", "-" }, &dat), 0);
            juce::StringArray lines;
            for (const auto& line : juce::StringArray::fromLines (dat))
                if (! line.trim().startsWith (";") && line.trim().isNotEmpty())
                    lines.add (line.trim());
            ASSERT_GE (lines.size(), 2);
            // Each line holds the time and then one value per channel.
            auto valueOf = [] (const juce::String& line)
            {
                auto tokens = juce::StringArray::fromTokens (line, " \t", "");
                tokens.removeEmptyStrings();
                // tokens[0] is the time and tokens[1] is the first channel's value.
                return tokens[1].getDoubleValue();
            };
            EXPECT_NEAR (valueOf (lines[0]), 0.25, 1e-6);
            // 1.7 reads back as 1.0: samples beyond full scale are clipped, not wrapped.
            EXPECT_NEAR (valueOf (lines[1]), 1.0, 1e-6);
        }
    }
}

TEST (TempFiles, WavNeedsARate)
{
    juce::MemoryBlock wav;
    // A rate of zero is refused, and encodeWav24 returns false.
    EXPECT_FALSE (zvl::encodeWav24 (noise (100), 0.0, wav));
}

TEST (TempFiles, MidiFileReadsBackWithMido)
{
    juce::MidiMessageSequence notes;
    // At 120 bpm with 960 ticks per beat, one beat is 0.5 s. So 0.5 s is tick 960, 1.5 s is tick
    // 2880, and 1.58 s rounds to tick 3034.
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100).withTimeStamp (0.0));
    notes.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (0.5));
    notes.addEvent (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 90).withTimeStamp (1.5));
    notes.addEvent (juce::MidiMessage::noteOff (10, 38).withTimeStamp (1.58));
    notes.updateMatchedPairs();

    juce::MemoryBlock smf;
    ASSERT_TRUE (zvl::encodeMidiFile (notes, 120.0, smf));
    const auto file = zvl::writeNewFile (freshDir ("mid"), "VESK-Bass-120bpm", ".mid", smf);
    ASSERT_NE (file, juce::File());

    const auto out = python (R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
print(f.type, f.ticks_per_beat, len(f.tracks))
t = 0
for m in f.tracks[0]:
    t += m.time
    if m.type == 'set_tempo': print('tempo', t, m.tempo)
    elif m.type in ('note_on', 'note_off'): print(m.type, t, m.note, m.channel, m.velocity)
    elif m.type != 'end_of_track': print('other', m.type)
)", file);
    // The file must be type 1 with 960 ticks per beat, one track and a tempo of 500000 µs per
    // beat. mido numbers channels 1 and 10 as 0 and 9, and note-offs carry velocity 0.
    EXPECT_EQ (out, "1 960 1\n"
                    "tempo 0 500000\n"
                    "note_on 0 60 0 100\n"
                    "note_off 960 60 0 0\n"
                    "note_on 2880 38 9 90\n"
                    "note_off 3034 38 9 0");
}

TEST (TempFiles, MidiTempoIsClampedWhateverTheProjectHolds)
{
    struct Case
    {
        double bpm;
        int microseconds;
    };
    // Tempo is clamped to 20–999 bpm. Zero, negative, 1 bpm and NaN all land on the 20 bpm floor,
    // which is 60000000 / 20 = 3000000 µs per beat. 1e9 bpm is capped at 999.
    for (const auto& c : { Case { 145.0, 60000000 / 145 }, Case { 0.0, 3000000 }, Case { -40.0, 3000000 }, Case { 1.0, 3000000 },
                           Case { 1.0e9, 60000000 / 999 }, Case { std::nan (""), 3000000 } })
    {
        juce::MidiMessageSequence notes;
        // A note at -1 s must not yield a negative tick. The script checks that the earliest tick
        // is at least zero and that both note events are present.
        notes.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80).withTimeStamp (-1.0));
        notes.addEvent (juce::MidiMessage::noteOff (1, 64).withTimeStamp (2.0));
        notes.updateMatchedPairs();

        juce::MemoryBlock smf;
        ASSERT_TRUE (zvl::encodeMidiFile (notes, c.bpm, smf));
        const auto file = zvl::writeNewFile (freshDir ("tempo"), "VESK-Lead", ".mid", smf);
        const auto out = python (R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
t = 0
ticks = []
for m in f.tracks[0]:
    t += m.time
    if m.type == 'set_tempo': print(m.tempo)
    elif m.type.startswith('note'): ticks.append(t)
print(min(ticks) >= 0, len(ticks))
)", file);
        EXPECT_EQ (out, juce::String (c.microseconds) + "\nTrue 2") << c.bpm;
    }
}

TEST (TempFiles, BaseNamesAreLegalFileNames)
{
    // The pattern is VESK-name-bpmbpm, with -key added only when the key is not empty.
    EXPECT_EQ (zvl::renderFileBaseName ("Bass", 145, "Fphr"), "VESK-Bass-145bpm-Fphr");
    EXPECT_EQ (zvl::renderFileBaseName ("Instrumental", 90, "A"), "VESK-Instrumental-90bpm-A");
    EXPECT_EQ (zvl::renderFileBaseName ("Piano", 120, ""), "VESK-Piano-120bpm");
    // Characters such as '#', '/' and ':' are dropped, not replaced, so the result is a single
    // legal file name.
    EXPECT_EQ (zvl::renderFileBaseName ("Piano", 120, "C#m"), "VESK-Piano-120bpm-Cm");
    EXPECT_EQ (zvl::renderFileBaseName ("a/b:c", 120, ""), "VESK-abc-120bpm");
}

TEST (ExportMix, GainPanSoloAndMuteDecideWhatIsHeard)
{
    auto mixOf = [] (const std::vector<zvl::MixSource>& stems, int length)
    {
        juce::AudioBuffer<float> mix (2, length);
        mix.clear();
        zvl::mixDownStereo (stems, mix);
        return mix;
    };
    juce::AudioBuffer<float> ones (2, 10), mono (1, 10), longer (2, 20);
    for (auto* b : { &ones, &mono, &longer })
        for (int ch = 0; ch < b->getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (b->getWritePointer (ch), 1.0f, b->getNumSamples());

    // A centred unit signal comes out just under 1.0 in each channel, so centre pan keeps the
    // level at about unity.
    auto centre = mixOf ({ { &ones, 1.0f, 0.0f, false, false } }, 10);
    EXPECT_NEAR (centre.getSample (0, 5), 0.99999, 1e-4);
    EXPECT_NEAR (centre.getSample (1, 5), 0.99999, 1e-4);

    // Pan -2 acts as hard left: the mono stem at gain 0.5 gives 0.7071 on the left and silence on
    // the right.
    auto hardLeft = mixOf ({ { &mono, 0.5f, -2.0f, false, false } }, 10);
    EXPECT_NEAR (hardLeft.getSample (0, 0), 0.7071, 1e-4);
    EXPECT_NEAR (hardLeft.getSample (1, 0), 0.0, 1e-6);

    // A soloed stem that is also muted is heard; with any solo, the others are not.
    auto solo = mixOf ({ { &ones, 1.0f, 0.0f, true, true }, { &ones, 1.0f, 0.0f, false, false } }, 10);
    EXPECT_NEAR (solo.getSample (0, 0), 0.99999, 1e-4);
    // The muted 10-sample stem adds nothing. Sample 0 is therefore 1.0 rather than 2.0, and the
    // longer stem alone fills the mix up to sample 14.
    auto muted = mixOf ({ { &ones, 1.0f, 0.0f, true, false }, { &longer, 1.0f, 0.0f, false, false } }, 15);
    EXPECT_EQ (muted.getNumSamples(), 15);
    EXPECT_NEAR (muted.getSample (0, 14), 0.99999, 1e-4);
    EXPECT_NEAR (muted.getSample (0, 0), 0.99999, 1e-4);

    juce::AudioBuffer<float> fromMono (2, 12);
    fromMono.clear();
    // A mono source is copied into both channels. Samples 10 and 11 lie past the 10-sample source
    // and keep the cleared zeros.
    zvl::copyToStereo (mono, fromMono);
    EXPECT_EQ (fromMono.getSample (1, 3), 1.0f);
    EXPECT_EQ (fromMono.getSample (1, 11), 0.0f);
}

TEST (TempRender, AWavWrittenInPiecesHasTheBytesOfOneWrittenWhole)
{
    // lengths around the piece size, and a mono source mixed to both sides
    for (const int length : { 1, zvl::kWavPieceFrames - 1, zvl::kWavPieceFrames, 2 * zvl::kWavPieceFrames + 7 })
    {
        SCOPED_TRACE (length);
        juce::AudioBuffer<float> source (1, length);
        juce::Random random (length);
        for (int k = 0; k < length; ++k)
            source.setSample (0, k, random.nextFloat() * 2.4f - 1.2f); // some beyond full scale

        juce::AudioBuffer<float> whole (2, length);
        whole.clear();
        zvl::copyToStereo (source, whole);
        juce::MemoryBlock expected, inPieces;
        ASSERT_TRUE (zvl::encodeWav24 (whole, 44100.0, expected));
        // The callback fills each piece from the given start frame. The joined bytes must equal a
        // whole-buffer encode, including the header's lengths and the clipping of values beyond
        // full scale.
        ASSERT_TRUE (zvl::encodeWav24InPieces (2, length, 44100.0,
                                               [&] (juce::AudioBuffer<float>& piece, int start) { zvl::copyToStereo (source, piece, start); },
                                               inPieces));
        EXPECT_TRUE (expected == inPieces);
    }
}
