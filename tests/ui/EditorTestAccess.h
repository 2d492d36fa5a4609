#pragma once

#include <app/PluginProcessor.h>
#include <cloud/BackendClient.h>
#include <ui/PluginEditor.h>

/** Reaches the editor's private parts, so that tests drive its timer tick by tick. */
struct EditorTestAccess
{
    using Editor = ZarvelAudioProcessorEditor;

    static void tick (Editor& e, int count = 1)
    {
        for (int i = 0; i < count; ++i)
            e.timerCallback();
    }
    /** Stops the editor's own timer, so that only the test's ticks count. */
    static void stopClock (Editor& e) { static_cast<juce::Timer&> (e).stopTimer(); }
    /** Starts the editor's own timer at frame rate, as the editor does; it then sets its own pace. */
    static void startClock (Editor& e) { static_cast<juce::Timer&> (e).startTimer (zvl::editorFrameMs); }
    /** The interval the editor's own timer runs at; 0 while it is stopped. */
    static int clockMs (Editor& e)
    {
        const auto& timer = static_cast<juce::Timer&> (e);
        return timer.isTimerRunning() ? timer.getTimerInterval() : 0;
    }
    static zvl::GenerationOverlay& overlay (Editor& e) { return e.overlay; }
    static zvl::AuthPanel& authPanel (Editor& e) { return e.authPanel; }
    static zvl::SplashScreen& splash (Editor& e) { return e.splash; }
    static zvl::BuildPage& buildPage (Editor& e) { return e.buildPage; }
    static zvl::OutputPage& outputPage (Editor& e) { return e.outputPage; }
    static juce::TextButton& button (Editor& e, const char* which)
    {
        const juce::String w (which);
        return w == "build" ? e.buildTab : w == "output" ? e.outputTab : w == "about" ? e.aboutButton
             : w == "file" ? e.fileButton : w == "undo" ? e.undoButton : e.accountButton;
    }
    static Editor::View view (Editor& e) { return e.view; }
    static const juce::String& errorText (Editor& e) { return e.errorText; }
    static const juce::String& noticeText (Editor& e) { return e.noticeText; }
    static int noticeTicks (Editor& e) { return e.noticeTicks; }
    static int accountTicks (Editor& e) { return e.accountTicks; }
    static juce::FileChooser* chooser (Editor& e) { return e.fileChooser.get(); }
};

namespace vesk::test
{
/** A processor whose worker runs `job` instead of talking to the service. */
inline void standInJob (ZarvelAudioProcessor& p, std::function<void (BackendClient&)> job)
{
    p.backend->jobOverride = std::move (job);
}

/** Marks the processor signed in, as a finished sign-in would. */
inline void signIn (ZarvelAudioProcessor& p, const juce::String& email = "maker@studio.example")
{
    const juce::ScopedLock lock (p.accountLock);
    p.account.signedIn = true;
    p.account.token = "token-for-tests";
    p.account.email = email;
    p.authState = 3;
}

/** Puts the editor on the desktop in its own titled window at the screen's corner, past its
    splash, and runs one tick. */
inline void showPastSplash (ZarvelAudioProcessorEditor& editor)
{
    editor.setTopLeftPosition (0, 0);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    EditorTestAccess::splash (editor).finish();
    EditorTestAccess::tick (editor);
}

/** Number of modal windows (message boxes, menus, dialogs) currently open. */
inline int openModalWindows()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

/** Closes every open modal window without a result. */
inline void closeModalWindows()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
} // namespace vesk::test
