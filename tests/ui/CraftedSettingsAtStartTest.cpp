// The real application started with a settings file of each kind that once crashed, hung, read
// out of bounds or held back its window: it paints and goes on to the sign-in panel, and a
// refused file is set aside with the notice banner.
#include "AppDriving.h"
#include "ScreenWatch.h"

#include <CraftedXml.h>
#include <KnownPluginListText.h>
#include <app/DeviceWatch.h>
#include <app/StandaloneSettings.h>
#include <ui/Palette.h>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk::test;

namespace
{
constexpr const char* knownPlugins = ".config/Hallomire/VESK/plugins.xml";
constexpr const char* hostSettings = ".config/VESK.settings";
/** Pixels a pill's row may differ from its width: its rounded corners and edge pixels. */
constexpr int noOutputPillSlack = 8;

struct Kind
{
    enum Make
    {
        bytes,    ///< a file holding `content`
        fifo,     ///< a FIFO no one writes to
        zeroLink, ///< a link to /dev/zero
        folder    ///< a folder with something in it
    };

    const char* name;
    const char* file;
    std::string content;
    bool setAside;
    Make make = bytes;
    /** What else to check of the file once the application has quit. */
    std::function<void (const juce::File&)> check {};
    /** A file kept in its place whose content still earns the notice banner. */
    bool notice = false;
};

/** The host's settings file with one VALUE, its value the text `value`, written as the framework
    writes a value that is not XML: as an attribute. */
std::string hostSettingsWithValue (const juce::String& name, const juce::String& value)
{
    juce::XmlElement root ("PROPERTIES");
    auto* v = root.createNewChildElement ("VALUE");
    v->setAttribute ("name", name);
    v->setAttribute ("val", value);
    return root.toString().toStdString();
}

/** Whether the path itself (not what a link points at) is a regular file: reading anything else
    could wait for ever. */
bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

/** Pixels of the notice pill's colour along a row through its top: the pill spans hundreds of
    them, and nothing else on the splash or the sign-in panel is that colour there. */
int noticePixels (const Capture& capture, const juce::Image& image)
{
    static constexpr int pillRow = 63, editorWidth = 1280, tolerance = 40;
    if (! image.isValid())
        return 0;
    const auto accent = juce::Colour (zvl::palette::accent);
    int count = 0;
    for (int x = 0; x < editorWidth; ++x)
    {
        const auto c = capture.at (image, x, pillRow);
        const auto distance = std::abs (c.getRed() - accent.getRed()) + std::abs (c.getGreen() - accent.getGreen())
                            + std::abs (c.getBlue() - accent.getBlue());
        count += distance <= tolerance ? 1 : 0;
    }
    return count;
}

/** Starts the real application once for each kind, with that file in a fresh home. */
void startWithEach (std::initializer_list<Kind> kinds)
{
    ASSERT_TRUE (appBinary().existsAsFile());
    for (const auto& kind : kinds)
    {
        const auto home = freshDir ("crafted-home");
        const auto file = home.getChildFile (kind.file);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        const auto path = file.getFullPathName().toStdString();
        if (kind.make == Kind::fifo)
            ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0) << kind.name;
        else if (kind.make == Kind::zeroLink)
            ASSERT_EQ (::symlink ("/dev/zero", path.c_str()), 0) << kind.name;
        else if (kind.make == Kind::folder)
            ASSERT_TRUE (file.getChildFile ("inside").createDirectory()) << kind.name;
        else
            ASSERT_TRUE (file.replaceWithData (kind.content.data(), kind.content.size()));

        // The driver fails a run whose window never shows the splash or the sign-in panel.
        Capture capture;
        EXPECT_TRUE (driveAppWith (capture, home, {}, {}, juce::String ("crafted-") + kind.name + "-", 240000)) << kind.name;
        EXPECT_TRUE (capture.image ("sign-in").isValid()) << kind.name;
        // When the window showed, as the driver tells it: a figure, not a bound.
        for (const auto& line : juce::StringArray::fromLines (capture.driverOutput))
            if (line.contains ("window shown"))
                std::printf ("%s: %s\n", kind.name, line.trim().toRawUTF8());
        if (kind.check)
            kind.check (file);

        // A refused file is gone from its place; the host may have written a fresh one there as
        // the application quit, but never the refused bytes again.
        const auto setAsideCopy = file.getSiblingFile (file.getFileName() + ".damaged");
        if (kind.setAside)
        {
            if (isRegularFile (file))
            {
                juce::MemoryBlock now;
                ASSERT_TRUE (file.loadFileAsData (now));
                EXPECT_NE (std::string (static_cast<const char*> (now.getData()), now.getSize()), kind.content) << kind.name;
            }
            else
            {
                EXPECT_FALSE (file.exists()) << kind.name;
            }
            if (kind.make == Kind::folder)
                EXPECT_TRUE (setAsideCopy.getChildFile ("inside").isDirectory()) << kind.name;
            else
                EXPECT_TRUE (setAsideCopy.existsAsFile()) << kind.name;
        }
        else
        {
            EXPECT_TRUE (isRegularFile (file)) << kind.name;
            EXPECT_FALSE (setAsideCopy.existsAsFile()) << kind.name;
        }
        if (kind.setAside || kind.notice)
        {
            // The banner shows from the editor's first tick, over the splash, and outlasts it.
            const auto notice = std::max (noticePixels (capture, capture.image ("splash")),
                                          noticePixels (capture, capture.image ("sign-in")));
            EXPECT_GT (notice, 200) << kind.name << ": no notice banner";
            // This machine may have no audio output, whose banner waits until a notice of the
            // start was read: a pill of its width instead means the file's notice never came.
            const auto noOutputPill = noticePill (1280, zvl::devicewatch::noOutputNotice()).getWidth();
            EXPECT_GT (std::abs (notice - noOutputPill), noOutputPillSlack) << kind.name << ": only the no-output banner";
        }
    }
}
} // namespace

TEST (CraftedSettingsAtStart, TheWindowPaintsAndARefusedFileIsSetAside)
{
    const auto& crafted = vesk::craftedXml();
    startWithEach ({
        { "crash", knownPlugins, crafted[0].text ("KNOWNPLUGINS"), true },          // self-referencing entity
        { "hang", knownPlugins, crafted[1].text ("KNOWNPLUGINS"), true },           // instruction in content
        { "out-of-bounds", knownPlugins, crafted[2].text ("KNOWNPLUGINS"), true },  // reference cut short
        { "stall", knownPlugins, vesk::knownPluginListText (20000), false },        // cut, not damaged
        { "host-settings", hostSettings, crafted[0].text ("PROPERTIES"), true },
    });
}

TEST (CraftedSettingsAtStart, TheHostsAudioSetUpIsReadByOurReaderAlone)
{
    // Inside a good settings file, the audio set-up's own text: the framework parsed it again.
    const auto& crafted = vesk::craftedXml();
    startWithEach ({
        { "setup-crash", hostSettings, hostSettingsWithValue ("audioSetup", crafted[0].text ("DEVICESETUP")), true },
        { "setup-hang", hostSettings, hostSettingsWithValue ("audioSetup", crafted[1].text ("DEVICESETUP")), true },
        { "setup-out-of-bounds", hostSettings, hostSettingsWithValue ("audioSetup", crafted[2].text ("DEVICESETUP")), true },
    });
}

TEST (CraftedSettingsAtStart, AFifoOrADeviceInPlaceOfASettingsFileIsSetAsideUnread)
{
    startWithEach ({
        { "fifo-plugins", knownPlugins, {}, true, Kind::fifo },
        { "fifo-host-settings", hostSettings, {}, true, Kind::fifo },
        { "zero-host-settings", hostSettings, {}, true, Kind::zeroLink },
    });
}

TEST (CraftedSettingsAtStart, FourMegabytesOfEntityReferencesInTheHostsSettingsHoldNeitherTheWindowNorTheirValueBack)
{
    // 4 MB of "a&amp;": the framework's parser took minutes over it, far past the driver's wait
    // for the window (which then fails the run); it is a good file, read and kept.
    static constexpr int repeats = 4 * 1024 * 1024 / 6;
    std::string value;
    for (int i = 0; i < repeats; ++i)
        value += "a&amp;";
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"lastStateFile\" val=\""
                    + value + "\"/></PROPERTIES>\n";
    startWithEach ({ { "entity-heavy", hostSettings, text, false, Kind::bytes, [] (const juce::File& file)
    {
        // Kept whole through the quit, which wrote the file again.
        const auto settings = zvl::readStandaloneSettings (file);
        EXPECT_EQ (settings.values["lastStateFile"].length(), repeats * 2);
    } } });
}

TEST (CraftedSettingsAtStart, AFolderInPlaceOfTheHostsSettingsIsSetAsideAndTheQuitWritesTheFileAgain)
{
    startWithEach ({ { "folder-host-settings", hostSettings, {}, true, Kind::folder, [] (const juce::File& file)
    {
        EXPECT_TRUE (isRegularFile (file)) << "the quit saved the settings in the file's place";
    } } });
}

TEST (CraftedSettingsAtStart, MillionDigitChannelMasksNeverReachTheDeviceAndTheBannerSaysSo)
{
    // The framework reads a channel mask in time that grows with the square of its digits: a
    // million of them held the window back for over a minute, and every quit wrote them back.
    const auto mask = juce::String::repeatedString ("1", 1000000);
    juce::XmlElement root ("PROPERTIES");
    auto* value = root.createNewChildElement ("VALUE");
    value->setAttribute ("name", "audioSetup");
    auto* setup = value->createNewChildElement ("DEVICESETUP");
    setup->setAttribute ("deviceType", "ALSA");
    setup->setAttribute ("audioDeviceInChans", mask);
    setup->setAttribute ("audioDeviceOutChans", mask);
    auto* window = root.createNewChildElement ("VALUE");
    window->setAttribute ("name", "windowX");
    window->setAttribute ("val", "40");
    startWithEach ({ { "million-digit-masks", hostSettings, root.toString().toStdString(), false, Kind::bytes,
                       [] (const juce::File& file)
                       {
                           const auto settings = zvl::readStandaloneSettings (file);
                           EXPECT_LT (file.getSize(), 100000) << "the quit did not write the masks back";
                           EXPECT_EQ (settings.values["windowX"].isNotEmpty(), true) << "the rest is kept";
                       }, true } });
}
