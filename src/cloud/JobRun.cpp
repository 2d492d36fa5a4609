#include "AudioDownload.h"
#include "BackendClient.h"
#include "ServiceRequest.h"

#include <app/PluginProcessor.h>
#include <engine/InstallAtRate.h>

namespace
{
constexpr int regenerateMode = 1;
constexpr int guitarStem = 3;

using StemBuffers = std::array<juce::AudioBuffer<float>, zvl::numStems>;

bool hostsInstrument (ZarvelAudioProcessor& owner, int stem)
{
    const zvl::SharedAudio::Hold sl (owner.sharedAudio, zvl::SharedAudio::HoldKind::instrument);
    return owner.stemInstruments[(size_t) stem] != nullptr;
}

/** A new song: every stem loses its audio and its sound settings; its lock, meter and effect
    amounts stay. Called under audioLock. */
void resetStemForNewSong (zvl::StemState& stem)
{
    stem.gain = 1.0f;
    stem.pan = 0.0f;
    stem.mute = false;
    stem.solo = false;
    stem.hasAudio = false;
    stem.halfTime = false;
    stem.pitch = 0;
    for (auto& on : stem.fxOn)
        on = false;
    for (int band = 0; band < zvl::numEqBands; ++band)
    {
        stem.eqBands[(size_t) band].freq = zvl::eqDefaultFreq (band);
        stem.eqBands[(size_t) band].gainDb = 0.0f;
    }
}
} // namespace

void BackendClient::runJob()
{
    // A poller of the previous song may still be running; it must be gone before this job
    // installs anything, or its notes could land on the new song.
    retireNotePoll();

    if (mode == regenerateMode)
        runRegenerate();
    else
        runComposeOrRemix();
}

void BackendClient::runComposeOrRemix()
{
    juce::AudioBuffer<float> instrumental;
    int swing = 0, energy = 0;
    const double madeAt = owner.sampleRate.load();

    if (! composeInstrumental (instrumental, swing, energy, madeAt) || exitRequested())
    {
        keepOldSongAfterFailure();
        return;
    }

    if (! installInstrumental (std::move (instrumental), swing, energy, madeAt))
        return;

    if (separateAndInstallStems())
        installNotesOrPoll (-1);
    else
        endUnfinishedSeparation();
}

bool BackendClient::separateAndInstallStems()
{
    StemBuffers separated;
    double madeAt = owner.sampleRate.load();
    const bool separatedOk = separateStems (audioUrl, separated, -1, madeAt);
    if (exitRequested())
        return false;

    if (! separatedOk)
    {
        madeAt = owner.sampleRate.load();
        separateStems (audioUrl, separated, -1, madeAt);
        if (exitRequested())
            return false;
    }

    return installStems (separated, madeAt);
}

void BackendClient::keepOldSongAfterFailure()
{
    const std::lock_guard<std::mutex> gate (installGate);
    // A cancel hides the song on purpose, and a new start or shutdown owns the flags from now on.
    if (owner.cancelRequested || exitRequested())
        return;

    owner.stemsReady = hadStemsBefore;
    owner.hasTrack = hadTrackBefore;
}

void BackendClient::endUnfinishedSeparation()
{
    const std::lock_guard<std::mutex> gate (installGate);
    if (! owner.separatingStems)
        return;

    // The song stays: it plays as a full mix and says its stems are unavailable, as a separation
    // that came back empty would. A song that a new start has already set aside needs no word.
    if (owner.hasTrack)
    {
        const zvl::SharedAudio::Hold hold (owner.sharedAudio, zvl::SharedAudio::HoldKind::newSong);
        owner.degradedStems = owner.fullMix.getNumSamples() > 0;
    }

    // Last, so that whoever sees the separation over also sees how it ended.
    owner.separatingStems = false;
}

template <typename Convert, typename Install>
bool BackendClient::installAtDeviceRate (std::unique_lock<std::mutex>& gate, zvl::SharedAudio::HoldKind kind,
                                         double madeAt, Convert&& convert, Install&& install)
{
    for (;;)
    {
        if (owner.cancelRequested || exitRequested())
            return false;
        if (zvl::installIfStillAt (owner.sharedAudio, kind, owner.sampleRate, madeAt, install))
            return true;

        const double now = owner.sampleRate.load();
        gate.unlock();
        convert (madeAt, now);
        gate.lock();
        madeAt = now;
    }
}

bool BackendClient::installInstrumental (juce::AudioBuffer<float>&& instrumental, int swing, int energy, double madeAt)
{
    // The old audio is let go after the spin lock is released, never under it, and freed once
    // no reader has it pinned.
    juce::AudioBuffer<float> oldMix;
    StemBuffers oldAudio, oldRendered;

    std::unique_lock<std::mutex> gate (installGate);
    const auto convert = [&instrumental] (double from, double to)
    {
        ZarvelAudioProcessor::resampleInPlace (instrumental, from, to);
    };
    const auto install = [&]
    {
        std::swap (oldMix, owner.fullMix);
        owner.fullMix = std::move (instrumental);

        for (size_t s = 0; s < (size_t) zvl::numStems; ++s)
        {
            auto& stem = owner.stems[s];
            std::swap (oldAudio[s], stem.audio);
            std::swap (oldRendered[s], stem.rendered);
            resetStemForNewSong (stem);
        }

        owner.stemsReady = false;
        owner.degradedStems = false;
        owner.fitSongLengthToInstalled();
        owner.playPosition = 0;
    };
    if (! installAtDeviceRate (gate, zvl::SharedAudio::HoldKind::newSong, madeAt, convert, install))
        return false;

    owner.sharedAudio.retire (oldMix);
    for (size_t s = 0; s < (size_t) zvl::numStems; ++s)
    {
        owner.sharedAudio.retire (oldAudio[s]);
        owner.sharedAudio.retire (oldRendered[s]);
    }

    owner.separatingStems = true;

    {
        const juce::ScopedLock sl (owner.analysisLock);
        owner.stemsNote.clear();
        owner.analysis = jobAnalysis;
        if (swing >= 1)
            owner.analysis.swing = swing;
        if (energy >= 1)
            owner.analysis.energy = energy;
    }

    for (size_t s = 0; s < (size_t) zvl::numStems; ++s)
    {
        owner.hasNotes[s] = false;
        owner.notesEdited[s] = false;
    }

    owner.hasTrack = true;
    owner.regeneratingStem = -1;
    owner.generationPhase = 4;
    owner.setStatusText (juce::CharPointer_UTF8 ("Instrumental ready \xe2\x80\x94 separating stems\xe2\x80\xa6"));
    return true;
}

bool BackendClient::installStems (StemBuffers& separated, double madeAt)
{
    // The heavy work happens before the install, on buffers nobody else sees yet.
    std::array<bool, zvl::numStems> audible {};
    StemBuffers sources;
    for (size_t s = 0; s < (size_t) zvl::numStems; ++s)
    {
        owner.cleanStemBuffer (separated[s], (int) s, madeAt);
        audible[s] = zvl::hasAudibleSignal (separated[s]);
        sources[s].makeCopyOf (separated[s]);
    }

    {
        StemBuffers oldAudio, oldRendered;
        bool anyPresent = false;

        std::unique_lock<std::mutex> gate (installGate);
        const auto convert = [&] (double from, double to)
        {
            for (size_t s = 0; s < (size_t) zvl::numStems; ++s)
            {
                ZarvelAudioProcessor::resampleInPlace (separated[s], from, to);
                sources[s].makeCopyOf (separated[s]);
            }
        };
        const auto install = [&]
        {
            for (size_t s = 0; s < (size_t) zvl::numStems; ++s)
            {
                auto& stem = owner.stems[s];
                const int length = separated[s].getNumSamples();

                std::swap (oldRendered[s], stem.rendered);
                std::swap (oldAudio[s], stem.audio);
                stem.rendered = std::move (separated[s]);
                stem.audio = std::move (sources[s]);
                stem.hasAudio = audible[s];
                // New audio, new notes: any taken meanwhile (an open piano roll transcribes a stem
                // without notes) were of the audio this replaces.
                owner.hasNotes[s] = false;
                owner.notesEdited[s] = false;
                ++owner.notesGeneration[s];

                for (size_t slot = 0; slot < stem.fxAmount.size(); ++slot)
                    stem.fxAmount[slot] = zvl::fxDefaultAmounts[slot];
                stem.fxOn[(size_t) zvl::fxRemoveBleed] = ((int) s == guitarStem);

                anyPresent = anyPresent || length > 0;
            }

            owner.stemsReady = anyPresent;
            owner.degradedStems = ! anyPresent && owner.fullMix.getNumSamples() > 0;
            owner.fitSongLengthToInstalled();
        };
        if (! installAtDeviceRate (gate, zvl::SharedAudio::HoldKind::newSong, madeAt, convert, install))
            return false;

        for (size_t s = 0; s < (size_t) zvl::numStems; ++s)
        {
            owner.sharedAudio.retire (oldAudio[s]);
            owner.sharedAudio.retire (oldRendered[s]);
        }
        owner.separatingStems = false;
    }

    owner.renderStemFx (guitarStem);
    for (int s = 0; s < zvl::numStems; ++s)
        if (hostsInstrument (owner, s))
            owner.ensureStemSeq (s);

    const std::lock_guard<std::mutex> gate (installGate);
    if (owner.cancelRequested || exitRequested())
        return false;

    setProgress (4, "Generation complete.");
    return true;
}

void BackendClient::runRegenerate()
{
    if (! juce::isPositiveAndBelow (stemIndex, zvl::numStems))
    {
        owner.onBackendError ("Couldn't regenerate this stem.");
        return;
    }

    const auto stem = (size_t) stemIndex;
    const juce::String name (zvl::stemNames[stem]);
    const auto lockedMessage = name + " is locked, so it was kept. Unlock it to regenerate.";

    // A locked stem keeps its audio: asking the service first would only spend the user's credit.
    if (owner.stems[stem].locked)
    {
        owner.onBackendError (lockedMessage);
        return;
    }

    juce::AudioBuffer<float> instrumental;
    int swing = 0, energy = 0;
    const double madeAt = owner.sampleRate.load();

    if (! composeInstrumental (instrumental, swing, energy, madeAt) || exitRequested())
        return;

    setProgress (3, "Separating stems...");

    StemBuffers separated;
    separateStems (audioUrl, separated, stemIndex, madeAt);
    if (exitRequested())
        return;

    // Only the separated stem can stand in for the old one: the new instrumental holds every
    // instrument, and would pass for a new stem while it is not.
    auto buffer = std::move (separated[stem]);

    // A locked stem, or a reply without sound, keeps the stem as it was and says so.
    if (owner.stems[stem].locked)
    {
        owner.onBackendError (lockedMessage);
        return;
    }

    owner.cleanStemBuffer (buffer, stemIndex, madeAt);
    if (! zvl::hasAudibleSignal (buffer))
    {
        owner.onBackendError ("No audio came back for " + name + ", so it was kept.");
        return;
    }

    {
        juce::AudioBuffer<float> old;
        std::unique_lock<std::mutex> gate (installGate);
        const auto convert = [&buffer] (double from, double to)
        {
            ZarvelAudioProcessor::resampleInPlace (buffer, from, to);
        };
        const auto install = [&]
        {
            std::swap (old, owner.stems[stem].audio);
            owner.stems[stem].audio = std::move (buffer);
        };
        if (! installAtDeviceRate (gate, zvl::SharedAudio::HoldKind::replace, madeAt, convert, install))
            return;
        owner.sharedAudio.retire (old);

        owner.stems[stem].hasAudio = true;
        owner.hasNotes[stem] = false;
        owner.notesEdited[stem] = false;
    }

    owner.renderStemFx (stemIndex);
    if (hostsInstrument (owner, stemIndex))
        owner.ensureStemSeq (stemIndex);

    {
        const std::lock_guard<std::mutex> gate (installGate);
        if (owner.cancelRequested || exitRequested())
            return;

        owner.regeneratingStem = -1;
        owner.generationPhase = 4;
        owner.setStatusText ("Stem regenerated.");
    }

    installNotesOrPoll (stemIndex);
}
