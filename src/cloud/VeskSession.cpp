#include "VeskSession.h"

#include <model/SettingsFiles.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvl
{
namespace
{
constexpr mode_t privateFolderMode = 0700;
constexpr mode_t privateFileMode = 0600;

/** Writes `text` to a fresh file that only its owner can read, then renames it over `target`. */
bool replacePrivateFile (const juce::File& target, const juce::String& text)
{
    const auto folder = target.getParentDirectory();
    if (! folder.createDirectory().wasOk())
        return false;

    // The folder may exist already with a looser mode (another settings file created it).
    if (::chmod (folder.getFullPathName().toRawUTF8(), privateFolderMode) != 0)
        return false;

    const auto temp = folder.getNonexistentChildFile ("." + target.getFileName(), ".tmp", false);
    const int fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateFileMode);
    if (fd < 0)
        return false;

    const auto utf8 = text.toStdString();
    const bool ok = writeAllToDescriptor (fd, utf8.data(), utf8.size()) && ::fsync (fd) == 0;

    if (::close (fd) != 0 || ! ok
        || ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temp.deleteFile();
        return false;
    }

    return true;
}
} // namespace

juce::File VeskSession::file()
{
    return settingsFolder().getChildFile ("session.json");
}

VeskAccount VeskSession::load()
{
    VeskAccount account;
    const auto f = file();

    if (! f.existsAsFile())
        return account;

    const auto parsed = juce::JSON::parse (f.loadFileAsString());
    if (! parsed.isObject())
        return account;

    account.token = parsed.getProperty ("token", {}).toString();
    account.email = parsed.getProperty ("email", {}).toString();
    account.signedIn = account.token.isNotEmpty();
    return account;
}

bool VeskSession::save (const juce::String& token, const juce::String& email)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("token", token);
    object->setProperty ("email", email);

    const auto text = juce::JSON::toString (juce::var (object), false)
                          .replace ("\r\n", "\n")
                          .replace ("\n", "\r\n");
    return replacePrivateFile (file(), text);
}

bool VeskSession::remove()
{
    return file().deleteFile();
}
} // namespace zvl
