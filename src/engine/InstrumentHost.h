#pragma once

#include <engine/InstrumentStateCap.h>
#include <engine/StemState.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>

namespace zvl
{
/** "plugins.xml" and "scan-folders.txt" in the settings folder. */
juce::File knownPluginsFile();
juce::File scanFoldersFile();

/** The most plug-ins a list is read with. The largest collections in use run to a few thousand
    (whole bundles, shells included); this is several times that, and the list still loads in a
    fraction of a second. A longer list is cut to its first entries with a notice. */
static constexpr int maxKnownPlugins = 10000;

/** Rebuilds `list` (and its blacklist) from a known-plug-in XML file, as the framework's reading
    would but in time proportional to its length; a missing file changes nothing, and one that
    the XML reader refuses is set aside. Entries past maxKnownPlugins (and as many blacklisted
    files) are dropped, which the set-aside notice then says. */
void loadKnownPlugins (juce::KnownPluginList& list, const juce::File& file);

/** Whether a hosted plug-in's saved state may be handed to it. The framework's VST3 hosting keeps
    a plug-in's state as XML in the framework's binary form (AudioProcessor::copyXmlToBinary) and
    reads it back with its own parser, so such a state goes to the plug-in only when the one reader
    for outside XML accepts it. Any other state is the plug-in's own to read. */
bool isUsablePluginState (const void* data, size_t size);

/** Writes `list` as known-plug-in XML, creating the folder when missing; on failure the old file
    stays and the result says why. */
juce::Result saveKnownPlugins (const juce::KnownPluginList& list, const juce::File& file);

/** At most this many scan folders are remembered; the oldest goes first. */
static constexpr int maxScanFolders = 16;

/** The remembered scan folders: one per line (CR LF, LF or CR), blank lines, paths that are not
    absolute and case-insensitive repeats dropped, entries trimmed; the newest maxScanFolders. */
juce::StringArray loadScanFolders (const juce::File& file);

/** Appends an absolute `path` unless it is already there (case-sensitive), then drops the oldest
    entries beyond the cap. Returns true when the list changed. */
bool rememberScanFolder (juce::StringArray& folders, const juce::String& path);

/** Writes the folders joined by CR LF, without a line end after the last, replacing the file; on
    failure the old file stays and the result says why. */
juce::Result saveScanFolders (const juce::StringArray& folders, const juce::File& file);

/** Channels of an instrument's render buffer: enough for its inputs and its outputs, at least 2. */
int instrumentRenderChannels (const juce::AudioProcessor& instrument);

/** Whether `renderBuffer` fits `instrument` for blocks of `numSamples` already. */
bool instrumentBufferFits (const juce::AudioBuffer<float>& renderBuffer, const juce::AudioProcessor& instrument,
                           int numSamples);

/** Makes `renderBuffer` fit `instrument` for blocks of `numSamples` (at least `blockSize` samples
    are kept). Allocates only when the buffer is too small. */
void fitInstrumentBuffer (juce::AudioBuffer<float>& renderBuffer, const juce::AudioProcessor& instrument,
                          int numSamples, int blockSize);

/** Prepares `instrument` for blocks of up to `blockSize` samples at `rate`, in a way the plug-in
    itself always sees: the framework's VST3 hosting skips a preparation whose rate and block size
    it already holds, even when the plug-in has never been set up for them, so the instance is
    released first. For the framework's own hosts it then runs one silent block of `blockSize`
    samples carrying as many note-offs as `midiBytesPerBlock` bytes of MIDI hold, so that the
    lists those hosts grow on their first blocks are grown here instead of on the audio thread.
    Any thread the framework allows for a preparation (the message thread for VST3); never while
    the instance is being played. */
void prepareInstrument (juce::AudioPluginInstance& instrument, double rate, int blockSize, size_t midiBytesPerBlock);

/** Runs `instrument` for one block of `numSamples` on `midi` in `renderBuffer` and adds its first two
    output channels to the first two channels of `destination` (a one-channel instrument feeds
    both). The render buffer must already fit (see fitInstrumentBuffer). For an instrument that
    takes MIDI controllers only at the start of a block, the block is run in two parts split at a
    loop-wrap All Notes Off, so that it still lands on its sample; the events after the split go
    to `tail`, which needs room for as many bytes as `midi` holds. */
void renderInstrumentBlock (juce::AudioProcessor& instrument, juce::AudioBuffer<float>& renderBuffer,
                            juce::MidiBuffer& midi, int numSamples, juce::AudioBuffer<float>& destination,
                            bool controllersAtBlockStart, juce::MidiBuffer& tail);

/** Whether plug-ins of this format get MIDI controllers only at the start of a block: the
    framework's VST3 hosting turns them into parameter changes. */
bool formatTakesControllersAtBlockStart (const juce::String& formatName);

/** The plug-in name inside a description's identifier string ("format-name-hash-uid"). */
juce::String pluginNameFromIdentifier (const juce::String& identifier);
/** Shows a message box with the information icon, without waiting for it. */
void showInfoBox (const juce::String& title, const juce::String& text);

/** The processor's instrument-hosting state beyond its plug-in members. Message thread only,
    unless a member says otherwise. */
struct InstrumentHosting
{
    /** Lives exactly as long as the processor: a scan result posted to the message thread acts only
        while it does. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    /** How the end of a scan is shown; tests put their own in place. */
    std::function<void (const juce::String& title, const juce::String& text)> showMessage = showInfoBox;

    /** Saved "Instrument" entries whose plug-in could not be loaded, by stem. They are written back
        with the next saved state, so a plug-in that is missing for a while is not forgotten, and
        are loaded once a scan finds their plug-in. */
    std::array<juce::ValueTree, numStems> unloaded;

    /** Per stem, whether its instrument takes MIDI controllers only at block starts (see
        renderInstrumentBlock). Changed with the instrument, under audioLock; read by the audio
        callback under it. */
    std::array<bool, numStems> controllersAtBlockStart {};

    /** The events after a split block (see renderInstrumentBlock); audio callback only, its room
        made in prepareToPlay. */
    juce::MidiBuffer splitMidi;

    /** Held while an instrument is swapped onto or off a stem, and while the device prepares the
        instruments: a plug-in's preparation allocates, so it runs outside audioLock, and this
        keeps the instruments it prepares from going meanwhile. Never taken by the audio thread,
        nor while audioLock is held. */
    std::mutex changing;
};
} // namespace zvl
