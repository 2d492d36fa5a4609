#include "BoundedInput.h"

#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace zvl
{
namespace
{
constexpr const char* setAsideSuffix = ".damaged";

std::mutex& setAsideLock()
{
    static std::mutex lock;
    return lock;
}

juce::StringArray& setAsideNames()
{
    static juce::StringArray names;
    return names;
}

/** Length of the UTF-8 sequence that starts at `data`, or 0 when it is not well formed. */
size_t utf8SequenceLength (const unsigned char* data, size_t available)
{
    const auto lead = data[0];
    if (lead < 0x80)
        return lead == 0 ? 0 : 1;

    size_t length = 0;
    juce::uint32 codePoint = 0;
    juce::uint32 smallest = 0;
    if ((lead & 0xe0) == 0xc0)      { length = 2; codePoint = lead & 0x1fu; smallest = 0x80; }
    else if ((lead & 0xf0) == 0xe0) { length = 3; codePoint = lead & 0x0fu; smallest = 0x800; }
    else if ((lead & 0xf8) == 0xf0) { length = 4; codePoint = lead & 0x07u; smallest = 0x10000; }
    else                            return 0;

    if (length > available)
        return 0;

    for (size_t i = 1; i < length; ++i)
    {
        if ((data[i] & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (data[i] & 0x3fu);
    }

    const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
    if (codePoint < smallest || surrogate || codePoint > 0x10ffff)
        return 0;
    return length;
}

/** Finds `needle` at or after `from`; returns `size` when it is not there. */
size_t findText (const char* data, size_t size, size_t from, const char* needle)
{
    const auto needleLength = std::strlen (needle);
    for (size_t i = from; i + needleLength <= size; ++i)
        if (std::memcmp (data + i, needle, needleLength) == 0)
            return i;
    return size;
}

bool startsWithAt (const char* data, size_t size, size_t at, const char* text)
{
    const auto length = std::strlen (text);
    return at + length <= size && std::memcmp (data + at, text, length) == 0;
}

/** Calls `test` with every byte of JSON text outside its strings (their opening quotes included)
    until it returns true; returns whether it did. */
template <typename Test>
bool anyOutsideJsonStrings (const char* data, size_t size, Test&& test)
{
    bool inString = false;
    bool escaped = false;

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = data[i];

        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }

        inString = c == '"';
        if (test (c))
            return true;
    }
    return false;
}

/** Reads at most `maxBytes` + 1 bytes of a file, so an oversized file is never read whole. */
bool readAtMost (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes, bool& tooLarge)
{
    tooLarge = false;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    if (in.getTotalLength() > maxBytes)
    {
        tooLarge = true;
        return true;
    }

    bytes.reset();
    in.readIntoMemoryBlock (bytes, maxBytes + 1);
    tooLarge = (juce::int64) bytes.getSize() > maxBytes;
    return true;
}
} // namespace

bool isValidUtf8Text (const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size;)
    {
        const auto length = utf8SequenceLength (bytes + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool jsonNestsDeeperThan (const char* data, size_t size, int maxDepth)
{
    int depth = 0;
    return anyOutsideJsonStrings (data, size, [&depth, maxDepth] (char c)
    {
        if (c == '[' || c == '{')
            return ++depth > maxDepth;
        if (c == ']' || c == '}')
            --depth;
        return false;
    });
}

bool jsonHasOverlongNumber (const char* data, size_t size)
{
    size_t run = 0;
    bool fraction = false;
    char previous = 0;
    return anyOutsideJsonStrings (data, size, [&] (char c)
    {
        const bool digit = c >= '0' && c <= '9';
        // Digits after a decimal point are read as a double, however many there are.
        fraction = digit && (fraction || previous == '.');
        run = digit && ! fraction ? run + 1 : 0;
        previous = c;
        return run > maxJsonNumberDigits;
    });
}

bool xmlFitsShape (const char* data, size_t size, const XmlShape& shape)
{
    int depth = 0;
    int elements = 0;
    std::unordered_set<std::string_view> names;

    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto nameAt = [&] (size_t& at)
    {
        const auto from = at;
        while (at < size && ! isSpace (data[at]) && data[at] != '=' && data[at] != '/' && data[at] != '>'
               && data[at] != '"' && data[at] != '\'')
            ++at;
        return std::string_view (data + from, at - from);
    };
    const auto knownName = [&] (std::string_view name)
    {
        names.insert (name);
        return (int) names.size() <= shape.maxDistinctNames;
    };

    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] != '<')
            continue;

        const auto next = i + 1;
        if (startsWithAt (data, size, next, "!--"))
        {
            i = findText (data, size, next + 3, "-->");
            continue;
        }
        if (startsWithAt (data, size, next, "![CDATA["))
        {
            i = findText (data, size, next + 8, "]]>");
            continue;
        }
        if (startsWithAt (data, size, next, "?"))
        {
            i = findText (data, size, next, "?>");
            continue;
        }
        if (startsWithAt (data, size, next, "!") || startsWithAt (data, size, next, "/"))
        {
            if (data[next] == '/')
                --depth;
            i = findText (data, size, next, ">");
            continue;
        }

        // An opening tag: its name, then name="value" pairs up to its end.
        if (++elements > shape.maxElements)
            return false;

        size_t at = next;
        if (! knownName (nameAt (at)))
            return false;

        int attributes = 0;
        bool selfClosing = false;
        while (at < size && data[at] != '>')
        {
            const auto c = data[at];
            if (c == '"' || c == '\'')
            {
                const auto close = std::memchr (data + at + 1, c, size - at - 1);
                at = close == nullptr ? size : (size_t) (static_cast<const char*> (close) - data) + 1;
                continue;
            }
            if (isSpace (c) || c == '=')
            {
                ++at;
                continue;
            }
            selfClosing = c == '/';
            if (selfClosing)
            {
                ++at;
                continue;
            }

            const auto name = nameAt (at);
            if (name.empty())
            {
                ++at;
                continue;
            }
            if (++attributes > shape.maxAttributesPerElement || ! knownName (name))
                return false;
        }

        if (! selfClosing && ++depth > shape.maxDepth)
            return false;
        i = at;
    }
    return true;
}

FileCheck readSettingsText (const juce::File& file, const InputLimits& limits, TextSyntax syntax,
                            juce::MemoryBlock& bytes)
{
    bytes.reset();
    if (! file.existsAsFile())
        return FileCheck::missing;

    bool tooLarge = false;
    if (! readAtMost (file, limits.maxBytes, bytes, tooLarge))
        return FileCheck::missing; // unreadable (permissions): left where it is, defaults used

    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    bool usable = ! tooLarge;
    if (usable && syntax != TextSyntax::lines)
        usable = isValidUtf8Text (text, size);
    if (usable && syntax == TextSyntax::json)
        usable = ! jsonNestsDeeperThan (text, size, limits.maxDepth) && ! jsonHasOverlongNumber (text, size);
    if (usable && syntax == TextSyntax::xml)
        usable = xmlFitsShape (text, size, limits.xml);

    if (usable)
        return FileCheck::usable;

    bytes.reset();
    setAsideDamagedFile (file);
    return FileCheck::setAside;
}

juce::File setAsideDamagedFile (const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (setAsideLock());

    // Readers on several threads may meet the same damaged file; the first one moves it.
    if (! file.existsAsFile())
        return {};

    const auto target = file.getParentDirectory().getNonexistentChildFile (file.getFileName() + setAsideSuffix,
                                                                           {}, false);
    if (! file.moveFileTo (target))
        return {};

    setAsideNames().addIfNotAlreadyThere (file.getFileName() + " (now " + target.getFileName() + ")");
    return target;
}

juce::String takeSetAsideNotice()
{
    const std::lock_guard<std::mutex> guard (setAsideLock());
    auto& names = setAsideNames();
    if (names.isEmpty())
        return {};

    const auto one = names.size() == 1;
    const auto text = juce::String (one ? "A damaged settings file was set aside: " : "Damaged settings files were set aside: ")
                      + names.joinIntoString (", ")
                      + (one ? ". VESK uses its defaults in its place." : ". VESK uses its defaults in their place.");
    names.clear();
    return text;
}
} // namespace zvl
