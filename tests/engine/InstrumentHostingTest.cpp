/*
 * Tests the processor's per-stem hosting of plug-in instruments: scanning folders, loading,
 * replacing and removing instruments, and playing a stem's notes through them. It also checks
 * saving and restoring instrument state, including crafted, missing and oversized states, and the
 * messages the user is shown. Host wraps a processor prepared at 48 kHz with 512-sample blocks and
 * captures the end-of-scan message. Tests load or scan first, then install a song with playSong,
 * then pull audio with render. The project's impulse instrument writes fixed values on note and
 * all-notes-off events, so whole renders can be compared sample by sample; the mda bundle supplies
 * real LV2 instruments.
 */
#include "HostingFixtures.h"
#include "FreezeBound.h"
#include "TestSupport.h"

#include <CraftedXml.h>
#include <app/PluginProcessor.h>
#include <engine/PluginScanner.h>
#include <model/BoundedInput.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace vesk::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
/** Pan 0 puts 1.4142 x cos(pi/4) on each side. */
constexpr float centreGain = 0.99999f;
// Value the test instrument writes on a note-on, before the centre-pan gain.
constexpr float noteOnImpulse = 0.5f;
// Value written when the transport sends all-notes-off on MIDI channels 1 and 10.
constexpr float allNotesOffOnChannels1And10 = -0.375f;

/** A processor whose end-of-scan box is caught instead of shown. */
struct Host
{
    // Prepared before any test loads an instrument. The message callback counts end-of-scan
    // messages and keeps the last one, so no box opens.
    Host()
    {
        processor.prepareToPlay (rate, blockSize);
        processor.hosting.showMessage = [this] (const juce::String& title, const juce::String& text)
        {
            ++messages;
            lastTitle = title;
            lastText = text;
        };
    }

    // The scan finishes asynchronously; it counts as done once one more message has arrived.
    // Returns false if pumpUntil's limit (60000) runs out first.
    bool scan (const juce::File& folder)
    {
        const int before = messages;
        processor.scanForInstruments (folder);
        return pumpUntil ([&] { return messages > before; }, 60000);
    }

    // Matches either the display name or fileOrIdentifier (an mda LV2 plug-in is looked up by its
    // URI) and returns the first match.
    std::optional<juce::PluginDescription> known (const juce::String& nameOrId) const
    {
        for (auto& d : processor.knownPlugins.getTypes())
            if (d.name == nameOrId || d.fileOrIdentifier == nameOrId)
                return d;
        return std::nullopt;
    }

    ZarvelAudioProcessor processor;
    int messages = 0;
    juce::String lastTitle, lastText;
};

// One note 60 at velocity 100 for each start time, each ending `length` seconds later.
// updateMatchedPairs links each note-on to its note-off.
juce::MidiMessageSequence notesAt (std::initializer_list<double> seconds, double length, int channel = 1)
{
    juce::MidiMessageSequence seq;
    for (auto t : seconds)
    {
        seq.addEvent (juce::MidiMessage::noteOn (channel, 60, (juce::uint8) 100), t);
        seq.addEvent (juce::MidiMessage::noteOff (channel, 60), t + length);
    }
    seq.updateMatchedPairs();
    return seq;
}

// Installs the notes, the stem's rendered audio, the song length and the transport state while
// audioLock is held, so they change as one step. Playback starts from position 0. Bumping
// notesGeneration marks the stem's notes as new.
void playSong (ZarvelAudioProcessor& p, int length, int stem, const juce::MidiMessageSequence& notes,
               juce::AudioBuffer<float> stemAudio = {})
{
    zvl::SharedNotes::Prepared prepared (notes);
    const juce::SpinLock::ScopedLockType lock (p.audioLock);
    // Installed as the service's notes are: a transcription still running from the instrument's
    // load then keeps its hands off them.
    p.stemNotes.swapLocked (stem, prepared);
    p.hasNotes[(size_t) stem] = true;
    ++p.notesGeneration[(size_t) stem];
    p.stems[(size_t) stem].rendered = std::move (stemAudio);
    p.songLength = length;
    p.stemsReady = true;
    p.playPosition = 0;
    p.playing = true;
}

// Pulls `total` samples through processBlock in blocks of 512 with no host MIDI. The last block is
// shorter, e.g. 12000 = 23 × 512 + 224. avoidReallocating keeps the block's memory when it
// shrinks.
juce::AudioBuffer<float> render (ZarvelAudioProcessor& p, int total)
{
    juce::AudioBuffer<float> out (2, total);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer hostMidi;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        block.setSize (2, n, false, false, true);
        p.processBlock (block, hostMidi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, n);
    }
    return out;
}

// Times are in seconds at 48 kHz; the louder of the two channels is returned.
float rmsOf (const juce::AudioBuffer<float>& b, double from, double to)
{
    const int start = (int) (from * rate), end = (int) (to * rate);
    return juce::jmax (b.getRMSLevel (0, start, end - start), b.getRMSLevel (1, start, end - start));
}

float peakOf (const juce::AudioBuffer<float>& b, double from, double to)
{
    const int start = (int) (from * rate), end = (int) (to * rate);
    // Peak over every channel of the window.
    return b.getMagnitude (start, end - start);
}

juce::AudioBuffer<float> constantAudio (float value, int length)
{
    juce::AudioBuffer<float> b (2, length);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, length);
    return b;
}

/** The framework's VST3 host wraps a plug-in's own state in XML; this swaps in `pluginBytes` as the
    component state of `hostBlob`, so a test can give the plug-in a state of its choosing. */
juce::MemoryBlock withPluginState (const juce::MemoryBlock& hostBlob, const juce::MemoryBlock& pluginBytes)
{
    // A blob the framework cannot parse fails the EXPECT, and the dereference below then has no
    // XML to use.
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), (int) hostBlob.getSize());
    EXPECT_NE (xml, nullptr);
    auto* component = xml->getChildByName ("IComponent");
    EXPECT_NE (component, nullptr);
    // The old base64 text is removed first so that the element holds only the new state.
    component->deleteAllChildElements();
    component->addTextElement (pluginBytes.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

// Reverses withPluginState: decodes the IComponent text. The result is empty if the blob has no
// such element.
juce::MemoryBlock pluginStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostBlob, bytes;
    instance.getStateInformation (hostBlob);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), (int) hostBlob.getSize());
    if (auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr)
        bytes.fromBase64Encoding (component->getAllSubText());
    return bytes;
}

/** The plug-in framework appends its own data to a plug-in's state, so tests compare the front. */
bool startsWith (const juce::MemoryBlock& block, const juce::MemoryBlock& prefix)
{
    // A prefix longer than the block never matches; an empty prefix always does.
    return block.getSize() >= prefix.getSize() && std::memcmp (block.getData(), prefix.getData(), prefix.getSize()) == 0;
}

juce::PluginDescription impulseDescription()
{
    // The folder holds only the impulse bundle, so the scan must find exactly one plug-in.
    const auto found = zvl::scanPlugins (folderHolding (impulseBundle(), freshDir ("impulse-only")), {}, nullptr).found;
    EXPECT_EQ (found.size(), 1);
    return found[0];
}

/** Compares every sample of both channels with `expected` (same value on both sides). */
void expectSamples (const juce::AudioBuffer<float>& out, const std::vector<float>& expected, const char* what)
{
    // The tolerance is 1e-4 per sample. Only the first five mismatches are reported, but all of
    // them are counted.
    ASSERT_EQ ((size_t) out.getNumSamples(), expected.size());
    int mismatches = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (ch, i) - expected[(size_t) i]) > 1.0e-4f && ++mismatches <= 5)
                ADD_FAILURE() << what << ": channel " << ch << " sample " << i << " is " << out.getSample (ch, i)
                              << ", expected " << expected[(size_t) i];
    EXPECT_EQ (mismatches, 0) << what;
}

/** The saved state of a processor that hosted the test instrument on `stem`. */
juce::MemoryBlock savedStateWithImpulseOn (int stem)
{
    // The impulse instrument is loaded on `stem` and the processor's whole state is saved. The
    // saved state includes the instrument's state.
    Host host;
    juce::MemoryBlock saved;
    EXPECT_EQ (host.processor.loadStemInstrument (stem, impulseDescription()), "");
    host.processor.getStateInformation (saved);
    return saved;
}

struct ScopedLayout
{
    // Sets VESK_IMPULSE_LAYOUT for this object's lifetime; each test creates it before loading the
    // instrument.
    explicit ScopedLayout (const char* layout) { setenv ("VESK_IMPULSE_LAYOUT", layout, 1); }
    ~ScopedLayout() { unsetenv ("VESK_IMPULSE_LAYOUT"); }
};
} // namespace

TEST (InstrumentHosting, MdaInstrumentsFromAScannedFolderPlayTheStemsNotes)
{
    Host host;
    ASSERT_TRUE (host.scan (folderHolding (mdaBundle(), freshDir ("mda"))));
    EXPECT_EQ (host.lastTitle, "Plug-in scan complete");
    EXPECT_TRUE (host.lastText.endsWith (juce::String::fromUTF8 (" instruments found — open INST → Load instrument.")));

    // Each load replaces the previous instrument on stem 1, so all four instruments are checked in
    // turn on the same processor.
    for (const auto* name : { "JX10", "DX10", "Piano", "EPiano" })
    {
        const auto desc = host.known ("http://drobilla.net/plugins/mda/" + juce::String (name));
        ASSERT_TRUE (desc.has_value()) << name;
        ASSERT_EQ (host.processor.loadStemInstrument (1, *desc), "") << name;

        // Notes from 0.5 s to 0.75 s and from 1.5 s to 1.75 s of a two-second song.
        playSong (host.processor, (int) (2.0 * rate), 1, notesAt ({ 0.5, 1.5 }, 0.25));
        const auto out = render (host.processor, (int) (2.0 * rate));

        EXPECT_LT (peakOf (out, 0.0, 0.5), 1.0e-4f) << name << ": silent before the first note";
        EXPECT_GT (rmsOf (out, 0.52, 0.74), 0.005f) << name << ": sounds while the note is held";
        EXPECT_GT (rmsOf (out, 1.52, 1.74), 0.005f) << name;
        // The first note ended at 0.75 s, so by 1.3 to 1.5 s the level must be under half of the
        // level while the note was held.
        EXPECT_LT (rmsOf (out, 1.3, 1.5), rmsOf (out, 0.52, 0.74) * 0.5f) << name << ": fading between the notes";
        // Stopping and rendering one more block leaves the transport stopped before the next
        // instrument is loaded.
        host.processor.playing = false;
        render (host.processor, blockSize);
    }
}

TEST (InstrumentHosting, AHostedStateTheXmlReaderRefusesIsNotHandedToThePlugIn)
{
    const auto saved = savedStateWithImpulseOn (2);
    auto state = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    // The saved tree has an Instrument child; its "state" property holds the plug-in's state as
    // base64.
    auto instrument = state.getChildWithName ("Instrument");
    ASSERT_TRUE (instrument.isValid());

    juce::MemoryBlock real;
    ASSERT_TRUE (real.fromBase64Encoding (instrument["state"].toString()));
    EXPECT_TRUE (zvl::isUsablePluginState (real.getData(), real.getSize())) << "the framework's own state";

    for (const auto& crafted : vesk::craftedXml())
    {
        // The framework's binary form of XML, holding a crafted document.
        const auto text = crafted.text ("VST3PluginState");
        juce::MemoryBlock blob;
        {
            juce::MemoryOutputStream out (blob, false);
            // A header number and the text length come first, then the text and a terminating
            // zero. This is the binary layout the framework's XML reader expects.
            out.writeInt (0x21324356);
            out.writeInt ((int) text.size());
            out.write (text.data(), text.size());
            out.writeByte (0);
        }
        EXPECT_FALSE (zvl::isUsablePluginState (blob.getData(), blob.getSize())) << crafted.name;

        // The real state is replaced with the crafted one, then the whole processor state is
        // written out again.
        instrument.setProperty ("state", blob.toBase64Encoding(), nullptr);
        juce::MemoryBlock modified;
        {
            juce::MemoryOutputStream out (modified, false);
            state.writeToStream (out);
        }
        Host host;
        // The saved instrument is only loaded if it is in the known list, so the impulse is added
        // by hand rather than through a scan.
        host.processor.knownPlugins.addType (impulseDescription());
        // The host restores state on the message thread: a reader that spun on the crafted
        // document would freeze the window.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        host.processor.setStateInformation (modified.getData(), (int) modified.getSize());
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, vesk::test::freezeMs) << crafted.name;
        // The state is refused, yet the instrument still loads with its defaults.
        EXPECT_NE (host.processor.stemInstruments[2], nullptr) << crafted.name << ": loaded with its defaults";
    }
}

TEST (InstrumentHosting, TheListAScanWritesIsReadBackWhole)
{
    Host host;
    ASSERT_TRUE (host.scan (folderHolding (mdaBundle(), freshDir ("mda"))));
    const auto file = host.processor.pluginListFile();
    ASSERT_TRUE (file.existsAsFile());

    juce::KnownPluginList back;
    zvl::loadKnownPlugins (back, file);
    // The mda bundle yields more than ten plug-ins, so the round trip covers a real list.
    ASSERT_GT (back.getNumTypes(), 10);
    EXPECT_TRUE (file.existsAsFile()) << "not set aside";

    // The framework's reading gives the same list, and every plug-in the scan found is in it.
    juce::KnownPluginList framework;
    framework.recreateFromXml (*juce::parseXML (file));
    EXPECT_EQ (back.createXml()->toString(), framework.createXml()->toString());
    const auto identifiers = [] (const juce::KnownPluginList& list)
    {
        juce::StringArray ids;
        for (const auto& d : list.getTypes())
            ids.add (d.createIdentifierString() + " " + d.name + " " + d.manufacturerName + " " + d.category);
        ids.sort (false);
        return ids;
    };
    // Identifier, name, manufacturer and category are compared after sorting, so the order of the
    // list does not matter.
    EXPECT_EQ (identifiers (back), identifiers (host.processor.knownPlugins));

    // An independent reader finds every entry the scan wrote.
    juce::String out;
    // The Python one-liner counts the PLUGIN elements in the written file.
    EXPECT_EQ (runCommand ({ "/usr/bin/python3", "-c",
                             "import sys, xml.etree.ElementTree as E\n"
                             "print(len(E.parse(sys.argv[1]).getroot().findall('PLUGIN')))",
                             file.getFullPathName() },
                           &out),
               0);
    EXPECT_EQ (out.trim(), juce::String (back.getNumTypes()));
}

TEST (InstrumentHosting, ReplaceDropsTheStemAudioAndLayerKeepsIt)
{
    struct Case { bool layer; float expectedBeforeNote; };
    // In replace mode the stem's own audio is muted. In layer mode the 0.25 stem level comes
    // through, scaled by the centre-pan gain.
    for (const auto c : { Case { false, 0.0f }, Case { true, 0.25f * centreGain } })
    {
        Host host;
        ASSERT_TRUE (host.scan (folderHolding (mdaBundle(), freshDir ("mda"))));
        const auto piano = host.known (mdaPiano);
        ASSERT_TRUE (piano.has_value());
        ASSERT_EQ (host.processor.loadStemInstrument (3, *piano), "");

        host.processor.instrumentLayer[3] = c.layer;
        playSong (host.processor, (int) rate, 3, notesAt ({ 0.5 }, 0.2), constantAudio (0.25f, (int) rate));
        const auto out = render (host.processor, (int) rate);

        // Samples 1000 and 20000 both fall before the note at 0.5 s (sample 24000).
        EXPECT_NEAR (out.getSample (0, 1000), c.expectedBeforeNote, 1.0e-4f) << "layer " << c.layer;
        EXPECT_NEAR (out.getSample (1, 20000), c.expectedBeforeNote, 1.0e-4f) << "layer " << c.layer;
        EXPECT_GT (rmsOf (out, 0.52, 0.68), c.expectedBeforeNote + 0.01f) << "the instrument sounds on top";
    }
}

TEST (InstrumentHosting, NotesArriveOnTheirExactSampleAndTheLoopWrapSendsAllNotesOff)
{
    Host host;
    ASSERT_EQ (host.processor.loadStemInstrument (0, impulseDescription()), "");

    // Times that are whole samples at 48 kHz; the song loops after 24000 samples.
    constexpr int songLength = 24000;
    constexpr int total = 2 * songLength + 5000;
    // The note times fall at samples 3000, 6000, 15000 and 23997.6. The expected impulse sits at
    // 23997, so the fraction is dropped. The notes use channel 10; note-offs add nothing to the
    // expected signal.
    playSong (host.processor, songLength, 0, notesAt ({ 0.0625, 0.125, 0.3125, 0.49995 }, 0.01, 10));
    const auto out = render (host.processor, total);

    std::vector<float> expected ((size_t) total, 0.0f);
    expected[0] += allNotesOffOnChannels1And10 * centreGain; // the transport starts
    // 53000 samples cover three passes of the song. The third pass only reaches sample 5000, so it
    // holds the note at 3000 but not the one at 6000.
    for (int loop = 0; loop * songLength < total; ++loop)
    {
        for (int offset : { 3000, 6000, 15000, 23997 })
            if (loop * songLength + offset < total)
                expected[(size_t) (loop * songLength + offset)] += noteOnImpulse * centreGain;
        // Every wrap back to the start sends all-notes-off again, on the first sample of the new
        // pass.
        if (loop > 0)
            expected[(size_t) (loop * songLength)] += allNotesOffOnChannels1And10 * centreGain;
    }
    expectSamples (out, expected, "impulses");
}

TEST (InstrumentHosting, AOneChannelInstrumentIsHeardOnBothSides)
{
    const ScopedLayout mono ("mono");
    Host host;
    ASSERT_EQ (host.processor.loadStemInstrument (4, impulseDescription()), "");
    // The mono layout gives the instrument one output channel, which must be heard on both sides.
    ASSERT_EQ (host.processor.stemInstruments[4]->getTotalNumOutputChannels(), 1);

    playSong (host.processor, 24000, 4, notesAt ({ 0.125 }, 0.01));
    const auto out = render (host.processor, 12000);
    EXPECT_NEAR (out.getSample (0, 6000), noteOnImpulse * centreGain, 1.0e-4f);
    EXPECT_NEAR (out.getSample (1, 6000), noteOnImpulse * centreGain, 1.0e-4f);
}

TEST (InstrumentHosting, RenderBufferHasRoomForTheInstrumentsInputs)
{
    const ScopedLayout inputs ("inputs");
    Host host;
    ASSERT_EQ (host.processor.loadStemInstrument (2, impulseDescription()), "");
    // The inputs layout gives the instrument 4 inputs; the stem's render buffer must have as many
    // channels as that.
    EXPECT_EQ (host.processor.stemInstruments[2]->getTotalNumInputChannels(), 4);
    EXPECT_EQ (host.processor.instrumentBuffers[2].getNumChannels(), 4);

    playSong (host.processor, 24000, 2, notesAt ({ 0.125 }, 0.01));
    const auto out = render (host.processor, 12000);
    EXPECT_NEAR (out.getSample (0, 6000), noteOnImpulse * centreGain, 1.0e-4f);
}

TEST (InstrumentHosting, AStemWithoutNotesIsTranscribedForItsNewInstrument)
{
    Host host;
    juce::AudioBuffer<float> tone (2, (int) rate);
    tone.clear();
    // A 220 Hz tone from 0.25 s to 0.75 s gives the transcription something to find. The stem
    // starts with no notes.
    for (int i = (int) (0.25 * rate); i < (int) (0.75 * rate); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 220.0f * (float) i / (float) rate));
    {
        const juce::SpinLock::ScopedLockType lock (host.processor.audioLock);
        host.processor.stems[1].audio = tone;
        host.processor.stems[1].rendered = tone;
    }
    ASSERT_FALSE (host.processor.hasNotes[1]);

    // The load returns at once; the notes follow from a worker.
    ASSERT_EQ (host.processor.loadStemInstrument (1, impulseDescription()), "");
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return host.processor.hasNotes[1].load(); }, 60000));
    EXPECT_GT (host.processor.stemNotesSnapshot (1)->getNumEvents(), 0);
}

TEST (InstrumentHosting, LoadErrorsLeaveTheStemAsItWas)
{
    Host host;
    const auto impulse = impulseDescription();
    ASSERT_EQ (host.processor.loadStemInstrument (5, impulse), "");
    auto* before = host.processor.stemInstruments[5].get();
    host.processor.instrumentLayer[5] = true;

    auto audioUnit = impulse;
    audioUnit.pluginFormatName = "AudioUnit";
    auto missing = impulse;
    missing.fileOrIdentifier = "/nowhere/Gone.vst3";

    // Stems 6 and −1 are outside the valid range and rejected. The next two calls fail on the
    // plug-in format and on a missing file. None of the four may touch stem 5's instrument or its
    // layer mode.
    EXPECT_EQ (host.processor.loadStemInstrument (6, impulse), "Invalid stem.");
    EXPECT_EQ (host.processor.loadStemInstrument (-1, impulse), "Invalid stem.");
    EXPECT_EQ (host.processor.loadStemInstrument (5, audioUnit), "No compatible plug-in format exists for this plug-in");
    EXPECT_NE (host.processor.loadStemInstrument (5, missing), "");
    EXPECT_EQ (host.processor.stemInstruments[5].get(), before);
    EXPECT_TRUE (host.processor.instrumentLayer[5]);

    ASSERT_EQ (host.processor.loadStemInstrument (5, impulse), "");
    EXPECT_NE (host.processor.stemInstruments[5].get(), before) << "a load replaces the instrument";
    EXPECT_TRUE (host.processor.instrumentLayer[5]) << "and keeps the mode";

    // Removing the instrument clears the stem's instrument slot.
    host.processor.removeStemInstrument (5);
    EXPECT_EQ (host.processor.stemInstruments[5], nullptr);
}

namespace
{
/** Reads as the disk does, except that scan-folders.txt answers with an error. */
ssize_t scanFoldersUnreadable (int fd, void* data, size_t size)
{
    char link[64];
    // The open descriptor is resolved to its path through /proc/self/fd. readlink does not write a
    // terminating zero, so only `length` bytes of target are used.
    std::snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
    char target[PATH_MAX], file[PATH_MAX];
    const auto length = ::readlink (link, target, sizeof (target) - 1);
    // Both sides are resolved paths, so a link in the settings folder cannot make the comparison
    // miss.
    if (length > 0 && ::realpath (zvl::scanFoldersFile().getFullPathName().toRawUTF8(), file) != nullptr
        && std::string (target, (size_t) length) == file)
    {
        errno = EIO;
        return -1;
    }
    return ::read (fd, data, size);
}
} // namespace

TEST (InstrumentHosting, AScanAfterScanFoldersCouldNotBeReadNamesTheFileThatWasNotSaved)
{
    const juce::String earlier ("/music/earlier-plugins");
    ASSERT_TRUE (zvl::scanFoldersFile().getParentDirectory().createDirectory());
    // The earlier folder is saved first so the test can check later that the file was never
    // overwritten.
    ASSERT_TRUE (zvl::saveScanFolders (juce::StringArray (earlier), zvl::scanFoldersFile()));
    // The failing read is active only while the processor is constructed, which is when it reads
    // the scan folders.
    zvl::setReadCallForTesting (scanFoldersUnreadable);
    std::optional<Host> host;
    host.emplace();
    zvl::setReadCallForTesting (nullptr);
    // The unreadable file is marked to be left alone; the scan must then refuse to overwrite it
    // and say so.
    ASSERT_TRUE (zvl::isLeftAlone (zvl::scanFoldersFile())) << "the start could not read it";

    ASSERT_TRUE (host->scan (folderHolding (impulseBundle(), freshDir ("not-remembered"))));
    EXPECT_EQ (host->lastTitle, "Plug-in scan complete");
    const auto said = juce::String::fromUTF8 ("1 instrument found — open INST → Load instrument. The folder was not remembered: "
                                              "scan-folders.txt could not be saved (");
    EXPECT_TRUE (host->lastText.startsWith (said)) << host->lastText;
    EXPECT_TRUE (host->lastText.endsWith ("), so later scans of your system plug-in folders will not look in it.")) << host->lastText;
    // The plug-in list itself was saved, so the message must not mention it.
    EXPECT_FALSE (host->lastText.containsIgnoreCase ("plug-in list")) << "the list of plug-ins was saved";

    juce::KnownPluginList onDisk;
    zvl::loadKnownPlugins (onDisk, host->processor.pluginListFile());
    EXPECT_EQ (onDisk.getNumTypes(), 1);
    EXPECT_EQ (zvl::scanFoldersFile().loadFileAsString(), earlier) << "the user's folders are as they were";
    // Clears the mark and deletes the files so that later tests start without them.
    zvl::forgetLeftAlone (zvl::scanFoldersFile());
    zvl::scanFoldersFile().deleteFile();
    host->processor.pluginListFile().deleteFile();
}

TEST (InstrumentHosting, ScanRemembersTheFolderAndWritesTheKnownList)
{
    Host host;
    const auto folder = folderHolding (impulseBundle(), freshDir ("remember"));
    ASSERT_TRUE (host.scan (folder));
    EXPECT_EQ (host.lastText, juce::String::fromUTF8 ("1 instrument found — open INST → Load instrument."));
    EXPECT_EQ (host.processor.toastText, host.lastText);
    EXPECT_FALSE (host.processor.scanRunning);
    // The scanned folder is stored both on the processor and in scan-folders.txt.
    EXPECT_EQ (host.processor.scanFolders, juce::StringArray (folder.getFullPathName()));
    EXPECT_EQ (zvl::scanFoldersFile().loadFileAsString(), folder.getFullPathName());

    // The marker text shows whether a second scan of the same folder writes the file again.
    zvl::scanFoldersFile().replaceWithText ("marker");
    ASSERT_TRUE (host.scan (folder));
    EXPECT_EQ (zvl::scanFoldersFile().loadFileAsString(), "marker") << "a remembered folder is not written again";
    EXPECT_EQ (host.processor.knownPlugins.getNumTypes(), 1) << "a rescan updates the entry";

    juce::KnownPluginList onDisk;
    zvl::loadKnownPlugins (onDisk, host.processor.pluginListFile());
    EXPECT_EQ (onDisk.getNumTypes(), 1);

    // A brand-new processor reads the list file written by the scan.
    ZarvelAudioProcessor next;
    EXPECT_EQ (next.knownPlugins.getNumTypes(), 1) << "the next start reads the list";
}

TEST (InstrumentHosting, ASecondScanWhileOneRunsIsDropped)
{
    Host host;
    // Empty folder arguments are used; the scan runs in the background and reports its start
    // through the toast.
    host.processor.scanForInstruments ({});
    EXPECT_TRUE (host.processor.scanRunning);
    EXPECT_EQ (host.processor.toastText, juce::String::fromUTF8 ("Scanning for LV2 and VST3 instruments…"));
    host.processor.toastText = {};
    // The toast is cleared first, so an empty toast afterwards shows the second call did nothing.
    host.processor.scanForInstruments ({});
    EXPECT_TRUE (host.processor.toastText.isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return host.messages == 1; }, 60000));
    // An extra 200 of pumping gives any second scan time to report, yet only one message arrives.
    pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (host.messages, 1);
    // The message starts with the number of instruments found, which must equal the size of the
    // known list.
    EXPECT_EQ (host.lastText.upToFirstOccurrenceOf (" ", false, false).getIntValue(), host.processor.knownPlugins.getNumTypes());
}

TEST (InstrumentHosting, QuittingDuringAScanWaitsForItAndDropsItsResult)
{
    bool shown = false;
    {
        ZarvelAudioProcessor processor;
        processor.hosting.showMessage = [&] (const juce::String&, const juce::String&) { shown = true; };
        // The processor is destroyed while its scan runs. Pumping afterwards must not call the
        // callback of the processor that is gone.
        processor.scanForInstruments ({});
    }
    pumpUntil ([] { return false; }, 300);
    EXPECT_FALSE (shown);
}

TEST (InstrumentHosting, PluginStateRoundTripsThroughTheSavedStateByteForByte)
{
    const auto impulse = impulseDescription();
    juce::MemoryBlock hostBlob, saved, custom;
    // 300 bytes, each the first byte of the int i.
    for (int i = 0; i < 300; ++i)
        custom.append (&i, 1);
    {
        Host host;
        host.processor.knownPlugins.addType (impulse);
        // The saved list lets the processor restored later find the impulse instrument by its
        // identifier.
        host.processor.saveKnownList();
        ASSERT_EQ (host.processor.loadStemInstrument (2, impulse), "");
        host.processor.instrumentLayer[2] = true;

        juce::MemoryBlock freshBlob;
        host.processor.stemInstruments[2]->getStateInformation (freshBlob);
        const auto blob = withPluginState (freshBlob, custom);
        host.processor.stemInstruments[2]->setStateInformation (blob.getData(), (int) blob.getSize());
        host.processor.stemInstruments[2]->getStateInformation (hostBlob);
        ASSERT_NE (hostBlob, freshBlob) << "the instrument's state must show in its blob";
        ASSERT_TRUE (startsWith (pluginStateOf (*host.processor.stemInstruments[2]), custom));

        host.processor.getStateInformation (saved);
    }

    const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    // Two children: the processor's own data, then the Instrument entry at index 1.
    ASSERT_EQ (tree.getNumChildren(), 2);
    const auto child = tree.getChild (1);
    EXPECT_EQ (child.getType().toString(), "Instrument");
    EXPECT_EQ ((int) child["stem"], 2);
    EXPECT_EQ (child["desc"].toString(), impulse.createIdentifierString());
    EXPECT_TRUE ((bool) child["layer"]);

    Host restored;
    restored.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_NE (restored.processor.stemInstruments[2], nullptr);
    EXPECT_TRUE (restored.processor.instrumentLayer[2]);
    juce::MemoryBlock restoredBlob;
    restored.processor.stemInstruments[2]->getStateInformation (restoredBlob);
    EXPECT_EQ (restoredBlob, hostBlob);
    EXPECT_TRUE (startsWith (pluginStateOf (*restored.processor.stemInstruments[2]), custom));

    juce::MemoryBlock savedAgain;
    restored.processor.getStateInformation (savedAgain);
    // Saving the restored processor reproduces the first save byte for byte.
    EXPECT_EQ (savedAgain, saved);
}

TEST (InstrumentHosting, AnInstrumentMissingFromTheListIsKeptAndLoadsAfterAScan)
{
    const auto impulse = impulseDescription();
    juce::MemoryBlock saved, hostBlob;
    {
        Host host;
        ASSERT_EQ (host.processor.loadStemInstrument (1, impulse), "");
        juce::MemoryBlock freshBlob;
        host.processor.stemInstruments[1]->getStateInformation (freshBlob);
        const char custom[] = { 7, 0, 1, 9 };
        const auto blob = withPluginState (freshBlob, juce::MemoryBlock (custom, sizeof (custom)));
        host.processor.stemInstruments[1]->setStateInformation (blob.getData(), (int) blob.getSize());
        host.processor.stemInstruments[1]->getStateInformation (hostBlob);
        host.processor.getStateInformation (saved);
    }

    Host host;
    // No list file exists here, so the saved instrument cannot be found yet.
    ASSERT_EQ (host.processor.knownPlugins.getNumTypes(), 0);
    host.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (host.processor.stemInstruments[1], nullptr);
    EXPECT_FALSE (host.processor.instrumentLayer[1]);
    // Stem 1 is named Bass in the message; the entry is kept rather than dropped.
    EXPECT_EQ (host.processor.toastText,
               "Saved instrument not available: VeskImpulse on Bass. It is kept and loads once a scan finds it.");

    juce::MemoryBlock writtenBack;
    host.processor.getStateInformation (writtenBack);
    EXPECT_EQ (writtenBack, saved) << "the entry survives the next saved state unchanged";

    // The plug-in turns up where it was loaded from before, so its identifier is the saved one.
    ASSERT_TRUE (host.scan (folderHolding (impulseBundle(), freshDir ("impulse-only"))));
    ASSERT_NE (host.processor.stemInstruments[1], nullptr);
    juce::MemoryBlock restoredBlob;
    host.processor.stemInstruments[1]->getStateInformation (restoredBlob);
    EXPECT_EQ (restoredBlob, hostBlob);
}

TEST (InstrumentHosting, RemovingAStemsInstrumentAlsoDropsItsKeptEntry)
{
    const auto saved = savedStateWithImpulseOn (4);

    Host host;
    host.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    host.processor.removeStemInstrument (4);

    juce::MemoryBlock now;
    host.processor.getStateInformation (now);
    // Only one child remains in the tree: the kept Instrument entry is gone too.
    EXPECT_EQ (juce::ValueTree::readFromData (now.getData(), now.getSize()).getNumChildren(), 1);
}

TEST (InstrumentHosting, TheEndOfScanBoxIsARealWindow)
{
    // The scan's box opens a real window on the display, so X errors must not end the process.
    tolerateXErrors();
    ZarvelAudioProcessor processor;
    const auto folder = freshDir ("nothing-here");
    processor.scanForInstruments (folder);

    juce::AlertWindow* box = nullptr;
    // Every desktop component is checked until a shown AlertWindow appears.
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                box = w;
        return box != nullptr && box->isShowing();
    }, 60000));

    EXPECT_EQ (box->getName(), "Plug-in scan complete");
    // The box describes itself to screen readers as its title, ". " and its message.
    EXPECT_EQ (box->getDescription(), "Plug-in scan complete. " + processor.toastText);
    EXPECT_TRUE (processor.toastText.startsWith ("No LV2 or VST3 plug-ins found in " + folder.getFullPathName()));
    // The box is closed, and the test waits for the desktop to empty so that later tests start
    // without it.
    box->exitModalState (0);
    pumpUntil ([&] { return juce::Desktop::getInstance().getNumComponents() == 0; }, 2000);
}

TEST (InstrumentHosting, AKeptEntryNeverReplacesTheInstrumentAStemHosts)
{
    const auto saved = savedStateWithImpulseOn (1);

    Host host;
    // The same bundle scanned from another folder has a different identifier from the one in the
    // saved state.
    const auto elsewhere = zvl::scanPlugins (folderHolding (impulseBundle(), freshDir ("elsewhere")), {}, nullptr).found;
    ASSERT_EQ (elsewhere.size(), 1);
    ASSERT_EQ (host.processor.loadStemInstrument (1, elsewhere[0]), "");
    auto* chosen = host.processor.stemInstruments[1].get();

    // Restoring a state whose stem 1 entry names another copy must leave the chosen instrument in
    // place, both now and after that copy is found by a scan.
    host.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (host.processor.stemInstruments[1].get(), chosen);
    ASSERT_TRUE (host.scan (folderHolding (impulseBundle(), freshDir ("impulse-only"))));
    EXPECT_EQ (host.processor.stemInstruments[1].get(), chosen);

    juce::MemoryBlock now;
    host.processor.getStateInformation (now);
    const auto tree = juce::ValueTree::readFromData (now.getData(), now.getSize());
    ASSERT_EQ (tree.getNumChildren(), 2);
    // The saved entry names the instrument actually hosted, not the kept one.
    EXPECT_EQ (tree.getChild (1)["desc"].toString(), elsewhere[0].createIdentifierString());
}

TEST (InstrumentHosting, AnLv2InstrumentAndItsSettingsSurviveARestart)
{
    juce::MemoryBlock saved;
    float setting = 0.0f;
    {
        Host host;
        ASSERT_TRUE (host.scan (folderHolding (mdaBundle(), freshDir ("mda"))));
        const auto jx10 = host.known (mdaJx10);
        ASSERT_TRUE (jx10.has_value());
        ASSERT_EQ (host.processor.loadStemInstrument (3, *jx10), "");

        auto* parameter = host.processor.stemInstruments[3]->getParameters()[0];
        ASSERT_NE (parameter, nullptr);
        // The value is moved to the other half of its range, so a restored default cannot pass for
        // the setting.
        setting = parameter->getValue() < 0.5f ? 0.75f : 0.25f;
        parameter->setValue (setting);
        // The framework's LV2 hosting hands parameter changes to the plug-in in its next block.
        playSong (host.processor, 24000, 3, {});
        render (host.processor, blockSize);
        host.processor.getStateInformation (saved);
    }

    Host restarted; // reads plugins.xml, written by the scan
    restarted.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_NE (restarted.processor.stemInstruments[3], nullptr);
    EXPECT_EQ (restarted.processor.stemInstruments[3]->getPluginDescription().fileOrIdentifier, mdaJx10);
    playSong (restarted.processor, 24000, 3, {});
    render (restarted.processor, blockSize);
    EXPECT_NEAR (restarted.processor.stemInstruments[3]->getParameters()[0]->getValue(), setting, 0.01f);
}

TEST (InstrumentHosting, AStateTooLargeToSaveIsLeftOutWithANoticeNamingTheInstrumentAndEverythingElseIsSaved)
{
    const auto impulse = impulseDescription();
    const char small[] = { 3, 1, 4, 1, 5 };
    // A plug-in state a little past the cap, which the plug-in keeps and gives back whole.
    juce::MemoryBlock large ((size_t) zvl::maxSavedInstrumentStateBytes + 1024, false);
    for (size_t i = 0; i < large.getSize(); ++i)
        large[i] = (char) (i * 7);

    juce::MemoryBlock saved, smallBlob;
    {
        Host host;
        ASSERT_EQ (host.processor.loadStemInstrument (1, impulse), "");
        ASSERT_EQ (host.processor.loadStemInstrument (2, impulse), "");
        // The layer mode on the oversized stem must survive even though its state is dropped.
        host.processor.instrumentLayer[1] = true;
        for (const auto& [stem, bytes] : { std::pair<int, juce::MemoryBlock> { 1, large },
                                           std::pair<int, juce::MemoryBlock> { 2, juce::MemoryBlock (small, sizeof (small)) } })
        {
            auto& instrument = *host.processor.stemInstruments[(size_t) stem];
            juce::MemoryBlock fresh;
            instrument.getStateInformation (fresh);
            const auto blob = withPluginState (fresh, bytes);
            instrument.setStateInformation (blob.getData(), (int) blob.getSize());
        }
        ASSERT_TRUE (startsWith (pluginStateOf (*host.processor.stemInstruments[1]), large)) << "the plug-in keeps the large state";
        host.processor.stemInstruments[2]->getStateInformation (smallBlob);
        host.processor.masterGain = 0.5f;
        host.processor.spec.bpm = 97;
        host.processor.toastText.clear();

        host.processor.getStateInformation (saved);
        // The notice names the stem whose state was left out and not the one that was saved.
        EXPECT_TRUE (host.processor.toastText.contains ("VeskImpulse on Bass")) << host.processor.toastText;
        EXPECT_FALSE (host.processor.toastText.contains ("Piano")) << host.processor.toastText;
    }
    // The whole saved state is smaller than the cap, so the large state cannot be in it.
    EXPECT_LT ((juce::int64) saved.getSize(), zvl::maxSavedInstrumentStateBytes) << "the large state is not in it";

    Host restored;
    restored.processor.knownPlugins.addType (impulse);
    restored.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (restored.processor.spec.bpm, 97);
    EXPECT_FLOAT_EQ (restored.processor.masterGain.load(), 0.5f);
    ASSERT_NE (restored.processor.stemInstruments[1], nullptr) << "the instrument itself comes back";
    EXPECT_TRUE (restored.processor.instrumentLayer[1]);
    // Instrument 1 comes back without the large state; instrument 2 comes back with exactly its
    // small state.
    EXPECT_FALSE (startsWith (pluginStateOf (*restored.processor.stemInstruments[1]), large)) << "with its own defaults";
    ASSERT_NE (restored.processor.stemInstruments[2], nullptr);
    juce::MemoryBlock restoredSmall;
    restored.processor.stemInstruments[2]->getStateInformation (restoredSmall);
    EXPECT_EQ (restoredSmall, smallBlob);
    EXPECT_TRUE (restored.processor.toastText.contains ("VeskImpulse on Bass")) << "the next start says so again";
}
