#include "PluginEditor.h"

#include "ConversionNotice.h"
#include "EditorClock.h"
#include "EditorLayout.h"
#include "FileDialogs.h"
#include "Fonts.h"
#include "LoopWatch.h"
#include "Palette.h"
#include "ProjectFile.h"

#include <app/DeviceWatch.h>
#include <app/PluginProcessor.h>
#include <cloud/BackendClient.h>
#include <cloud/FailureMessages.h>
#include <cloud/VeskSession.h>
#include <model/BoundedInput.h>
#include <model/SpecNormalise.h>

#include <utility>

namespace
{
constexpr int undoSnapshotTicks = 45;
constexpr int accountRefreshTicks = 360;
constexpr int toastTicks = 240;
constexpr int bannerTicks = 360;
constexpr int workerStopWaitMs = 5000;
constexpr int notePollStopWaitMs = 4000;

constexpr int minWidth = 1240, minHeight = 700, maxWidth = 2600, maxHeight = 1600;
constexpr int defaultWidth = 1280, defaultHeight = 800;

constexpr juce::uint32 plainButton = zvl::palette::surface, plainText = zvl::palette::muted;
constexpr juce::uint32 activeButton = zvl::palette::accent, activeText = zvl::palette::background;

enum FileMenuItem
{
    newProjectItem = 1,
    openProjectItem = 2,
    saveProjectItem = 3
};
constexpr int signOutItem = 3;

const char* const defaultStatus = "Build your song, then press Compose.";

bool isBusy (int phase)
{
    return phase >= 1 && phase <= 3;
}

void setButtonColours (juce::TextButton& button, bool active)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (active ? activeButton : plainButton));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (active ? activeText : plainText));
    button.repaint();
}
} // namespace

ZarvelAudioProcessorEditor::ZarvelAudioProcessorEditor (ZarvelAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      buildPage (p),
      outputPage (p),
      authPanel (p)
{
    static bool splashPlayed = false;
    zvl::loopwatch::startFromEnvironment();

    fileButton.setButtonText (juce::String::fromUTF8 ("File \xe2\x96\xbe"));
    undoButton.setButtonText (juce::String::fromUTF8 ("\xe2\x86\xb6"));
    accountButton.setButtonText (juce::String::fromUTF8 ("Account \xe2\x96\xbe"));

    zvl::Theme::applyPaletteToDefaultLook();
    setLookAndFeel (&theme);

    seenSpecReplacements = p.specReplacements.load();
    buildPage.onCompose = [this] { composeRequest(); };
    addAndMakeVisible (buildPage);
    addChildComponent (outputPage);

    setButtonColours (buildTab, false);
    buildTab.onClick = [this] { showView (Build); };
    addAndMakeVisible (buildTab);
    setButtonColours (outputTab, false);
    outputTab.onClick = [this] { showView (Output); };
    addAndMakeVisible (outputTab);

    const struct { juce::TextButton& button; const char* tip; std::function<void()> action; } rowButtons[] = {
        { aboutButton, "About VESK & Auralynd", [this] { showAbout(); } },
        { fileButton, "New, Open or Save a project (your build blueprint).", [this] { showFileMenu(); } },
        { undoButton, "Undo the last change to your build.", [this] { undo(); } },
    };
    for (auto& b : rowButtons)
    {
        setButtonColours (b.button, false);
        b.button.setTooltip (b.tip);
        b.button.onClick = b.action;
        addAndMakeVisible (b.button);
    }

    addChildComponent (overlay);
    overlay.onCancel = [this] { cancelGeneration(); };
    setButtonColours (accountButton, false);
    accountButton.onClick = [this] { showAccountMenu(); };
    addChildComponent (accountButton);
    addChildComponent (authPanel);
    splash.onDone = [this] { splash.setVisible (false); };
    addChildComponent (splash);

    const auto saved = zvl::VeskSession::load();
    {
        const juce::ScopedLock lock (processorRef.accountLock);
        processorRef.account = saved;
    }
    if (saved.signedIn)
    {
        processorRef.authState = 3;
        processorRef.refreshAccount();
    }
    else
    {
        processorRef.authState = 1;
    }

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    showView (processorRef.currentView.load() == Output && processorRef.hasTrack.load() ? Output : Build);

    setSize (defaultWidth, defaultHeight);
    pressListener.onPress = [this] { setClock (zvl::editorFrameMs); };
    addMouseListener (&pressListener, true);
    startTimer (zvl::editorFrameMs);

    if (! splashPlayed)
    {
        splashPlayed = true;
        splash.start();
    }

    processorRef.commitUndo();
}

ZarvelAudioProcessorEditor::~ZarvelAudioProcessorEditor()
{
    removeMouseListener (&pressListener);
    setLookAndFeel (nullptr);
}

//==============================================================================
void ZarvelAudioProcessorEditor::resized()
{
    const auto l = zvl::editorLayout (getWidth(), getHeight());
    buildTab.setBounds (l.buildTab);
    outputTab.setBounds (l.outputTab);
    aboutButton.setBounds (l.aboutButton);
    fileButton.setBounds (l.fileButton);
    undoButton.setBounds (l.undoButton);
    accountButton.setBounds (l.accountButton);
    buildPage.setBounds (l.pages);
    outputPage.setBounds (l.pages);
    overlay.setBounds (l.pages);
    authPanel.setBounds (l.cover);
    splash.setBounds (l.cover);
}

void ZarvelAudioProcessorEditor::paint (juce::Graphics& g)
{
    zvl::loopwatch::paintBegan();
    static constexpr float wordmarkHeight = 24.0f, wordmarkX = 72.0f, wordmarkY = 15.0f;
    static constexpr float captionKerning = 0.16f;
    const auto w = getWidth();
    const auto l = zvl::editorLayout (w, getHeight());
    const auto bar = l.barHeight;

    zvl::drawCanvas (g, getLocalBounds());
    g.setColour (juce::Colour (zvl::palette::cardBody));
    g.fillRect (0, 0, w, bar);
    g.setColour (juce::Colour (zvl::palette::border));
    g.fillRect (0, bar - 1, w, 1);

    zvl::drawBadge (g, l.badgeSlot);

    float markWidth = 0.0f;
    auto mark = zvl::veskWordmark (wordmarkHeight, markWidth);
    mark.applyTransform (juce::AffineTransform::translation (wordmarkX, wordmarkY));
    g.setColour (juce::Colour (zvl::palette::text));
    g.strokePath (mark, juce::PathStrokeType (zvl::wordmarkStrokeWidth (wordmarkHeight), juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    g.setColour (juce::Colour (zvl::palette::dimText));
    g.setFont (zvl::uiFont (9.5f, true).withExtraKerningFactor (captionKerning));
    g.drawText ("AURALYND (ALD)", juce::Rectangle<int> ((int) wordmarkX, 45, 340, 14), juce::Justification::topLeft, false);

    // On either page: a job started on the Output page (a regenerate, a remix) fails there too.
    if (errorText.isNotEmpty())
    {
        // The error band stops short of the visible button row and of the wordmark, so no part of
        // the message hides behind a button; a long message takes a second line.
        static constexpr int buttonGap = 16, markGap = 24;
        const auto row = accountButton.isVisible() ? l.accountButton : l.undoButton;
        const auto left = (int) (wordmarkX + markWidth) + markGap;
        const auto right = juce::jmin (24 + juce::jmax (w - 48, 240) - 240, row.getX() - buttonGap);
        g.setColour (juce::Colour (zvl::palette::red));
        g.setFont (zvl::uiFont (11.5f, true));
        g.drawFittedText (errorText, juce::Rectangle<int> (left, 0, juce::jmax (0, right - left), bar),
                          juce::Justification::centredRight, 2, 1.0f);
    }
}

void ZarvelAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    zvl::loopwatch::paintEnded (*this, g.getClipBounds());
    // The notice pill reaches into the page area, so it is drawn above the pages.
    if (noticeText.isEmpty())
        return;
    const auto font = zvl::uiFont (12.5f, true);
    const auto pill = zvl::noticePillBounds (getWidth(), font.getStringWidthFloat (noticeText));
    g.setColour (juce::Colour (zvl::palette::accent));
    g.fillRoundedRectangle (pill.toFloat(), 8.0f);
    g.setColour (juce::Colour (zvl::palette::background));
    g.setFont (font);
    g.drawText (noticeText, pill, juce::Justification::centred, true);
}

void ZarvelAudioProcessorEditor::showView (View v)
{
    view = v;
    processorRef.currentView = (int) v;
    buildPage.setVisible (v == Build);
    outputPage.setVisible (v == Output);
    if (v == Output)
        outputPage.tick();
    setButtonColours (buildTab, v == Build);
    setButtonColours (outputTab, v == Output);
    repaint();
}

void ZarvelAudioProcessorEditor::clearErrorLine()
{
    if (errorText.isEmpty())
        return;
    errorText.clear();
    repaint();
}

void ZarvelAudioProcessorEditor::showSignInLine (zvl::SignInEvent event)
{
    const auto line = zvl::signInLineAfter ({ errorText, processorRef.authState.load() == 3 }, event);
    if (line.text == errorText)
        return;
    errorText = line.text;
    repaint();
}

void ZarvelAudioProcessorEditor::showNotice (const juce::String& text, int ticks)
{
    noticeText = text;
    noticeTicks = ticks;
    repaint();
}

void ZarvelAudioProcessorEditor::keepStandingNotice (const juce::String& wanted, juce::String& shown, bool atOnce)
{
    if (wanted.isNotEmpty() && (noticeTicks == 0 || noticeText == shown || (atOnce && wanted != shown)))
    {
        if (noticeText != wanted)
            showNotice (wanted, toastTicks);
        noticeTicks = toastTicks;
        shown = wanted;
    }
    else if (wanted.isEmpty() && shown.isNotEmpty())
    {
        if (noticeText == shown)
            showNotice ({}, 0);
        shown.clear();
    }
}

juce::String ZarvelAudioProcessorEditor::degradedStemsBanner() const
{
    {
        const juce::ScopedLock lock (processorRef.analysisLock);
        if (processorRef.stemsNote.isNotEmpty())
            return processorRef.stemsNote;
    }
    return juce::String::fromUTF8 ("Stems were unavailable this time \xe2\x80\x94 playing the full mix. "
                                   "Use New \xe2\x86\x92 Compose again to retry stem separation.");
}

//==============================================================================
void ZarvelAudioProcessorEditor::keepCoversOnTop()
{
    // Bottom to top: the sign-in panel, then the splash above everything. Raising a child repaints
    // the whole window, so it happens only when the order is wrong, never on every tick.
    juce::Array<juce::Component*> wanted;
    if (authPanel.isVisible())
        wanted.add (&authPanel);
    if (splash.isVisible())
        wanted.add (&splash);

    // Children that stay on top by themselves (the resize corner) are not in the way.
    juce::Array<juce::Component*> children;
    for (auto* child : getChildren())
        if (! child->isAlwaysOnTop())
            children.add (child);

    const int firstCover = children.size() - wanted.size();
    bool inOrder = firstCover >= 0;
    for (int i = 0; inOrder && i < wanted.size(); ++i)
        inOrder = children[firstCover + i] == wanted[i];

    if (! inOrder)
        for (auto* cover : wanted)
            cover->toFront (false);
}

void ZarvelAudioProcessorEditor::setClock (int intervalMs)
{
    // A stopped clock is left stopped: whoever stopped it drives the ticks.
    if (isTimerRunning() && getTimerInterval() != intervalMs)
        startTimer (intervalMs);
}

void ZarvelAudioProcessorEditor::timerCallback()
{
    const zvl::loopwatch::Scope watched ("timer editor");
    // A tick called with the clock stopped stands for one frame.
    const int frames = isTimerRunning() ? zvl::framesPerCallback (getTimerInterval()) : 1;
    setClock (zvl::editorTimerMs (update (frames)));
}

zvl::EditorActivity ZarvelAudioProcessorEditor::update (int frames)
{
    auto& p = processorRef;

    if (p.authState.load() == 3)
    {
        accountTicks += frames;
        if (accountTicks >= accountRefreshTicks)
        {
            accountTicks = 0;
            p.refreshAccount();
        }
    }

    const auto signedIn = p.authState.load() == 3;
    if (authPanel.isVisible() != ! signedIn)
    {
        authPanel.setVisible (! signedIn);
        // What the panel said before a sign-in has no meaning after it, nor after the sign-out;
        // nor has an error line that asked for the sign-in.
        if (signedIn)
        {
            authPanel.clearMessages();
            clearErrorLine();
        }
        else
        {
            // Signed out: by the service when the check was refused (the panel carries its
            // reason), else by the user.
            juce::String reason;
            {
                const juce::ScopedLock lock (p.accountLock);
                reason = p.authError;
            }
            showSignInLine (reason == zvl::failure::signInAgain ? zvl::SignInEvent::checkRefused : zvl::SignInEvent::menuSignOut);
        }
    }
    if (signedIn && authPanel.passwordEditor.getText().isNotEmpty())
        authPanel.passwordEditor.clear(); // the password is not kept once it has done its job
    if (authPanel.isVisible())
    {
        const auto s = p.authState.load();
        authPanel.submitButton.setEnabled (s != 2);
        const juce::String text = s == 2 ? juce::String::fromUTF8 ("Working\xe2\x80\xa6")
                                : authPanel.registerMode ? "Create Account" : "Sign In";
        if (authPanel.submitButton.getButtonText() != text)
            authPanel.submitButton.setButtonText (text);
        juce::String error;
        {
            const juce::ScopedLock lock (p.accountLock);
            error = p.authError;
        }
        authPanel.showServerError (error);
    }

    bool accountShown = false;
    {
        const juce::ScopedLock lock (p.accountLock);
        accountShown = p.account.signedIn;
    }
    if (accountButton.isVisible() != accountShown)
    {
        accountButton.setVisible (accountShown);
        repaint();
    }

    keepCoversOnTop();

    const auto phase = p.generationPhase.load();
    if (isBusy (phase))
    {
        if (! overlay.isVisible())
        {
            overlay.setVisible (true);
            overlay.toFront (false);
            overlay.startAnimation();
        }
        overlay.remixing = p.remixing.load();
        const juce::ScopedLock lock (p.analysisLock);
        overlay.remixPrompt = p.remixPrompt;
        overlay.statusText = p.statusText;
    }
    else if (overlay.isVisible())
    {
        overlay.stopAnimation();
        overlay.setVisible (false);
    }

    if (isBusy (phase))
    {
        // A new job makes the last one's error stale, whatever page started it.
        if (! isBusy (lastPhase))
        {
            clearErrorLine();
            regenerating = false;
        }
        regenerating = regenerating || p.regeneratingStem.load() >= 0;
    }

    if (phase != lastPhase)
    {
        if (phase == 5)
        {
            {
                const juce::ScopedLock lock (p.analysisLock);
                errorText = p.statusText;
            }
            regenerating = false;
            repaint();
            // The service refused the sign-in a job carried. That alone does not end it (the
            // check may find it good): the line says the request was refused, and the account is
            // checked at once, so that a sign-in that really ended brings the panel back now, not
            // at the next refresh.
            if (errorText == zvl::failure::signInAgain)
            {
                showSignInLine (zvl::SignInEvent::jobRefused);
                if (p.authState.load() == 3)
                {
                    accountTicks = 0;
                    p.refreshAccount();
                }
            }
        }
        else if (phase == 4)
        {
            clearErrorLine();
            showView (Output);
            outputPage.repaint();
            // A regenerated stem looks on the page as the old one did: without a word the user
            // could not tell that it came.
            if (std::exchange (regenerating, false))
                showNotice (p.getStatusText(), toastTicks);
            if (p.degradedStems.load())
                showNotice (degradedStemsBanner(), bannerTicks);
        }
        lastPhase = phase;
    }

    const auto separating = p.separatingStems.load();
    if (lastSeparating && ! separating)
    {
        outputPage.repaint();
        if (p.degradedStems.load())
            showNotice (degradedStemsBanner(), bannerTicks);
    }
    lastSeparating = separating;

    const auto toast = p.toastText;
    p.toastText.clear();
    const auto setAside = toast.isEmpty() ? zvl::takeSetAsideNotice() : juce::String();
    if (toast.isNotEmpty())
    {
        showNotice (toast, toastTicks);
    }
    else if (setAside.isNotEmpty())
    {
        showNotice (setAside, bannerTicks);
    }
    else if (noticeTicks > 0)
    {
        noticeTicks = juce::jmax (0, noticeTicks - frames);
        if (noticeTicks == 0)
        {
            noticeText.clear();
            repaint();
        }
    }

    // While the audio device is away, the notice says what stopped, from the moment it stopped
    // (over any other notice) until it plays again. That there is no output at all is known from
    // the start, and waits for a notice of the start (JACK left out, a file set aside) to be read.
    keepStandingNotice (p.audioDeviceNotice, shownDeviceNotice, p.audioDeviceNotice != zvl::devicewatch::noOutputNotice());

    // While the song is converted to the device's new rate, the notice says so, unless another
    // notice is showing; it goes when the conversion ends.
    const auto convertingTo = p.songConversionRate();
    keepStandingNotice (convertingTo > 0.0 ? zvl::conversionNotice (convertingTo) : juce::String(), shownConversionNotice, false);

    // A saved state loaded behind the editor (the standalone window's Options menu) replaced the
    // blueprint the form shows.
    const auto replacements = p.specReplacements.load();
    if (replacements != seenSpecReplacements)
    {
        seenSpecReplacements = replacements;
        buildPage.rebuild();
    }
    buildPage.refreshMeter();

    undoTicks += frames;
    if (undoTicks >= undoSnapshotTicks)
    {
        undoTicks = 0;
        p.commitUndo();
    }
    undoButton.setEnabled (p.undoStack.size() >= 2);

    zvl::EditorActivity activity;
    activity.playing = p.playing.load();
    activity.working = isBusy (phase) || separating || p.authState.load() == 2 || convertingTo > 0.0;
    activity.settling = view == Output && outputPage.tick();
    return activity;
}

//==============================================================================
void ZarvelAudioProcessorEditor::composeRequest()
{
    auto& p = processorRef;
    bool wouldStart = ! isBusy (p.generationPhase.load());
    {
        const juce::ScopedLock lock (p.accountLock);
        wouldStart = wouldStart && p.account.signedIn;
    }
    // A start refused only because the previous job has not stopped in time leaves the phase as
    // it was; the user learns why nothing started.
    if (! p.startCompose() && wouldStart)
        showNotice (p.getStatusText(), toastTicks);
}

void ZarvelAudioProcessorEditor::cancelGeneration()
{
    processorRef.cancelGeneration();
}

void ZarvelAudioProcessorEditor::undo()
{
    if (! processorRef.undoBlueprint())
        return;
    buildPage.rebuild();
    showView (Build);
}

//==============================================================================
void ZarvelAudioProcessorEditor::showFileMenu()
{
    const auto idle = ! isBusy (processorRef.generationPhase.load());
    juce::PopupMenu menu;
    menu.setLookAndFeel (&theme);
    menu.addItem (newProjectItem, juce::String::fromUTF8 ("New Project\xe2\x80\xa6"), idle);
    menu.addSeparator();
    menu.addItem (openProjectItem, juce::String::fromUTF8 ("Open Project\xe2\x80\xa6"), idle);
    menu.addItem (saveProjectItem, juce::String::fromUTF8 ("Save Project\xe2\x80\xa6"), true);

    juce::Component::SafePointer<ZarvelAudioProcessorEditor> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&fileButton), [safe] (int result)
    {
        if (safe == nullptr)
            return;
        safe->menuClosed();
        safe->fileMenuChosen (result);
    });
}

void ZarvelAudioProcessorEditor::fileMenuChosen (int result)
{
    if (result == newProjectItem)
    {
        juce::Component::SafePointer<ZarvelAudioProcessorEditor> safe (this);
        zvl::askBeforeDropping ("New Project", "Start a new project? This clears your current build and any generated audio.", this,
                                [safe] (bool ok)
                                {
                                    if (safe != nullptr)
                                        safe->newProjectConfirmed (ok);
                                });
    }
    else if (result == openProjectItem)
    {
        if (! isBusy (processorRef.generationPhase.load()))
            doOpenProject();
    }
    else if (result == saveProjectItem)
    {
        doSaveProject();
    }
}

void ZarvelAudioProcessorEditor::applyBuildViewAfterReset()
{
    buildPage.rebuild();
    showView (Build);
}

void ZarvelAudioProcessorEditor::newProjectConfirmed (bool ok)
{
    if (! ok)
        return;

    auto& p = processorRef;
    if (! isBusy (p.generationPhase.load()))
    {
        p.commitUndo();

        // Stems of the old song may still be separating, and its notes may still be polled for:
        // both are stopped first, so nothing of the old song lands in the new project.
        p.cancelRequested = true;
        p.backend->stopJob (workerStopWaitMs);
        {
            const juce::ScopedLock lock (p.backend->notePollLock);
            if (p.backend->notePoll != nullptr)
                p.backend->notePoll->stopAndWait (notePollStopWaitMs);
        }

        p.stopTransport();

        for (int s = 0; s < zvl::numStems; ++s)
            p.removeStemInstrument (s);

        {
            // The buffers leave under the lock and are let go after it: a reader may have them pinned.
            juce::AudioBuffer<float> oldMix;
            std::array<juce::AudioBuffer<float>, zvl::numStems> oldAudio, oldRendered;
            std::array<zvl::SharedNotes::Prepared, zvl::numStems> oldNotes; // no notes, until swapped
            {
                const zvl::SharedAudio::Hold hold (p.sharedAudio, zvl::SharedAudio::HoldKind::newProject);
                std::swap (oldMix, p.fullMix);
                for (size_t s = 0; s < p.stems.size(); ++s)
                {
                    std::swap (oldAudio[s], p.stems[s].audio);
                    std::swap (oldRendered[s], p.stems[s].rendered);
                    p.stems[s].reset();
                    p.stemNotes.swapLocked ((int) s, oldNotes[s]);
                    p.hasNotes[s] = false;
                    p.instrumentLayer[s] = false;
                }
            }
            p.sharedAudio.retire (oldMix);
            for (size_t s = 0; s < p.stems.size(); ++s)
            {
                p.sharedAudio.retire (oldAudio[s]);
                p.sharedAudio.retire (oldRendered[s]);
            }
        }

        p.hasTrack = false;
        p.stemsReady = false;
        p.songLength = 0;
        p.playPosition = 0;
        p.regeneratingStem = -1;

        p.spec = zvl::BuildSpec();
        p.commitUndo();
        p.blueprintKept();
        {
            const juce::ScopedLock lock (p.analysisLock);
            p.analysis = zvl::ProducerAnalysis();
        }
        p.generationPhase = 0;
        {
            const juce::ScopedLock lock (p.analysisLock);
            p.statusText = defaultStatus;
        }

        // Nothing of the old song stays open over the new project: the windows that edit its
        // stems and its remix direction go with it.
        outputPage.forgetSong();
    }

    errorText.clear();
    lastPhase = 0;
    regenerating = false;
    applyBuildViewAfterReset();
    outputPage.tick();
    repaint();
}

void ZarvelAudioProcessorEditor::launchProjectChooser (const juce::String& title, const juce::File& start, int modeFlags,
                                                       void (ZarvelAudioProcessorEditor::*handler) (const juce::File&))
{
    // A new dialog replaces, and so closes, the previous one; the chooser is never deleted from
    // inside its own callback.
    fileChooser = zvl::makeFileChooser (title, start, "*.vesk");
    juce::Component::SafePointer<ZarvelAudioProcessorEditor> safe (this);
    fileChooser->launchAsync (modeFlags | juce::FileBrowserComponent::canSelectFiles, [safe, handler] (const juce::FileChooser& chooser)
    {
        if (safe != nullptr)
            (safe.getComponent()->*handler) (chooser.getResult());
    });
}

void ZarvelAudioProcessorEditor::doOpenProject()
{
    launchProjectChooser ("Open VESK project", zvl::projectStartFolder(), juce::FileBrowserComponent::openMode,
                          &ZarvelAudioProcessorEditor::openProjectFile);
}

void ZarvelAudioProcessorEditor::openProjectFile (const juce::File& chosen)
{
    if (chosen == juce::File() || ! chosen.existsAsFile())
        return;
    juce::String refusal;
    const auto tree = zvl::readProjectTree (chosen, &refusal);
    if (refusal.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Project Not Opened", refusal,
                                                "OK", this);
    if (! tree.isValid())
        return;

    auto& p = processorRef;
    p.commitUndo();
    p.spec.fromValueTree (tree);
    // Brought into range before the snapshot below, so that the snapshot is what the form shows
    // and undo steps back to the blueprint from before the open.
    if (zvl::normaliseSpec (p.spec, zvl::currentOptionCounts()).lyricsCut)
        showNotice (zvl::lyricsCutNotice(), toastTicks);
    {
        const juce::ScopedLock lock (p.analysisLock);
        p.analysis = zvl::ProducerAnalysis::fromSpec (p.spec);
    }
    p.commitUndo();
    if (tree.hasType (zvl::BuildSpec::typeId))
        p.blueprintKept();
    applyBuildViewAfterReset();
}

void ZarvelAudioProcessorEditor::doSaveProject()
{
    // The overwrite question is asked by saveProjectChosen, after the extension is fixed, so
    // the dialog itself does not ask about the name as typed.
    launchProjectChooser ("Save VESK project", zvl::projectStartFolder().getChildFile ("My VESK Project.vesk"),
                          juce::FileBrowserComponent::saveMode, &ZarvelAudioProcessorEditor::saveProjectChosen);
}

void ZarvelAudioProcessorEditor::saveProjectChosen (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    const auto target = zvl::projectFileFor (chosen);
    if (! target.exists())
    {
        writeProject (target);
        return;
    }

    juce::Component::SafePointer<ZarvelAudioProcessorEditor> safe (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Replace Project?",
                                        "\"" + target.getFileName() + "\" already exists. Do you want to replace it?",
                                        "Replace", "Cancel", this,
                                        juce::ModalCallbackFunction::create ([safe, target] (int button)
                                        {
                                            if (safe != nullptr)
                                                safe->overwriteConfirmed (target, button == 1);
                                        }));
}

void ZarvelAudioProcessorEditor::overwriteConfirmed (const juce::File& target, bool ok)
{
    if (ok)
        writeProject (target);
}

bool ZarvelAudioProcessorEditor::writeProject (const juce::File& target)
{
    const bool replacing = target.existsAsFile();
    const auto saved = zvl::writeProjectTree (processorRef.spec.toValueTree(), target);
    if (saved.wasOk())
    {
        processorRef.blueprintKept();
        return true;
    }
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Project Not Saved",
                                            zvl::projectNotSavedText (target, saved.getErrorMessage(), replacing),
                                            "OK", this);
    return false;
}

//==============================================================================
void ZarvelAudioProcessorEditor::showAccountMenu()
{
    zvl::VeskAccount account;
    {
        const juce::ScopedLock lock (processorRef.accountLock);
        account = processorRef.account;
    }
    juce::PopupMenu menu;
    menu.setLookAndFeel (&theme);
    menu.addSectionHeader (account.email);
    menu.addItem (signOutItem, "Sign Out", true);

    juce::Component::SafePointer<ZarvelAudioProcessorEditor> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&accountButton), [safe] (int result)
    {
        if (safe == nullptr)
            return;
        safe->menuClosed();
        safe->accountMenuChosen (result);
    });
}

void ZarvelAudioProcessorEditor::menuClosed()
{
    // A click in a menu gives the menu's window the keyboard. Where no window manager hands it
    // back as the menu goes, the editor's window would get it again only with the next click,
    // and the framework then returns the focus to what held it before the menu (the account
    // button, hidden since a sign-out) in place of the field that click was on, so the keys
    // typed next would be lost. Taken back now, the focus is settled before the next click.
    auto* window = getTopLevelComponent();
    if (window != nullptr && window->isOnDesktop())
        window->toFront (true);
}

void ZarvelAudioProcessorEditor::accountMenuChosen (int result)
{
    if (result != signOutItem)
        return;
    processorRef.signOut();
    authPanel.passwordEditor.clear();
}

void ZarvelAudioProcessorEditor::showAbout()
{
    juce::CallOutBox::launchAsynchronously (zvl::makeAboutPanel(), aboutButton.getScreenBounds(), nullptr);
}
