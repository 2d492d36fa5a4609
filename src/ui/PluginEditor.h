#pragma once

#include "AuthPanel.h"
#include "BackingStore.h"
#include "EditorClock.h"
#include "GenerationOverlay.h"
#include "SignInLine.h"
#include "SplashScreen.h"
#include "Theme.h"
#include "build/BuildPage.h"
#include "output/OutputPage.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ZarvelAudioProcessor;

/** The application's window content: the top bar, the two pages and the panels over them. Every
    worker result reaches the screen through its timer, which runs at frame rate while anything
    moves (playback, a job, a page settling) and polls slowly at rest. */
class ZarvelAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    enum View
    {
        Build = 0,
        Output = 1
    };

    explicit ZarvelAudioProcessorEditor (ZarvelAudioProcessor&);
    ~ZarvelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows one page and colours the tabs to match. */
    void showView (View v);

    /** COMPOSE: starts a new generation from the blueprint unless one is running. */
    void composeRequest();
    /** Cancel Generation: abandons the running job without waiting for it. */
    void cancelGeneration();
    /** Undo: returns the blueprint to the snapshot before its last change. */
    void undo();

    /** The File menu and the handlers its results go to. */
    void showFileMenu();
    void fileMenuChosen (int result);
    void newProjectConfirmed (bool ok);
    void doOpenProject();
    void openProjectFile (const juce::File& chosen);
    void doSaveProject();
    /** The save dialog's result: the extension is fixed first, and a different existing file
        is replaced only after the user agrees. */
    void saveProjectChosen (const juce::File& chosen);
    void overwriteConfirmed (const juce::File& target, bool ok);
    /** Writes the blueprint to `target` atomically; tells the user when that failed. */
    bool writeProject (const juce::File& target);

    /** The account menu and its handler. */
    void showAccountMenu();
    void accountMenuChosen (int result);

    /** Gives the keyboard back to the window a menu of the editor was opened from, whatever the
        menu's result. */
    void menuClosed();

    /** Opens the About call-out over the About button. */
    void showAbout();

    /** The degraded-stems banner: the service's own note, else the standard text. */
    juce::String degradedStemsBanner() const;

private:
    void timerCallback() override;
    /** One tick standing for `frames` frames: brings everything up to date and says what is under way. */
    zvl::EditorActivity update (int frames);
    /** Sets the timer's interval, unless the timer is stopped. */
    void setClock (int intervalMs);
    /** Keeps the sign-in panel and the splash, when shown, above everything, in that order. */
    void keepCoversOnTop();
    void paintOverChildren (juce::Graphics&) override;
    void showNotice (const juce::String& text, int ticks);
    /** Keeps `wanted` in the notice pill for as long as it is not empty, and takes it away once it
        is; `shown` remembers it while it is the one shown. A new text waits for another notice
        to run out, unless `atOnce`; a later notice shows for its time and then gives the pill back. */
    void keepStandingNotice (const juce::String& wanted, juce::String& shown, bool atOnce);
    void clearErrorLine();
    /** The error line after something happened to the sign-in. */
    void showSignInLine (zvl::SignInEvent);
    void launchProjectChooser (const juce::String& title, const juce::File& start, int modeFlags,
                               void (ZarvelAudioProcessorEditor::*handler) (const juce::File&));
    void applyBuildViewAfterReset();

    friend struct EditorTestAccess;

    ZarvelAudioProcessor& processorRef;
    zvl::Theme theme;
    zvl::BuildPage buildPage;
    zvl::OutputPage outputPage;
    zvl::GenerationOverlay overlay;
    zvl::AuthPanel authPanel;
    zvl::SplashScreen splash;
    juce::TextButton buildTab { "BUILD" };
    juce::TextButton outputTab { "OUTPUT" };
    juce::TextButton aboutButton { "About" };
    juce::TextButton fileButton;
    juce::TextButton undoButton;
    juce::TextButton accountButton;
    std::unique_ptr<juce::FileChooser> fileChooser;
    int undoTicks = 0;
    juce::TooltipWindow tooltipWindow { this, 500 };
    View view = Build;
    int lastPhase = 0;
    juce::uint32 seenSpecReplacements = 0;
    bool lastSeparating = false;
    /** The running job regenerates one stem: its success is told where it was asked for. */
    bool regenerating = false;
    juce::String errorText;
    int accountTicks = 0;
    juce::String noticeText;
    int noticeTicks = 0;
    /** The conversion notice while it is the one shown. */
    juce::String shownConversionNotice;
    /** The audio device's notice while it is the one shown. */
    juce::String shownDeviceNotice;

    /** Any press in the window brings the frame rate back at once, so what it starts (a playback,
        a job) moves from its first frame rather than after the rest poll. */
    struct PressListener : juce::MouseListener
    {
        std::function<void()> onPress;
        void mouseDown (const juce::MouseEvent&) override { onPress(); }
        void mouseUp (const juce::MouseEvent&) override { onPress(); }
    };
    PressListener pressListener;
    /** The application window's painted image, kept between pauses (see BackingStoreKeeper). */
    zvl::BackingStoreKeeper backingStore { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarvelAudioProcessorEditor)
};
