#include "PluginProcessor.h"

#include <app/StateStream.h>
#include <cloud/BackendClient.h>
#include <engine/CheckedBuild.h>
#include <engine/Mixing.h>
#include <model/BoundedInput.h>
#include <model/SpecNormalise.h>
#include <ui/PluginEditor.h>

namespace
{
constexpr int minBlockSize = 16;
constexpr int maxUndoSnapshots = 60;
/** The master level's range on the Output page; a restored level outside it is not trusted. */
constexpr float maxMasterGain = 1.5f;

const juce::Identifier stateType (zvl::savedStateType);
const juce::Identifier masterGainId ("masterGain");

constexpr const char* stillStoppingStatus = "The previous generation is still stopping. Try again in a moment.";

/** The blueprint copy of the job running on this thread, if any (see SpecScope). */
thread_local const zvl::BuildSpec* jobSpecOfThisThread = nullptr;

bool isBusyPhase (int phase)
{
    return phase >= 1 && phase <= 3;
}

/** How long the callback goes on trying `audioLock` before it gives a block up. Every other
    thread holds it only for a few swaps (microseconds), so a hold under way when a block starts
    ends well within this; one that lasts longer is a holder the system has preempted, and trying
    on would put the block's own deadline at risk. A small share of the shortest block we plan for
    (128 samples at 48 kHz, 2.7 ms). A sanitized build slows the holders' swaps, so the try
    stretches by as much and still judges the same work. */
constexpr double lockTrySeconds = 0.0002 * zvl::checkedBuildSlowdown;

/** Leaves a lock the callback took by trying. */
struct LockRelease
{
    juce::SpinLock& lock;
    ~LockRelease() { lock.exit(); }
};
} // namespace

bool ZarvelAudioProcessor::tryAudioLockForBlock() noexcept
{
    if (audioLock.tryEnter())
        return true;

    // Tries only, never blocks: the deadline bounds what a busy lock can cost this block.
    const auto deadline = juce::Time::getHighResolutionTicks()
                        + juce::Time::secondsToHighResolutionTicks (lockTrySeconds);
    while (juce::Time::getHighResolutionTicks() < deadline)
        if (audioLock.tryEnter())
            return true;
    return false;
}

//==================================================================================================
ZarvelAudioProcessor::ZarvelAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      renderQueue ([this] (int stem, const std::atomic<bool>& abort) { renderStem (stem, queuedRenderBpm.load(), &abort); })
{
    analysis = zvl::ProducerAnalysis::fromSpec (spec);
    backend = std::make_unique<BackendClient> (*this);

    for (auto& layer : instrumentLayer)
        layer = false;

    zvl::addInstrumentFormats (formatManager);
    loadPluginSettings();
}

ZarvelAudioProcessor::~ZarvelAudioProcessor()
{
    // Members are destroyed in reverse order, so the hosted instruments, the notes and the account
    // would go before `backend`; every thread that may touch them is stopped here first.
    cancelRequested = true;
    stopConversion();
    renderQueue.shutdown();
    backend->shutdown();
    shortWorkers.stopAll (-1);

    // Windows still showing a hosted instrument's editor close while the instance lives.
    for (int stem = 0; stem < zvl::numStems; ++stem)
        if (stemInstruments[(size_t) stem] != nullptr)
            instrumentAboutToGo (stem);
}

juce::AudioProcessorEditor* ZarvelAudioProcessor::createEditor()
{
    return new ZarvelAudioProcessorEditor (*this);
}

bool ZarvelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;

    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

//==================================================================================================
void ZarvelAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // A conversion still running works towards the rate the device had: it stops (within a
    // piece of its work) and what waits is worked out afresh from what is installed now.
    stopConversion();

    const double oldRate = sampleRate;
    const double newRate = newSampleRate > 0.0 ? newSampleRate : oldRate;
    const bool rateChanges = oldRate > 0.0 && ! juce::approximatelyEqual (oldRate, newRate);
    const int newBlockSize = juce::jmax (samplesPerBlock, minBlockSize);

    // The callback's own buffers: the device runs no callback while it prepares, and growing
    // them is allocation, which never happens under the hold.
    if (workBuffer.getNumChannels() != 2 || workBuffer.getNumSamples() != newBlockSize)
        workBuffer.setSize (2, newBlockSize, false, false, true);
    for (auto& midi : instrumentMidi)
        midi.ensureSize ((size_t) midiBytesPerBlock);
    hosting.splitMidi.ensureSize ((size_t) midiBytesPerBlock);

    // The hosted instruments are prepared outside the hold, since a plug-in's preparation
    // allocates; `changing` keeps any from going meanwhile, and the device runs no callback now.
    // Render buffers that no longer fit are made here too and only swapped in under the hold; the
    // ones they replace go after it.
    const std::lock_guard<std::mutex> instrumentsStay (hosting.changing);
    std::array<juce::AudioBuffer<float>, zvl::numStems> fitted;
    for (size_t i = 0; i < stemInstruments.size(); ++i)
    {
        if (auto* instrument = stemInstruments[i].get())
        {
            zvl::prepareInstrument (*instrument, newRate, newBlockSize, (size_t) midiBytesPerBlock);
            if (! zvl::instrumentBufferFits (instrumentBuffers[i], *instrument, newBlockSize))
                fitted[i].setSize (zvl::instrumentRenderChannels (*instrument), newBlockSize);
        }
    }

    {
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::prepare);
        for (size_t i = 0; i < fitted.size(); ++i)
            if (fitted[i].getNumChannels() > 0)
                std::swap (instrumentBuffers[i], fitted[i]);

        if (rateChanges)
            markInstalledForConversion (oldRate, newRate); // sets the new rate with the song's length
        sampleRate = newRate;
        blockSize = newBlockSize;

        // A re-prepared device restarts its stream: hosted instruments get All Notes Off again.
        wasPlaying = false;
        expectedPosition = -1;
    }
    pendingConversions.releaseLetGo();

    if (rateChanges)
        convertPreview (oldRate, newRate);
    // Also when only the block size changed: a conversion stopped above still has work left.
    startConversion();
}

void ZarvelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // A device may deliver more than it announced. Such a block plays as blocks of the prepared
    // size, which every buffer and MIDI list already has room for: nothing grows on this thread.
    const int prepared = blockSize.load();
    if (buffer.getNumSamples() > prepared && prepared > 0)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += prepared)
        {
            const int length = juce::jmin (prepared, buffer.getNumSamples() - start);
            // A view of this part of the block; the channel pointer table lives inside the view.
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            processBlock (part, midiMessages);
        }
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    const int numSamples = buffer.getNumSamples();

    if (const int seek = seekRequest.take(); seek != zvl::SeekRequest::none)
        playPosition = seek;

    if (! playing || songLength <= 0)
    {
        if (wasPlaying)
            notesOffPending = true;
        wasPlaying = false;

        if (notesOffPending)
            silenceInstruments();

        mixPreview (buffer);
        return;
    }

    if (! tryAudioLockForBlock())
    {
        blocksWithoutLock.fetch_add (1, std::memory_order_relaxed);
        mixPreview (buffer);
        return;
    }
    const LockRelease release { audioLock };

    const int len = songLength;
    if (len <= 0)
    {
        mixPreview (buffer);
        return;
    }

    // A seek may have written any number; the loop maps it into the song.
    const int pos = juce::jmax (0, playPosition.load()) % len;
    const bool ready = stemsReady;
    const float master = masterMuted ? 0.0f : masterGain.load();

    // A start or a jump (seek, new song) leaves notes of the old place hanging in the instruments.
    const bool notesOffAtStart = ! wasPlaying || notesOffPending || pos != expectedPosition;

    if (ready)
        mixStems (buffer, pos, len, master, notesOffAtStart);
    else if (! pendingConversions.isPending (zvl::PendingConversions::fullMixSlot(), fullMix))
        zvl::mixing::addLooped (fullMix, buffer, pos, len, numSamples);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), master, numSamples);

    const int next = (int) (((juce::int64) pos + numSamples) % len);
    playPosition = next;
    expectedPosition = next;
    wasPlaying = true;
    notesOffPending = false;

    mixPreview (buffer);
}

void ZarvelAudioProcessor::mixStems (juce::AudioBuffer<float>& buffer, int pos, int len, float master,
                                     bool notesOffAtStart)
{
    const int numSamples = buffer.getNumSamples();
    if (workBuffer.getNumSamples() < numSamples || workBuffer.getNumChannels() < 2)
        workBuffer.setSize (2, numSamples, false, false, true);

    bool anySolo = false;
    for (auto& stem : stems)
        anySolo = anySolo || stem.solo;

    const int alone = playStem;
    const bool stereoOut = buffer.getNumChannels() > 1;

    for (int i = 0; i < zvl::numStems; ++i)
    {
        auto& stem = stems[(size_t) i];
        const bool audible = zvl::mixing::isAudible (i, alone, anySolo, stem.solo, stem.mute);

        workBuffer.clear (0, numSamples);

        auto* instrument = stemInstruments[(size_t) i].get();
        // A render still at the rate the device had is silent until its conversion is swapped in.
        if ((instrument == nullptr || instrumentLayer[(size_t) i])
            && ! pendingConversions.isPending (zvl::PendingConversions::renderedSlot (i), stem.rendered))
            zvl::mixing::addLooped (stem.rendered, workBuffer, pos, len, numSamples);

        if (instrument != nullptr)
            runInstrument (i, pos, len, numSamples, notesOffAtStart);

        if (! audible)
        {
            stem.level = zvl::mixing::nextMeterLevel (stem.level, 0.0f);
            continue;
        }

        const auto pan = zvl::mixing::panGains (stem.pan);
        const float gain = stem.gain;
        float* left = workBuffer.getWritePointer (0);
        float* right = workBuffer.getWritePointer (1);
        juce::FloatVectorOperations::multiply (left, gain * pan.left, numSamples);
        juce::FloatVectorOperations::multiply (right, gain * pan.right, numSamples);

        const float peak = juce::jmax (zvl::mixing::peakOf (left, numSamples), zvl::mixing::peakOf (right, numSamples));

        if (stereoOut)
        {
            buffer.addFrom (0, 0, left, numSamples);
            buffer.addFrom (1, 0, right, numSamples);
        }
        else
        {
            buffer.addFrom (0, 0, left, numSamples, 0.5f);
            buffer.addFrom (0, 0, right, numSamples, 0.5f);
        }

        stem.level = zvl::mixing::nextMeterLevel (stem.level, peak * master);
    }
}

void ZarvelAudioProcessor::runInstrument (int stem, int pos, int len, int numSamples, bool notesOffAtStart)
{
    auto* instrument = stemInstruments[(size_t) stem].get();
    auto& rendered = instrumentBuffers[(size_t) stem];
    auto& midi = instrumentMidi[(size_t) stem];

    zvl::fitInstrumentBuffer (rendered, *instrument, numSamples, blockSize.load());

    midi.clear();
    // A loop that returns exactly at a block's start wraps between blocks: notes that run past the
    // song's end are ended there as they are where the loop wraps inside a block.
    if (notesOffAtStart || pos == 0)
        zvl::mixing::addAllNotesOff (midi, 0);
    zvl::mixing::addBlockMidi (stemNotes.playedLocked (stem), pos, numSamples, len, sampleRate, midi,
                               (size_t) midiBytesPerBlock);

    zvl::renderInstrumentBlock (*instrument, rendered, midi, numSamples, workBuffer,
                                hosting.controllersAtBlockStart[(size_t) stem], hosting.splitMidi);
}

void ZarvelAudioProcessor::silenceInstruments()
{
    const juce::SpinLock::ScopedTryLockType lock (audioLock);
    if (! lock.isLocked())
        return; // owed until a later block gets the lock

    for (size_t i = 0; i < stemInstruments.size(); ++i)
    {
        auto* instrument = stemInstruments[i].get();
        auto& rendered = instrumentBuffers[i];
        if (instrument == nullptr || rendered.getNumSamples() == 0)
            continue;

        auto& midi = instrumentMidi[i];
        midi.clear();
        zvl::mixing::addAllNotesOff (midi, 0);

        // The stopped transport is silent, so what the instrument renders here is dropped.
        const int numSamples = juce::jmin (rendered.getNumSamples(), blockSize.load());
        rendered.clear();
        juce::AudioBuffer<float> block (rendered.getArrayOfWritePointers(), rendered.getNumChannels(), numSamples);
        instrument->processBlock (block, midi);
    }

    notesOffPending = false;
}

void ZarvelAudioProcessor::mixPreview (juce::AudioBuffer<float>& buffer)
{
    if (previewPos < 0)
        return;

    const juce::SpinLock::ScopedTryLockType lock (previewLock);
    if (! lock.isLocked())
        return;

    const int len = previewBuffer.getNumSamples();
    const int p = previewPos;
    const int numSamples = buffer.getNumSamples();
    int next = -1;

    if (len >= 1 && p >= 0 && previewBuffer.getNumChannels() > 0)
    {
        const int count = juce::jmin (numSamples, len - p);
        if (count > 0)
        {
            buffer.addFrom (0, 0, previewBuffer, 0, p, count);
            if (buffer.getNumChannels() > 1)
                buffer.addFrom (1, 0, previewBuffer, previewBuffer.getNumChannels() > 1 ? 1 : 0, p, count);
        }

        if (p + numSamples < len)
            next = p + numSamples;
    }

    previewPos = next;
}

void ZarvelAudioProcessor::startPreview (juce::AudioBuffer<float>&& newPreview)
{
    {
        const juce::SpinLock::ScopedLockType lock (previewLock);
        std::swap (previewBuffer, newPreview);
        // Inside the lock: the callback must never pair the new buffer with the old position.
        previewPos = 0;
    }
    // `newPreview` now holds the old buffer and frees it here, outside the lock.
}

//==================================================================================================
bool ZarvelAudioProcessor::isBusy() const
{
    return isBusyPhase (generationPhase);
}

void ZarvelAudioProcessor::setStatusText (const juce::String& text)
{
    const juce::ScopedLock sl (analysisLock);
    statusText = text;
}

juce::String ZarvelAudioProcessor::getStatusText() const
{
    const juce::ScopedLock sl (analysisLock);
    return statusText;
}

void ZarvelAudioProcessor::onBackendError (const juce::String& message)
{
    if (cancelRequested)
        return;

    regeneratingStem = -1;
    generationPhase = 5;
    setStatusText (message);
}

ZarvelAudioProcessor::SongFlags ZarvelAudioProcessor::songFlags() const
{
    return { hasTrack, stemsReady, playStem, regeneratingStem };
}

void ZarvelAudioProcessor::restoreSongFlags (const SongFlags& flags)
{
    // A refused start leaves the old song playable as it was (only the transport stays stopped).
    hasTrack = flags.hasTrack;
    stemsReady = flags.stemsReady;
    playStem = flags.playStem;
    regeneratingStem = flags.regeneratingStem;
}

void ZarvelAudioProcessor::clearForNewSong()
{
    // Renders of the old song's stems are of no use any more; their results would be dropped at
    // the swap anyway (the new stems are new audio), so they are only told to stop.
    renderQueue.abandonAll();
    stopTransport();
    hasTrack = false;
    stemsReady = false;
    regeneratingStem = -1;
}

bool ZarvelAudioProcessor::stopPreviousJob (int phaseBefore)
{
    if (backend->stopJob (backend->startStopWaitMs))
        return true;

    // The old job is still unwinding; starting now would run two jobs on one set of fields.
    generationPhase = phaseBefore;
    setStatusText (stillStoppingStatus);
    return false;
}

bool ZarvelAudioProcessor::startCompose()
{
    const int phaseBefore = generationPhase;
    if (isBusyPhase (phaseBefore))
        return false;

    {
        const juce::ScopedLock sl (accountLock);
        if (! account.signedIn)
            return false;
    }

    const auto before = songFlags();
    clearForNewSong();
    if (! stopPreviousJob (phaseBefore))
    {
        restoreSongFlags (before);
        return false;
    }

    // Playback stopped at once above; the old job may still have finished an install while it
    // was being stopped, so its flags are cleared again now that it can no longer run.
    clearForNewSong();

    cancelRequested = false;
    remixing = false;
    generationPhase = 1;
    setStatusText ("Preparing your blueprint...");

    backend->mode = 0;
    backend->hadTrackBefore = before.hasTrack;
    backend->hadStemsBefore = before.stemsReady;
    backend->brief = spec.toBrief();
    backend->stemIndex = -1;
    backend->jobSpec = spec;
    backend->jobAnalysis = zvl::ProducerAnalysis::fromSpec (spec);
    return backend->startJob();
}

bool ZarvelAudioProcessor::startRegenerate (int stem)
{
    const int phaseBefore = generationPhase;
    if (isBusyPhase (phaseBefore) || ! stemsReady || ! juce::isPositiveAndBelow (stem, zvl::numStems))
        return false;

    if (! stopPreviousJob (phaseBefore))
        return false;

    // The stem's audio is about to be replaced: a render of the old audio is wasted work.
    renderQueue.abandon (stem);
    cancelRequested = false;
    remixing = false; // a remix that ran before is over: the overlay tells of this stem, not of it
    regeneratingStem = stem;
    generationPhase = 2;
    setStatusText ("Regenerating " + juce::String (zvl::stemNames[(size_t) stem]) + "...");

    backend->mode = 1;
    backend->brief = spec.toBrief();
    backend->stemIndex = stem;
    backend->jobSpec = spec;
    backend->jobAnalysis = zvl::ProducerAnalysis::fromSpec (spec);
    return backend->startJob();
}

void ZarvelAudioProcessor::startRemix (const juce::String& direction)
{
    const int phaseBefore = generationPhase;
    if (isBusyPhase (phaseBefore))
        return;

    // Outside the busy phases a running worker has written songId already, unless it was cancelled
    // and is still unwinding: that one must end before its fields are read.
    if (cancelRequested && backend->isJobRunning() && ! stopPreviousJob (phaseBefore))
        return;

    if (! backend->hasSongToRemix())
    {
        setStatusText ("Generate a track first, then remix it.");
        return;
    }

    const auto trimmed = direction.trim();
    if (trimmed.isEmpty())
        return;

    {
        const juce::ScopedLock sl (accountLock);
        if (! account.signedIn)
            return;
    }

    const auto before = songFlags();
    clearForNewSong();
    if (! stopPreviousJob (phaseBefore))
    {
        restoreSongFlags (before);
        return;
    }
    clearForNewSong(); // as for COMPOSE: whatever the stopped job installed meanwhile goes too

    cancelRequested = false;
    {
        const juce::ScopedLock sl (analysisLock);
        remixPrompt = trimmed;
    }
    remixing = true;
    generationPhase = 1;
    setStatusText ("Preparing your remix...");

    backend->mode = 2;
    backend->hadTrackBefore = before.hasTrack;
    backend->hadStemsBefore = before.stemsReady;
    backend->prompt = trimmed;
    backend->lyrics = spec.lyrics;
    backend->stemIndex = -1;
    backend->jobSpec = spec;
    backend->jobAnalysis = zvl::ProducerAnalysis::fromSpec (spec);
    backend->startJob();
}

void ZarvelAudioProcessor::seekTo (int position)
{
    const int target = juce::jmax (0, position);
    playPosition = target;
    seekRequest.post (target);
}

void ZarvelAudioProcessor::stopTransport()
{
    playStem = -1;
    playing = false;
    for (auto& stem : stems)
        stem.level = 0.0f;
}

void ZarvelAudioProcessor::audioDeviceLost (const juce::String& notice)
{
    // Where it stopped: a press of Play goes on from there once the device is back.
    stopTransport();
    audioDeviceNotice = notice;
}

void ZarvelAudioProcessor::audioDeviceBack()
{
    audioDeviceNotice.clear();
}

void ZarvelAudioProcessor::cancelGeneration()
{
    if (! isBusy())
        return;

    cancelRequested = true;
    backend->cancelJob();
    regeneratingStem = -1;
    hasTrack = false;
    remixing = false;
    generationPhase = 0;
    setStatusText ("Generation cancelled.");
}

//==================================================================================================
const zvl::BuildSpec& ZarvelAudioProcessor::specForThisThread() const
{
    return jobSpecOfThisThread != nullptr ? *jobSpecOfThisThread : spec;
}

ZarvelAudioProcessor::SpecScope::SpecScope (const zvl::BuildSpec& copy) : previous (jobSpecOfThisThread)
{
    jobSpecOfThisThread = &copy;
}

ZarvelAudioProcessor::SpecScope::~SpecScope()
{
    jobSpecOfThisThread = previous;
}

//==================================================================================================
void ZarvelAudioProcessor::commitUndo()
{
    auto snapshot = spec.toValueTree();

    if (! undoStack.empty() && undoStack.back().isEquivalentTo (snapshot))
        return;

    undoStack.push_back (std::move (snapshot));

    if ((int) undoStack.size() > maxUndoSnapshots)
        undoStack.erase (undoStack.begin());
}

bool ZarvelAudioProcessor::undoBlueprint()
{
    commitUndo();
    if (undoStack.size() < 2)
        return false;

    undoStack.pop_back();
    spec.fromValueTree (undoStack.back());

    // A snapshot can name an option that has gone since it was taken (a removed sample or genre).
    // What was restored then takes the snapshot's place: were it left differing, the next
    // snapshot would be pushed on top and every later undo would land back on this one.
    zvl::normaliseSpec (spec, zvl::currentOptionCounts());
    auto restored = spec.toValueTree();
    if (! restored.isEquivalentTo (undoStack.back()))
    {
        undoStack.back() = std::move (restored);
        if (undoStack.size() >= 2 && undoStack[undoStack.size() - 2].isEquivalentTo (undoStack.back()))
            undoStack.pop_back();
    }

    const juce::ScopedLock sl (analysisLock);
    analysis = zvl::ProducerAnalysis::fromSpec (spec);
    return true;
}

void ZarvelAudioProcessor::blueprintKept()
{
    keptBlueprint = spec.toValueTree();
}

bool ZarvelAudioProcessor::blueprintUnsaved() const
{
    // The defaults as the Build page holds them, brought into range as any blueprint it shows.
    zvl::BuildSpec fresh;
    zvl::normaliseSpec (fresh, zvl::currentOptionCounts());
    const auto now = spec.toValueTree();
    return ! now.isEquivalentTo (keptBlueprint) && ! now.isEquivalentTo (fresh.toValueTree());
}

//==================================================================================================
void ZarvelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state (stateType);
    state.appendChild (spec.toValueTree(), nullptr);
    state.setProperty (masterGainId, (double) masterGain.load(), nullptr);
    writeInstrumentStates (state);
    // The state holds the blueprint a project file holds, and must read back as that does.
    zvl::makeWritable (state);

    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    state.writeToStream (out);
}

void ZarvelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Bytes that are not our own state (empty, truncated, foreign, hostile) change nothing.
    if (data == nullptr || sizeInBytes <= 0 || ! zvl::isWellFormedValueTreeStream (data, (size_t) sizeInBytes))
        return;

    // The root's type is not compared: a well-formed tree under another name still gives back
    // the blueprint and master level it holds.
    const auto state = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
    if (! state.isValid())
        return;

    const auto specTree = state.getChildWithName (zvl::BuildSpec::typeId);
    if (specTree.isValid())
    {
        spec.fromValueTree (specTree);
        if (zvl::normaliseSpec (spec, zvl::currentOptionCounts()).lyricsCut)
            toastText = zvl::lyricsCutNotice();
        ++specReplacements;
    }

    masterGain = zvl::sanitisedMasterGain (state.getProperty (masterGainId, 1.0), maxMasterGain);

    {
        const juce::ScopedLock sl (analysisLock);
        analysis = zvl::ProducerAnalysis::fromSpec (spec);
    }

    restoreInstruments (state);
}

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZarvelAudioProcessor();
}
