#pragma once

#include <cloud/VeskSession.h>
#include <cloud/WorkerGroup.h>
#include <engine/InstrumentGoing.h>
#include <engine/InstrumentHost.h>
#include <engine/PendingConversions.h>
#include <engine/PluginScanner.h>
#include <engine/SeekRequest.h>
#include <engine/SharedAudio.h>
#include <engine/SharedNotes.h>
#include <engine/StemRenderQueue.h>
#include <engine/StemState.h>
#include <model/BuildSpec.h>
#include <model/ProducerAnalysis.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class BackendClient;

/** The one audio engine object. Everything that outlives a window or crosses a thread lives here,
    as public members that the editor, the pages and the workers use directly.

    Threading: the audio thread only ever tries `audioLock` and `previewLock`; every other user
    takes them blocking, prepares buffers outside them and only swaps or copies under them.
    `analysisLock` and `accountLock` are never taken on the audio thread. Everything else that
    threads exchange is atomic. */
class ZarvelAudioProcessor : public juce::AudioProcessor
{
public:
    ZarvelAudioProcessor();
    ~ZarvelAudioProcessor() override;

    //==============================================================================================
    // Framework callbacks
    const juce::String getName() const override { return "VESK"; }
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================================
    // Audio callback helpers
    /** Adds the next part of the one-shot preview to `buffer`; audio thread only. */
    void mixPreview (juce::AudioBuffer<float>& buffer);

    /** Installs a new preview and restarts it from its first sample. Message thread. The old
        preview is freed after the lock is released. */
    void startPreview (juce::AudioBuffer<float>&& newPreview);

    //==============================================================================================
    // Generation jobs: the only way the editor and the pages start, refuse or cancel work.
    /** COMPOSE: refused while busy or signed out; returns true when the worker was started. */
    bool startCompose();
    /** Regenerates one stem; refused while busy, before stems exist, or for an index outside 0 to 5. */
    bool startRegenerate (int stem);
    /** Remixes the current song with a written direction (or refuses, see the status text). */
    void startRemix (const juce::String& direction);
    /** Moves the play position to `position` now and asks the audio callback to take it over at
        the start of its next block, so that a block running meanwhile cannot overwrite it.
        Message thread. */
    void seekTo (int position);
    /** Stop as the user's Stop does: the whole mix again, the meters down, the position kept.
        Message thread. */
    void stopTransport();
    /** The audio device stopped by itself: the transport stops where it is, and `notice` says what
        stopped until audioDeviceBack. Message thread. */
    void audioDeviceLost (const juce::String& notice);
    /** The audio device plays again (or the user chose another): the notice goes. The transport
        stays stopped for the user to start. Message thread. */
    void audioDeviceBack();
    /** Cancel Generation: acts only while busy; does not wait for the worker. */
    void cancelGeneration();
    /** Publishes a job's failure: nothing while the cancel flag is set. Any thread. */
    void onBackendError (const juce::String& message);

    /** Phases 1 to 3: COMPOSE, remix and regeneration are refused, the overlay shows. */
    bool isBusy() const;

    /** Replaces the status text under analysisLock; any thread. */
    void setStatusText (const juce::String& text);
    /** Copies the status text under analysisLock; any thread. */
    juce::String getStatusText() const;

    /** The blueprint as the calling thread may read it: a job thread reads the copy its job took
        when it started (see SpecScope); every other thread reads the live `spec`. Functions that
        run on both the message thread and a worker read the blueprint through this. */
    const zvl::BuildSpec& specForThisThread() const;

    /** While alive, `specForThisThread` on the constructing thread returns `copy`. */
    class SpecScope
    {
    public:
        explicit SpecScope (const zvl::BuildSpec& copy);
        ~SpecScope();

    private:
        const zvl::BuildSpec* previous;
        JUCE_DECLARE_NON_COPYABLE (SpecScope)
    };

    //==============================================================================================
    // Blueprint undo
    /** Appends a snapshot of `spec` unless it equals the newest one; keeps at most 60. */
    void commitUndo();
    /** Undo as the editor performs it: commit, then step back one snapshot. Returns true when the
        blueprint changed. */
    bool undoBlueprint();
    bool canUndo() const { return undoStack.size() >= 2; }

    /** Marks the blueprint as it is now as kept in a file of the user's (a project or a state
        file, written or read). Message thread. */
    void blueprintKept();
    /** Whether the blueprint holds work no file keeps: it differs both from the one last kept and
        from the blueprint a new project starts with. Message thread. */
    bool blueprintUnsaved() const;

    //==============================================================================================
    // Instrument hosting
    juce::File pluginListFile() const;
    juce::Result saveKnownList() const;
    void scanForInstruments (const juce::File& folder);
    juce::String loadStemInstrument (int stem, const juce::PluginDescription& desc);
    /** Takes the stem's instrument out under audioLock, then releases and destroys it outside; a
        saved instrument kept for the stem (its plug-in missing) is dropped too. */
    void removeStemInstrument (int stem);
    /** Runs on the message thread just before the instrument hosted on `stem` is removed,
        replaced or destroyed with the processor, while it is still alive: its editor window closes
        here. Every path that lets an instance go calls it. */
    void instrumentAboutToGo (int stem);

    // Stem notes
    /** Transcribes the stem's audio and installs the notes, unless it has notes already. When
        `abort` is given and becomes true, the transcription stops soon and nothing is installed. */
    void ensureStemSeq (int stem, const std::atomic<bool>* abort = nullptr);
    /** Starts ensureStemSeq for `stem` on a short worker, when the stem has no notes yet: for
        callers on the message thread, where a transcription of minutes of audio would freeze the
        window. The worker gives up when the processor stops its workers. */
    void transcribeStemInBackground (int stem);

    /** A stem's notes as an editor takes them, the revision (`SharedNotes::version`) they had
        then, and whether they were the stem's current notes or wait to be transcribed afresh. */
    struct EditableNotes
    {
        zvl::SharedNotes::Snapshot notes = std::make_shared<const juce::MidiMessageSequence>();
        unsigned int revision = 0;
        bool current = false;
    };
    /** The stem's notes as they are (see ensureStemSeq for getting some first), shared rather than
        copied: they stay as taken however the stem's notes change afterwards. */
    EditableNotes notesForEditing (int stem);
    /** Installs an editor's notes as the stem's edited notes, unless the stem's notes were replaced
        (a new song, a regeneration, the service's notes, new audio) since the editor took them at
        `revision`: then nothing changes and false comes back, and the editor makes its edit again
        on the notes the stem holds now. On success `revision` becomes the revision of the
        installed notes. Message thread. */
    bool commitEditedNotes (int stem, juce::MidiMessageSequence notes, unsigned int& revision);
    void applyServerStemNotes (const std::array<juce::MidiMessageSequence, zvl::numStems>& notes);
    /** The stem's notes as they are now, for reading on any thread but the audio thread. */
    zvl::SharedNotes::Snapshot stemNotesSnapshot (int stem);

    // Offline rendering
    /** Renders the stem on the calling thread and swaps the result in (workers and tests). */
    void renderStemFx (int stem);
    /** Message thread: asks the background render queue for a render of the stem with its
        settings as they are when that render starts, and returns at once. The stem keeps playing
        its previous render until the new one is swapped in. */
    void requestStemRender (int stem);
    /** True while a background render of the stem waits or runs. */
    bool isStemRendering (int stem) const;
    /** Stores an amount; with `render` set and the effect on, requests a background render. */
    void setStemFxAmount (int stem, int effect, float amount, bool render);
    /** Replaces a stem's source audio with `audio`, converted to `madeAt`, as a file the user
        chose does: the stem's notes are to be transcribed again, and no edit of the user's any
        more; its effects apply to the new audio in a background render, and its notes are
        transcribed on a worker. False, with `audio` left as it was, only when the device's rate is no
        longer `madeAt`: the caller converts it again off this thread and replaces once more.
        Message thread. */
    bool replaceStemAudio (int stem, juce::AudioBuffer<float>&& audio, bool audible, double madeAt);
    /** Call under audioLock after replacing a stem's `audio`: renders and transcriptions still
        running on the old audio are then dropped instead of swapped in. */
    void stemSourceReplaced (int stem);
    /** Call under audioLock after installing audio: `songLength` becomes the length of the longest
        buffer now installed (the full mix, every stem's render), so the loop shrinks as well as
        grows, and the play position is kept inside it. */
    void fitSongLengthToInstalled();

    // Device rate changes
    /** The rate the installed song is being converted to while that runs in the background, 0
        otherwise. Any thread. */
    double songConversionRate() const noexcept { return convertingToRate.load(); }

    // Clean-up and resampling
    /** Cleans a stem as it arrives, which holds audio at the processor's rate. */
    void cleanStemBuffer (juce::AudioBuffer<float>& buffer, int stem);
    /** Cleans a stem as it arrives, which holds audio at `rate`. */
    void cleanStemBuffer (juce::AudioBuffer<float>& buffer, int stem, double rate);
    static void resampleInPlace (juce::AudioBuffer<float>& buffer, double fromRate, double toRate);

    // Temporary renders
    // Each can be abandoned through `abort`: when it becomes true the render stops within a piece
    // of its work and returns an empty file, leaving no file behind and nothing installed. A render
    // that had something to write and could not write it (a full disk) puts why in `whyNotWritten`.
    juce::String renderBaseName (const juce::String& part) const;
    juce::File renderToTemp (const juce::AudioBuffer<float>& buffer, const juce::String& baseName,
                             const std::atomic<bool>* abort = nullptr, juce::String* whyNotWritten = nullptr);
    juce::File writeMasterWavTemp (const std::atomic<bool>* abort = nullptr, juce::String* whyNotWritten = nullptr);
    juce::File writeStemWavTemp (int stem, const std::atomic<bool>* abort = nullptr, juce::String* whyNotWritten = nullptr);
    juce::File writeStemMidiTemp (int stem, const std::atomic<bool>* abort = nullptr, juce::String* whyNotWritten = nullptr);

    // Account operations
    void authRequest (const juce::String& url, const juce::String& email, const juce::String& password);
    void refreshAccount();
    void applyAccountVar (const juce::var& user, const juce::String& token);
    void signOut();

    //==============================================================================================
    // Shared state, in declaration order. Guards are named beside each member.
    juce::StringArray scanFolders;                                 // message thread
    /** The device sample rate; every audio buffer of the processor holds audio at this rate.
        Atomic because workers read it while the device may be re-prepared. */
    std::atomic<double> sampleRate { 48000.0 };
    zvl::BuildSpec spec;                                           // message thread; jobs read their own copy
    /** Moves on whenever the processor itself replaces `spec` (a saved state loaded), so that an
        open editor knows to rebuild its form. */
    std::atomic<juce::uint32> specReplacements { 0 };
    std::vector<juce::ValueTree> undoStack;                        // message thread
    /** The blueprint last written to or read from a file of the user's; none at first. */
    juce::ValueTree keptBlueprint;                                 // message thread
    zvl::ProducerAnalysis analysis;                                // analysisLock

    juce::SpinLock audioLock;
    /** How every thread but the audio thread takes `audioLock` (`zvl::SharedAudio::Hold`), reads
        the buffers it guards (pinned under it, read after it) and lets go of replaced ones
        (`retire`, after it). */
    zvl::SharedAudio sharedAudio { audioLock };
    /** Blocks of a playing song that the callback gave up because `audioLock` stayed held past
        its short try (a holder the system stopped running): they play only the preview. */
    std::atomic<juce::uint32> blocksWithoutLock { 0 };
    /** Installed buffers whose audio is still at the rate the device had before it changed: the
        callback leaves them silent and the readers convert what they take, until the background
        conversion replaces them. Entries under `audioLock`. */
    zvl::PendingConversions pendingConversions;
    juce::AudioBuffer<float> fullMix;                              // audioLock
    juce::AudioBuffer<float> workBuffer;                           // audio callback and prepareToPlay
    std::array<zvl::StemState, zvl::numStems> stems;               // buffers under audioLock
    std::atomic<bool> hasTrack { false };
    std::atomic<bool> stemsReady { false };
    std::atomic<bool> separatingStems { false };
    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> remixing { false };
    juce::String remixPrompt;                                      // analysisLock
    juce::String stemsNote;                                        // analysisLock
    std::atomic<int> songLength { 0 };                             // set together with the buffers under audioLock
    std::atomic<int> playPosition { 0 };
    zvl::SeekRequest seekRequest;                                  // posted by seekTo, taken by the callback
    std::atomic<bool> playing { false };
    std::atomic<int> playStem { -1 };
    std::atomic<int> regeneratingStem { -1 };
    std::atomic<int> currentView { 0 };
    std::atomic<float> masterGain { 1.0f };
    std::atomic<bool> masterMuted { false };

    juce::SpinLock previewLock;
    juce::AudioBuffer<float> previewBuffer;                        // previewLock
    std::atomic<int> previewPos { -1 };

    /** 0 idle, 1 preparing or uploading, 2 composing or downloading, 3 separating one stem,
        4 instrumental ready or stem regenerated, 5 error. */
    std::atomic<int> generationPhase { 0 };
    juce::CriticalSection analysisLock;
    juce::String statusText { "Build your song, then press Compose." }; // analysisLock

    std::unique_ptr<BackendClient> backend;
    /** The block size the device announced, at least 16. */
    std::atomic<int> blockSize { 512 };
    juce::AudioPluginFormatManager formatManager;                  // message thread
    juce::KnownPluginList knownPlugins;                            // its own lock
    std::atomic<bool> scanRunning { false };
    juce::String toastText;                                        // message thread
    /** What stopped, while the audio device is away: the editor's notice says it for as long. */
    juce::String audioDeviceNotice;                                // message thread
    std::atomic<bool> degradedStems { false };
    std::array<std::unique_ptr<juce::AudioPluginInstance>, zvl::numStems> stemInstruments; // audioLock
    std::array<juce::AudioBuffer<float>, zvl::numStems> instrumentBuffers;                  // audioLock
    std::array<std::atomic<bool>, zvl::numStems> instrumentLayer {};
    /** Each stem's notes: read as a snapshot taken under `audioLock` (the audio thread reads its
        own sequence under its try-lock), replaced only by a swap under it. */
    zvl::SharedNotes stemNotes;                                                              // audioLock
    /** Read by the audio-free workers and the message thread alike, so atomic. */
    std::array<std::atomic<bool>, zvl::numStems> hasNotes {};
    std::array<std::atomic<bool>, zvl::numStems> notesEdited {};
    /** Bumped when a render or transcription of a stem starts (and when its audio is replaced), so
        that a slower, older one finishing last is dropped at the swap. Changed under audioLock. */
    std::array<std::atomic<unsigned int>, zvl::numStems> renderGeneration {};
    /** Also moves on whenever a stem's notes are installed by the service or an edit, so that a
        transcription started before is dropped instead of installed over them. */
    std::array<std::atomic<unsigned int>, zvl::numStems> notesGeneration {};
    /** 0 not yet checked, 1 signed out, 2 request running, 3 signed in. */
    std::atomic<int> authState { 0 };
    juce::CriticalSection accountLock;
    zvl::VeskAccount account;                                      // accountLock
    juce::String authError;                                        // accountLock
    /** Moves on at every sign-in request and sign-out: an account worker that started under an
        older value finds its answer stale and changes nothing. */
    std::atomic<juce::uint32> accountEpoch { 0 };

    zvl::InstrumentHosting hosting;                                // message thread, except where marked
    zvl::InstrumentGoingNotifier instrumentGoing;                  // message thread

    /** Short-lived workers (account requests, plug-in scans). The destructor stops and waits for
        them before any member they use goes away. */
    zvl::WorkerGroup shortWorkers;

    //==============================================================================================
    // Audio-thread bookkeeping: prepared in prepareToPlay, otherwise touched by the callback only.
    /** Room for this many bytes of MIDI per hosted instrument and block before a buffer would grow. */
    static constexpr int midiBytesPerBlock = 16384;
    /** One preallocated MIDI buffer per hosted instrument, so that a block allocates nothing. */
    std::array<juce::MidiBuffer, zvl::numStems> instrumentMidi;
    /** Transport as the previous block left it, to find stops, starts and jumps. */
    bool wasPlaying = false;
    int expectedPosition = -1;
    /** All Notes Off still owed to the hosted instruments after a stop. */
    bool notesOffPending = false;

private:
    /** The one render path: a render whose `abort` becomes true ends early and installs nothing. */
    void renderStem (int stem, double bpm, const std::atomic<bool>* abort);

    /** The tempo the background renders use (Tempo Delay); the blueprint itself belongs to the
        message thread, so requests copy its tempo here. */
    std::atomic<double> queuedRenderBpm { 120.0 };
    zvl::StemRenderQueue renderQueue;

    struct SongFlags
    {
        bool hasTrack;
        bool stemsReady;
        int playStem;
        int regeneratingStem;
    };

    /** The callback's way into `audioLock`: tries it for a bounded, very short time, never waits
        on it; true when taken (the caller leaves it). */
    bool tryAudioLockForBlock() noexcept;
    bool stopPreviousJob (int phaseBefore);
    SongFlags songFlags() const;
    void restoreSongFlags (const SongFlags& flags);
    void clearForNewSong();
    void mixStems (juce::AudioBuffer<float>& buffer, int pos, int len, float master, bool notesOffAtStart);
    void runInstrument (int stem, int pos, int len, int numSamples, bool notesOffAtStart);
    void silenceInstruments();
    /** Under the prepare hold: everything installed holds audio at `fromRate` (or, still waiting
        from an earlier change, at its own rate) and waits for conversion to `toRate`, which the
        processor runs at from now on. */
    void markInstalledForConversion (double fromRate, double toRate);
    void convertPreview (double fromRate, double toRate);
    /** The buffer a slot of `pendingConversions` stands for. */
    juce::AudioBuffer<float>& bufferInSlot (int slot);
    /** Starts converting what waits, on its own thread; stopConversion first. */
    void startConversion();
    /** Asks a running conversion to stop and waits for it: it stops within a piece. */
    void stopConversion();
    void runConversion (double toRate);

    std::thread conversionThread;
    std::atomic<bool> conversionAbort { false };
    std::atomic<double> convertingToRate { 0.0 };

    // Instrument hosting
    void loadPluginSettings();
    void finishInstrumentScan (const zvl::PluginScanResult& result);
    void writeInstrumentStates (juce::ValueTree& state);
    void restoreInstruments (const juce::ValueTree& state);
    bool restoreInstrument (const juce::ValueTree& saved);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarvelAudioProcessor)
};
