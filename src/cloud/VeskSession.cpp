#include "VeskSession.h"

#include <model/BoundedInput.h>
#include <model/SettingsFiles.h>

#include <sys/stat.h>

namespace zvl
{
namespace
{
constexpr mode_t privateFolderMode = 0700;
/** Far larger than a token and an address, far smaller than anything that would stall a reader. */
constexpr juce::int64 maxSessionBytes = 64 * 1024;
/** The file is one flat object. */
constexpr int maxSessionDepth = 8;

/** Creates the missing folders of `folder`, each readable by its owner only; folders that exist
    keep their mode (they may hold other programs' files, or the user chose it). */
bool createPrivateFolders (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    if (folder.exists() || folder == folder.getParentDirectory())
        return false;
    if (! createPrivateFolders (folder.getParentDirectory()))
        return false;
    return ::mkdir (folder.getFullPathName().toRawUTF8(), privateFolderMode) == 0 || folder.isDirectory();
}

/** Writes `text` to a file that only its owner can read, in a folder only its owner can open. */
bool replacePrivateFile (const juce::File& target, const juce::String& text)
{
    const auto utf8 = text.toStdString();
    // A session the next start would set aside would sign the user out.
    if ((juce::int64) utf8.size() > maxSessionBytes || ! createPrivateFolders (target.getParentDirectory()))
        return false;
    return saveFileContent (target, utf8.data(), utf8.size(), SaveAccess::ownerOnly).wasOk();
}

/** Reads the session file through the settings reader, which leaves alone a file whose read failed. */
FileCheck readSessionBytes (const juce::File& f, juce::MemoryBlock& bytes)
{
    return readSettingsText (f, { maxSessionBytes, maxSessionDepth }, TextSyntax::json, bytes);
}

/** A JSON string of the text as writableText makes it, its characters written as they are: the
    framework's writer escapes a character past U+FFFF as two halves of a surrogate pair, which its
    reader then takes for two lone surrogates. Quotes, backslashes and controls are escaped. */
juce::String jsonString (const juce::String& text)
{
    const auto written = writableText (text, WrittenAs::text);
    juce::String quoted ("\"");
    for (auto p = written.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '"' || c == '\\')
            quoted << '\\' << juce::String::charToString (c);
        else if (c < 0x20)
            quoted << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
        else
            quoted << juce::String::charToString (c);
    }
    return quoted + "\"";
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

    juce::MemoryBlock bytes;
    if (readSessionBytes (f, bytes) != FileCheck::usable)
        return account;

    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()),
                                                                   (int) bytes.getSize()));
    if (! parsed.isObject())
        return account;

    account.token = parsed.getProperty ("token", {}).toString();
    account.email = parsed.getProperty ("email", {}).toString();
    account.signedIn = account.token.isNotEmpty();
    return account;
}

bool VeskSession::save (const juce::String& token, const juce::String& email)
{
    // Unlike the other settings files, the session is read afresh for every request: once it reads
    // whole again (or is gone), what it held is known, and a new sign-in may replace it as any
    // sign-in does. While it still cannot be read, the writer leaves it as it is.
    if (const auto f = file(); isLeftAlone (f))
    {
        juce::MemoryBlock bytes;
        const auto check = readSessionBytes (f, bytes);
        if (check == FileCheck::usable || check == FileCheck::missing)
            forgetLeftAlone (f);
    }

    const auto text = "{\r\n  \"token\": " + jsonString (token) + ",\r\n  \"email\": " + jsonString (email) + "\r\n}";
    return replacePrivateFile (file(), text);
}

bool VeskSession::remove()
{
    return file().deleteFile();
}
} // namespace zvl
