#include "OptionsMenu.h"
#include "FileDialogs.h"

#include <app/PluginProcessor.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace zvl
{
namespace
{
/** The setting in which the framework's window keeps the last state file chosen. */
constexpr const char* lastStateFileKey = "lastStateFile";
} // namespace

/** How a read on a worker hands its result to the message thread. A read from a slow or hung
    disk can take longer than the menu, the window and the application last; it is never waited
    for, so it posts only while the menu is there, and what it posted does nothing once the menu
    has gone. */
class OptionsMenu::Mailbox
{
public:
    /** From the worker. */
    void post (std::function<void()> delivery)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (open)
            juce::MessageManager::callAsync (std::move (delivery));
    }

    /** On the message thread, where every delivery runs too. */
    bool isOpen() const { return open; }

    void close()
    {
        const std::lock_guard<std::mutex> guard (lock);
        open = false;
    }

private:
    std::mutex lock;
    bool open = true;
};

OptionsMenu::OptionsMenu (Host h) : host (std::move (h)), mailbox (std::make_shared<Mailbox>()) {}

OptionsMenu::~OptionsMenu()
{
    mailbox->close();
}

juce::PopupMenu OptionsMenu::items()
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem (saveStateItem, "Save current state...");
    menu.addItem (loadStateItem, "Load a saved state...");
    menu.addSeparator();
    menu.addItem (resetStateItem, "Reset to default state");
    return menu;
}

void OptionsMenu::show (juce::Component* button)
{
    // Opened under the button, the menu goes when the button (and the window with it) does.
    items().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (button), [this, box = mailbox] (int item)
    {
        if (box->isOpen())
            run (item);
    });
}

juce::String OptionsMenu::dropQuestion (Item item, UnsavedWork work)
{
    const auto build = juce::String ("your current build, which is not saved");
    if (item == resetStateItem && (work.blueprint || work.song))
    {
        const auto dropped = work.blueprint && work.song ? build + ", and the generated audio"
                                                         : (work.blueprint ? build : juce::String ("the generated audio"));
        return "Reset to the default state? This clears " + dropped + ".";
    }
    if (item == loadStateItem && work.blueprint)
        return "Load a saved state? It replaces " + build + ".";
    return {};
}

OptionsMenu::UnsavedWork OptionsMenu::unsavedWork() const
{
    auto* vesk = dynamic_cast<ZarvelAudioProcessor*> (host.processor != nullptr ? host.processor() : nullptr);
    if (vesk == nullptr)
        return {};
    return { vesk->blueprintUnsaved(), vesk->hasTrack.load() };
}

void OptionsMenu::run (int item)
{
    const auto question = item == resetStateItem || item == loadStateItem ? dropQuestion ((Item) item, unsavedWork())
                                                                         : juce::String();
    if (question.isEmpty())
    {
        goOn (item);
        return;
    }

    const auto title = item == resetStateItem ? "Reset to Default State" : "Load a Saved State";
    auto answered = [this, item, box = mailbox] (bool agreed)
    {
        if (box->isOpen())
            dropAnswered (item, agreed);
    };
    if (host.ask != nullptr)
        host.ask (title, question, std::move (answered));
    else
        askBeforeDropping (title, question, host.window, std::move (answered));
}

void OptionsMenu::dropAnswered (int item, bool agreed)
{
    if (agreed)
        goOn (item);
}

void OptionsMenu::goOn (int item)
{
    switch (item)
    {
        case audioSettingsItem:
            if (host.showAudioSettings != nullptr)
                host.showAudioSettings();
            break;
        case saveStateItem:
            launchChooser ("Save current state", juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                           &OptionsMenu::saveStateTo);
            break;
        case loadStateItem:
            launchChooser ("Load a saved state", juce::FileBrowserComponent::openMode, &OptionsMenu::loadStateFrom);
            break;
        case resetStateItem:
            // The default state the user asked for last is not then replaced by a file read before.
            ++latestLoad;
            if (host.resetToDefaultState != nullptr)
                host.resetToDefaultState();
            break;
        default:
            break;
    }
}

void OptionsMenu::blueprintKeptInFile()
{
    if (auto* vesk = dynamic_cast<ZarvelAudioProcessor*> (host.processor != nullptr ? host.processor() : nullptr))
        vesk->blueprintKept();
}

juce::File OptionsMenu::lastStateFile() const
{
    // A path from the settings file is outside input: only a whole path is taken as one.
    const auto kept = host.settings != nullptr ? host.settings->getValue (lastStateFileKey) : juce::String();
    if (juce::File::isAbsolutePath (kept))
        return juce::File (kept);
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

void OptionsMenu::launchChooser (const juce::String& title, int flags, void (OptionsMenu::*handler) (const juce::File&))
{
    // A new dialog replaces, and so closes, the one before; the chooser is never deleted from
    // inside its own callback.
    chooser = makeFileChooser (title, lastStateFile(), {});
    chooser->launchAsync (flags | juce::FileBrowserComponent::canSelectFiles,
                          [this, handler, box = mailbox] (const juce::FileChooser& fc)
                          {
                              if (! box->isOpen())
                                  return;
                              const auto chosen = fc.getResult();
                              if (chosen != juce::File() && host.settings != nullptr)
                                  host.settings->setValue (lastStateFileKey, chosen.getFullPathName());
                              (this->*handler) (chosen);
                          });
}

void OptionsMenu::saveStateTo (const juce::File& chosen)
{
    auto* processor = host.processor != nullptr ? host.processor() : nullptr;
    if (chosen == juce::File() || processor == nullptr)
        return;

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const bool replacing = chosen.existsAsFile();
    const auto saved = writeStateFile (chosen, state);
    if (saved.failed())
        tell (stateNotSavedTitle, stateNotSavedText (chosen, saved.getErrorMessage(), replacing));
    else
        blueprintKeptInFile();
}

void OptionsMenu::loadStateFrom (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    const int request = ++latestLoad;
    ++readsOut;
    try
    {
        // A thread of its own, never joined: see Mailbox.
        std::thread ([this, request, chosen, box = mailbox]
        {
            auto content = std::make_shared<StateFileContent> (readStateFile (chosen));
            box->post ([this, request, chosen, box, content]
            {
                if (box->isOpen())
                    stateRead (request, chosen, *content);
            });
        }).detach();
    }
    catch (const std::system_error&)
    {
        --readsOut;
        tell (stateNotLoadedTitle, stateNotLoadedText (chosen, StateFileRead::failed));
    }
}

void OptionsMenu::stateRead (int request, const juce::File& file, StateFileContent& content)
{
    --readsOut;
    if (request != latestLoad)
        return;
    if (content.outcome != StateFileRead::read)
    {
        tell (stateNotLoadedTitle, stateNotLoadedText (file, content.outcome));
        return;
    }
    if (auto* processor = host.processor != nullptr ? host.processor() : nullptr)
    {
        processor->setStateInformation (content.bytes.getData(), (int) content.bytes.getSize());
        blueprintKeptInFile();
    }
}

void OptionsMenu::tell (const juce::String& title, const juce::String& text)
{
    if (host.tell != nullptr)
    {
        host.tell (title, text);
        return;
    }
    // The box keeps only a weak reference to the window, so it outlives the window without harm.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text, "OK", host.window);
}
} // namespace zvl
