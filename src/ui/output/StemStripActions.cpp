// The stem strip's actions beyond a flag: single-stem preview, regeneration, the export menu,
// export to a file and replacing the stem's audio from a file.

#include "ExportFile.h"
#include "OutputPage.h"
#include "RenderReuse.h"
#include "StemActions.h"
#include "StemStrip.h"

#include <app/PluginProcessor.h>
#include <cloud/AudioDownload.h>
#include <ui/FileDialogs.h>

namespace zvl
{
void StemStrip::playClicked()
{
    // A lit button always takes the mix back to the whole song, from the same position.
    if (playsAlone())
        processor.playStem = -1;
    // While no device plays, the notice that stands says why the stem does not start.
    else if (processor.audioDeviceNotice.isEmpty() && ! tellPressRefused (outputpage::StemPress::play))
    {
        processor.playStem = stem;
        processor.playing = true;
    }
    refresh();
}

void StemStrip::regenClicked()
{
    // The processor refuses while busy, before stems exist and for a bad index; when the previous
    // job will not stop it restores the phase and says so in the status text.
    if (! tellPressRefused (outputpage::StemPress::regenerate))
        processor.startRegenerate (stem);
    refresh();
}

outputpage::StemFacts StemStrip::stemFacts() const
{
    const bool valid = stemValid();
    return { processor.hasTrack.load() && processor.songLength.load() >= 1, processor.separatingStems.load(),
             processor.stemsReady.load(), valid && processor.stems[(size_t) stem].hasAudio.load(),
             valid && processor.stemInstruments[(size_t) stem] != nullptr };
}

bool StemStrip::playsAlone() const
{
    return outputpage::stemPlaysAlone (processor.playing.load(), processor.playStem.load(), stem, processor.stemsReady.load());
}

bool StemStrip::tellPressRefused (outputpage::StemPress press)
{
    const auto why = outputpage::stemPressText (press, stemFacts(), stemNames[(size_t) stem]);
    if (why.isEmpty())
        return false;
    // Shown in the editor's notice pill on its next tick, as the page's own refusals are.
    processor.toastText = why;
    return true;
}

void StemStrip::showExportMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (exportWavItem, juce::String::fromUTF8 ("Export WAV\xe2\x80\xa6"));
    menu.addItem (exportMidiItem, juce::String::fromUTF8 ("Export MIDI\xe2\x80\xa6"));
    menu.addSeparator();
    menu.addItem (replaceAudioItem, juce::String::fromUTF8 ("Replace audio\xe2\x80\xa6"));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&exportButton),
                        [safe = juce::Component::SafePointer<StemStrip> (this)] (int result)
                        {
                            if (safe != nullptr)
                                safe->exportMenuChosen (result);
                        });
}

void StemStrip::exportMenuChosen (int result)
{
    if (result == exportWavItem)
        exportStem (false);
    else if (result == exportMidiItem)
        exportStem (true);
    else if (result == replaceAudioItem)
        replaceFromFile();
}

void StemStrip::exportStem (bool midi)
{
    if (! stemValid() || tellSongMissing (processor, outputpage::SongPress::exportStem))
        return;

    // Whether the stem has notes is settled before the dialog opens, so that a stem without any
    // says so rather than let the user choose a file that cannot be written. Stems not
    // transcribed yet are transcribed first, on a worker; the export goes on when that is done.
    if (midi && ! processor.hasNotes[(size_t) stem].load())
    {
        if (! findingNotes)
            findNotesThenExport();
        return;
    }
    if (midi && stemHasNoNotes())
    {
        tellNoNotesToExport();
        return;
    }
    if (! midi && tellNoAudioToExport())
        return;
    launchExportChooser (midi);
}

void StemStrip::findNotesThenExport()
{
    // The chip shows the wait; a second press meanwhile adds nothing.
    findingNotes = processor.shortWorkers.launch ([&p = processor, s = stem, safe = juce::Component::SafePointer<StemStrip> (this)]
    {
        p.ensureStemSeq (s, &p.shortWorkers.stopFlag());
        juce::MessageManager::callAsync ([safe]
        {
            auto* strip = safe.getComponent();
            if (strip == nullptr)
                return;
            strip->findingNotes = false;
            strip->midiChip.setPreparing (strip->midiRender.isPreparing());
            // A transcription given up (newer audio or notes came meanwhile) leaves the question
            // open: the dialog opens, and the export itself finds the notes and says if there are none.
            if (strip->processor.hasNotes[(size_t) strip->stem].load() && strip->stemHasNoNotes())
                strip->tellNoNotesToExport();
            else
                strip->launchExportChooser (true);
        });
    });
    if (findingNotes)
        midiChip.setPreparing (true);
}

void StemStrip::launchExportChooser (bool midi)
{
    const juce::String name (stemNames[(size_t) stem]);
    const juce::String ext (midi ? "mid" : "wav");
    const auto proposed = exportStartFolder().getChildFile (processor.renderBaseName (name) + "." + ext);
    chooser = makeFileChooser ("Export " + name + (midi ? " (MIDI)" : " (WAV)"), proposed, "*." + ext);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = juce::Component::SafePointer<StemStrip> (this), midi] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->exportStemChosen (fc.getResult(), midi);
                          });
}

void StemStrip::exportStemChosen (const juce::File& chosen, bool midi)
{
    // The same rules as the full export: the extension fixed and asked about again, the render
    // written to a temporary file and renamed into place, and a failure told in a message box.
    settleExportTarget (*this, chosen, midi ? ".mid" : ".wav",
                        [safe = juce::Component::SafePointer<StemStrip> (this), midi] (const juce::File& target)
                        {
                            if (auto* strip = safe.getComponent())
                                writeExportInBackground (strip->exportWorker, *strip, target, strip->stemRenderJob (midi), false,
                                                         [safe, midi] { return safe != nullptr && safe->explainEmptyExport (midi); });
                        });
}

bool StemStrip::explainEmptyExport (bool midi)
{
    // The user chose a file: a stem without notes (the Vocals of an instrumental) or without audio
    // must say why none appears rather than leave them looking for it. Whether it has notes is
    // known only once the render has transcribed what it could.
    if (midi && stemHasNoNotes())
    {
        tellNoNotesToExport();
        return true;
    }
    return ! midi && tellNoAudioToExport();
}

PreparedRender::Render StemStrip::stemRenderJob (bool midi) const
{
    return [&p = processor, s = stem, midi, blueprint = processor.spec] (const std::atomic<bool>& stopping, juce::String& whyNone)
    {
        const ZarvelAudioProcessor::SpecScope scope (blueprint);
        return midi ? p.writeStemMidiTemp (s, &stopping, &whyNone) : p.writeStemWavTemp (s, &stopping, &whyNone);
    };
}

juce::File StemStrip::wavForDrag()
{
    if (! stemValid())
        return {};
    const auto file = wavRender.take (stemWavSignature (processor, stem), stemRenderJob (false));
    wavChip.setPreparing (wavRender.isPreparing());
    return file;
}

juce::File StemStrip::midiForDrag()
{
    if (! stemValid())
        return {};
    // Notes change without a trace the strip could compare (edits, transcription), so every drag
    // renders them again; the drag waits for that render and then takes it.
    const auto file = midiRender.take ("notes " + juce::String (midiDrags), stemRenderJob (true));
    midiChip.setPreparing (midiRender.isPreparing());
    if (! midiRender.isPreparing())
        ++midiDrags;
    return file;
}

bool StemStrip::stemHasNoNotes() const
{
    return processor.stemNotesSnapshot (stem)->getNumEvents() == 0;
}

void StemStrip::tellNoNotesToExport()
{
    const juce::String name (stemNames[(size_t) stem]);
    tellNothingToExport ("No Notes to Export", "The " + name + " stem has no notes, so there is no MIDI file to export.");
}

bool StemStrip::tellNoAudioToExport()
{
    const auto why = outputpage::stemPressText (outputpage::StemPress::exportWav, stemFacts(), stemNames[(size_t) stem]);
    if (why.isEmpty())
        return false;
    tellNothingToExport ("No Audio to Export", why);
    return true;
}

void StemStrip::tellNothingToExport (const juce::String& title, const juce::String& why)
{
    // The box keeps only a safe pointer to the strip it belongs to.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, why, "OK", this);
}

void StemStrip::replaceFromFile()
{
    if (! stemValid() || tellPressRefused (outputpage::StemPress::replaceAudio))
        return;

    chooser = makeFileChooser ("Replace " + juce::String (stemNames[(size_t) stem]) + " audio", exportStartFolder(),
                              replaceAudioPatterns);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<StemStrip> (this)] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->replaceWithFile (fc.getResult());
                          });
}

void StemStrip::replaceWithFile (const juce::File& file)
{
    if (! stemValid() || file == juce::File())
        return;
    // A folder, a FIFO or a device would block or never end when read: refused here, at once.
    if (! isRegularFile (file))
    {
        tellReplaceRefused (replaceRefusalMessage (file, ReplaceOutcome::unreadable));
        return;
    }

    // Reading, decoding and converting a long file takes far longer than the window may wait: a
    // worker does it, and only the swap comes back here. The processor's worker group outlives
    // every strip and waits for its workers before the processor goes; its stop flag ends the
    // conversion early, as its request switch ends the decode.
    const double rate = processor.sampleRate.load();
    processor.shortWorkers.launch ([file, rate, &stop = processor.shortWorkers.stopFlag(),
                                    safe = juce::Component::SafePointer<StemStrip> (this)]
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>>();
        const auto outcome = readReplacementAudio (file, rate, *audio, &stop);
        if (outcome == ReplaceOutcome::stopped)
            return;
        const bool audible = outcome == ReplaceOutcome::read && hasAudibleSignal (*audio);
        juce::MessageManager::callAsync ([safe, audio, audible, outcome, file, rate]
        {
            auto* strip = safe.getComponent();
            if (strip == nullptr)
                return;
            if (outcome == ReplaceOutcome::read)
                strip->installReplacement (audio, audible, rate);
            else
                strip->tellReplaceRefused (replaceRefusalMessage (file, outcome));
        });
    });
}

void StemStrip::tellReplaceRefused (const juce::String& message)
{
    // The box keeps only a weak reference to the strip it belongs to, so it outlives the strip
    // (and the window) without harm.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, replaceRefusedTitle, message, "OK", this);
}

void StemStrip::installReplacement (std::shared_ptr<juce::AudioBuffer<float>> audio, bool audible, double madeAt)
{
    if (! stemValid())
        return;
    // A new song may have come, or gone on without stems, while the file was chosen and read.
    const auto facts = stemFacts();
    if (facts.hasTrack && ! facts.stemsReady && tellPressRefused (outputpage::StemPress::replaceAudio))
    {
        refresh();
        return;
    }

    if (processor.replaceStemAudio (stem, std::move (*audio), audible, madeAt))
    {
        refresh();
        return;
    }

    // The device changed its rate while the file was read: the audio is converted again on a
    // worker, as the read was, and comes back here to be installed at the rate the device has now.
    const double rate = processor.sampleRate.load();
    processor.shortWorkers.launch ([audio, audible, madeAt, rate, &stop = processor.shortWorkers.stopFlag(),
                                    safe = juce::Component::SafePointer<StemStrip> (this)]
    {
        if (! convertReplacement (*audio, madeAt, rate, &stop))
            return;
        juce::MessageManager::callAsync ([safe, audio, audible, rate]
        {
            if (auto* strip = safe.getComponent())
                strip->installReplacement (audio, audible, rate);
        });
    });
}
} // namespace zvl
