#include "BoundedInput.h"

#include <expat.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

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

juce::StringArray& cutNotices()
{
    static juce::StringArray notices;
    return notices;
}

/** Full paths of files that could not be read, or were refused and could not be moved aside. */
std::unordered_set<std::string>& leftAlone()
{
    static std::unordered_set<std::string> paths;
    return paths;
}

std::atomic<ReadCall> readCall { nullptr };

ssize_t callRead (int fd, void* data, size_t size)
{
    if (auto call = readCall.load (std::memory_order_acquire))
        return call (fd, data, size);
    return ::read (fd, data, size);
}

/** Marks a file no writer of ours may replace this run; `notice` goes to the banner once. Called
    with setAsideLock held. */
void leaveAlone (const juce::File& file, const juce::String& notice)
{
    if (leftAlone().insert (file.getFullPathName().toStdString()).second)
        cutNotices().add (notice);
}

/** A UTF-16 byte-order mark, or a NUL byte anywhere: no text of ours holds one, and UTF-16 holds
    one in every character of Latin text. */
bool looksLikeUtf16 (const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
        return true;
    // An empty file's block has no storage at all, and memchr must not be given a null pointer.
    return size > 0 && std::memchr (data, 0, size) != nullptr;
}

/** One step through UTF-8 bytes: a well-formed character, or the longest start of one that the
    bytes hold before they go wrong (at least one byte), which counts as one ill-formed part. */
struct Utf8Step
{
    juce::uint32 codePoint = 0;
    size_t length = 1;
    bool wellFormed = false;
};

/** The ranges are the Unicode standard's table of well-formed sequences: the second byte's range
    shuts out overlong forms, surrogates and code points past U+10FFFF. */
Utf8Step nextUtf8 (const unsigned char* data, size_t available)
{
    const auto lead = data[0];
    if (lead < 0x80)
        return { lead, 1, true };

    size_t length = 0;
    juce::uint32 codePoint = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)      { length = 2; codePoint = lead & 0x1fu; }
    else if (lead >= 0xe0 && lead <= 0xef) { length = 3; codePoint = lead & 0x0fu; low = lead == 0xe0 ? 0xa0 : 0x80; high = lead == 0xed ? 0x9f : 0xbf; }
    else if (lead >= 0xf0 && lead <= 0xf4) { length = 4; codePoint = lead & 0x07u; low = lead == 0xf0 ? 0x90 : 0x80; high = lead == 0xf4 ? 0x8f : 0xbf; }
    else                                   return {};

    for (size_t i = 1; i < length; ++i)
    {
        if (i >= available || data[i] < low || data[i] > high)
            return { 0, i, false };
        codePoint = (codePoint << 6) | (data[i] & 0x3fu);
        low = 0x80;
        high = 0xbf;
    }
    return { codePoint, length, true };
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

} // namespace

bool isValidUtf8Text (const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size;)
    {
        const auto step = nextUtf8 (bytes + i, size - i);
        if (! step.wellFormed || step.codePoint == 0)
            return false;
        i += step.length;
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
    bool exponent = false;
    char previous = 0;
    char beforePrevious = 0;
    return anyOutsideJsonStrings (data, size, [&] (char c)
    {
        const auto isDigit = [] (char d) { return d >= '0' && d <= '9'; };
        const auto isExponentMark = [] (char d) { return d == 'e' || d == 'E'; };
        const bool digit = isDigit (c);
        // The framework reads whatever follows a minus sign as a digit, so "-." or "- " starts an
        // integer whose later digits overflow; JSON has a digit there and nothing else.
        if (previous == '-' && ! digit)
            return true;
        // Digits after a decimal point that follows a digit are read as a double, however many.
        fraction = digit && (fraction || (previous == '.' && isDigit (beforePrevious)));
        exponent = digit && (exponent || isExponentMark (previous)
                             || ((previous == '-' || previous == '+') && isExponentMark (beforePrevious)));
        run = digit && ! fraction ? run + 1 : 0;
        beforePrevious = previous;
        previous = c;
        return run > (exponent ? maxJsonExponentDigits : maxJsonNumberDigits);
    });
}

namespace
{
/** Builds the framework's tree from expat's events, counting the shape as it goes and stopping
    the parser at the first thing refused. */
class XmlTreeBuilder
{
public:
    XmlTreeBuilder (XML_Parser parserToStop, const XmlShape& shapeToKeep)
        : parser (parserToStop), shape (shapeToKeep)
    {
    }

    std::unique_ptr<juce::XmlElement> takeRoot() { return std::move (root); }
    XmlRefusal refusal() const { return refused; }

    static void XMLCALL startElement (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<XmlTreeBuilder*> (self)->open (name, attributes);
    }

    static void XMLCALL endElement (void* self, const XML_Char*)
    {
        static_cast<XmlTreeBuilder*> (self)->close();
    }

    static void XMLCALL characters (void* self, const XML_Char* text, int length)
    {
        auto& builder = *static_cast<XmlTreeBuilder*> (self);
        if (! builder.openElements.empty())
            builder.openElements.back().text.append (text, (size_t) length);
    }

    static void XMLCALL doctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<XmlTreeBuilder*> (self)->refuse (XmlRefusal::notAllowed);
    }

    static void XMLCALL processingInstruction (void* self, const XML_Char*, const XML_Char*)
    {
        static_cast<XmlTreeBuilder*> (self)->refuse (XmlRefusal::notAllowed);
    }

private:
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        /** Kept apart and put in place when the element closes: the framework's tree appends by
            walking every child before, which grows with the square of a long list. */
        std::vector<std::unique_ptr<juce::XmlElement>> children;
        std::string text;
    };

    void refuse (XmlRefusal why)
    {
        if (refused == XmlRefusal::none)
            refused = why;
        XML_StopParser (parser, XML_FALSE);
    }

    bool isNewNameWithinShape (const char* name)
    {
        names.emplace (name);
        return (int) names.size() <= shape.maxDistinctNames;
    }

    void open (const XML_Char* name, const XML_Char** attributes)
    {
        if (refused != XmlRefusal::none)
            return;
        if (++elements > shape.maxElements || (int) openElements.size() >= shape.maxDepth || ! isNewNameWithinShape (name))
            return refuse (XmlRefusal::tooComplex);

        flushText();
        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        int count = 0;
        for (auto** pair = attributes; *pair != nullptr; pair += 2)
        {
            if (++count > shape.maxAttributesPerElement || ! isNewNameWithinShape (pair[0]))
                return refuse (XmlRefusal::tooComplex);
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (pair[0])), juce::String::fromUTF8 (pair[1]));
        }
        openElements.push_back ({ std::move (element), {}, {} });
    }

    void close()
    {
        if (refused != XmlRefusal::none || openElements.empty())
            return;

        flushText();
        auto closing = std::move (openElements.back());
        openElements.pop_back();
        // Prepending costs nothing however many children there are; last first keeps their order.
        for (auto child = closing.children.rbegin(); child != closing.children.rend(); ++child)
            closing.element->prependChildElement (child->release());

        if (openElements.empty())
            root = std::move (closing.element);
        else
            openElements.back().children.push_back (std::move (closing.element));
    }

    /** Text gathered since the last tag becomes a text child, unless it is only white space. */
    void flushText()
    {
        if (openElements.empty())
            return;
        auto& text = openElements.back().text;
        const bool onlySpace = std::all_of (text.begin(), text.end(), [] (char c)
                                            { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
        if (! onlySpace)
            openElements.back().children.emplace_back (juce::XmlElement::createTextElement (juce::String::fromUTF8 (text.data(), (int) text.size())));
        text.clear();
    }

    XML_Parser parser;
    const XmlShape& shape;
    std::vector<OpenElement> openElements;
    std::unordered_set<std::string> names;
    int elements = 0;
    std::unique_ptr<juce::XmlElement> root;
    XmlRefusal refused = XmlRefusal::none;
};
} // namespace

std::unique_ptr<juce::XmlElement> readUntrustedXml (const char* data, size_t size, const XmlShape& shape,
                                                    XmlRefusal* refusal)
{
    const auto result = [refusal] (XmlRefusal why, std::unique_ptr<juce::XmlElement> tree)
    {
        if (refusal != nullptr)
            *refusal = why;
        return tree;
    };

    if (size > (size_t) std::numeric_limits<int>::max())
        return result (XmlRefusal::tooComplex, nullptr);

    // UTF-8 whatever the declaration says: every file we write is, and no other decoder is needed.
    // Expat checks every byte of it, in markup, text, comments and after the root alike, but
    // takes text for UTF-16 whatever it was told when it opens with a UTF-16 byte-order mark or
    // holds a NUL in its first two bytes (as any UTF-16 XML does, and no UTF-8 does).
    const auto* start = reinterpret_cast<const unsigned char*> (data);
    const bool utf16 = size >= 2 && ((start[0] == 0xfe && start[1] == 0xff) || (start[0] == 0xff && start[1] == 0xfe)
                                     || start[0] == 0 || start[1] == 0);
    if (utf16)
        return result (XmlRefusal::malformed, nullptr);
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)>
        parser (XML_ParserCreate ("UTF-8"), &XML_ParserFree);
    if (parser == nullptr)
        return result (XmlRefusal::tooComplex, nullptr);

    XmlTreeBuilder builder (parser.get(), shape);
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), XmlTreeBuilder::startElement, XmlTreeBuilder::endElement);
    XML_SetCharacterDataHandler (parser.get(), XmlTreeBuilder::characters);
    // Refused at the DOCTYPE's start, before its internal subset (where entities are declared) is read.
    XML_SetStartDoctypeDeclHandler (parser.get(), XmlTreeBuilder::doctype);
    XML_SetProcessingInstructionHandler (parser.get(), XmlTreeBuilder::processingInstruction);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    const auto status = XML_Parse (parser.get(), data, (int) size, XML_TRUE);
    if (builder.refusal() != XmlRefusal::none)
        return result (builder.refusal(), nullptr);
    auto root = builder.takeRoot();
    if (status != XML_STATUS_OK || root == nullptr)
        return result (XmlRefusal::malformed, nullptr);
    return result (XmlRefusal::none, std::move (root));
}

juce::String readFailureReason (int error)
{
    if (error == EIO)
        return "the disk reported an error";
    return juce::String (std::strerror (error)).toLowerCase();
}

void setReadCallForTesting (ReadCall call)
{
    readCall.store (call, std::memory_order_release);
}

RegularFileRead readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes, int* error)
{
    bytes.reset();
    const auto failed = [error]
    {
        if (error != nullptr)
            *error = errno;
        return RegularFileRead::failed;
    };
    // Opened without blocking: opening a FIFO for reading otherwise waits for a writer that may
    // never come. Everything after is judged on this one descriptor, so a path that is swapped for
    // something else meanwhile is never read.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        // Only nothing there is missing: a file we may not read is the user's, not ours to replace.
        const auto openError = errno;
        return openError == ENOENT || openError == ENOTDIR ? RegularFileRead::missing : RegularFileRead::unreadable;
    }
    const struct Closing
    {
        int fd;
        ~Closing() { ::close (fd); }
    } closing { fd };

    struct stat info {};
    if (::fstat (fd, &info) != 0)
        return failed();
    if (S_ISDIR (info.st_mode))
        return RegularFileRead::missing;
    // A FIFO, a socket or a device (/dev/zero, /dev/random) has no end to wait for.
    if (! S_ISREG (info.st_mode))
        return RegularFileRead::notRegular;
    if (info.st_size > maxBytes)
        return RegularFileRead::tooLarge;

    // One byte past the limit tells a file that grew since it was measured.
    const auto room = (size_t) info.st_size + 1;
    juce::MemoryBlock whole (room, false);
    size_t done = 0;
    while (done < room)
    {
        const auto got = callRead (fd, static_cast<char*> (whole.getData()) + done, room - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed();
        if (got == 0)
            break;
        done += (size_t) got;
    }
    if (done == room && (juce::int64) done > maxBytes)
        return RegularFileRead::tooLarge;
    whole.setSize (juce::jmin (done, (size_t) info.st_size), false);
    bytes.swapWith (whole);
    return RegularFileRead::read;
}

FileCheck readSettingsText (const juce::File& file, const InputLimits& limits, TextSyntax syntax,
                            juce::MemoryBlock& bytes)
{
    int error = 0;
    const auto read = readRegularFile (file, limits.maxBytes, bytes, &error);
    // An error part way may pass (a disk that answers again), so the file is left where it is. But
    // the program now holds its defaults for it, and a save of those would replace the user's own
    // bytes: until the next start none of ours may.
    if (read == RegularFileRead::failed)
    {
        const std::lock_guard<std::mutex> guard (setAsideLock());
        leaveAlone (file, "VESK couldn't read \"" + file.getFileName() + "\" (" + readFailureReason (error)
                              + "). It started without what the file holds and won't save over it until VESK starts again.");
        return FileCheck::failed;
    }
    // A folder in the file's place would take every save of ours with it silently, so it goes
    // aside like a damaged file.
    if (read == RegularFileRead::missing && ! file.isDirectory())
        return FileCheck::missing;

    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    bool usable = read == RegularFileRead::read;
    if (usable && syntax == TextSyntax::json)
        usable = isValidUtf8Text (text, size) && ! jsonNestsDeeperThan (text, size, limits.maxDepth)
              && ! jsonHasOverlongNumber (text, size);
    // Lines files are judged line by line, which would drop every line of a UTF-16 file (each
    // holds NUL bytes) and leave an empty list that the next save writes over the user's file.
    if (usable && syntax == TextSyntax::lines)
        usable = ! looksLikeUtf16 (text, size);

    if (usable)
        return FileCheck::usable;

    bytes.reset();
    setAsideDamagedFile (file);
    return FileCheck::setAside;
}

juce::String writableText (const juce::String& text, WrittenAs target)
{
    const auto kept = [target] (juce::uint32 c)
    {
        if (target == WrittenAs::text)
            return true;
        return c >= 0x20 ? c != 0xfffe && c != 0xffff : c == '\t' || c == '\n' || c == '\r';
    };

    // The bytes the string holds, not the characters the framework would decode from them: its
    // decoder ends the text at a stray continuation byte and runs past the end of a cut sequence.
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto size = std::strlen (text.toRawUTF8());
    size_t i = 0;
    for (Utf8Step step; i < size; i += step.length)
    {
        step = nextUtf8 (bytes + i, size - i);
        if (! step.wellFormed || ! kept (step.codePoint))
            break;
    }
    if (i == size)
        return text;

    static constexpr char replacement[] = "\xef\xbf\xbd";
    std::string written (reinterpret_cast<const char*> (bytes), i);
    written.reserve (size + size / 2);
    for (Utf8Step step; i < size; i += step.length)
    {
        step = nextUtf8 (bytes + i, size - i);
        if (! step.wellFormed)
            written += replacement;
        else if (kept (step.codePoint))
            written.append (reinterpret_cast<const char*> (bytes + i), step.length);
    }
    return juce::String::fromUTF8 (written.data(), (int) written.size());
}

void makeWritable (juce::XmlElement& element)
{
    if (element.isTextElement())
    {
        element.setText (writableText (element.getText(), WrittenAs::xml));
        return;
    }
    for (int i = 0; i < element.getNumAttributes(); ++i)
        element.setAttribute (element.getAttributeName (i), writableText (element.getAttributeValue (i), WrittenAs::xml));
    for (auto* child : element.getChildIterator())
        makeWritable (*child);
}

namespace
{
juce::var writableValue (const juce::var& value)
{
    if (value.isString())
        return writableText (value.toString(), WrittenAs::xml);
    if (const auto* items = value.getArray())
    {
        juce::Array<juce::var> written;
        for (const auto& item : *items)
            written.add (writableValue (item));
        return written;
    }
    return value;
}
} // namespace

void makeWritable (juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        if (value.isString() || value.isArray())
            tree.setProperty (name, writableValue (value), nullptr);
    }
    for (auto child : tree)
        makeWritable (child);
}

std::unique_ptr<juce::XmlElement> readSettingsXml (const juce::File& file, const InputLimits& limits)
{
    juce::MemoryBlock bytes;
    if (readSettingsText (file, limits, TextSyntax::xml, bytes) != FileCheck::usable)
        return nullptr;

    auto xml = readUntrustedXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), limits.xml);
    if (xml == nullptr)
        setAsideDamagedFile (file);
    return xml;
}

juce::File setAsideDamagedFile (const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (setAsideLock());

    // Readers on several threads may meet the same damaged file; the first one moves it.
    // A folder in a file's place is set aside as well; a link is moved, not what it points at.
    if (! file.exists() && ! file.isSymbolicLink())
        return {};

    const auto target = file.getParentDirectory().getNonexistentChildFile (file.getFileName() + setAsideSuffix,
                                                                           {}, false);
    if (::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        leaveAlone (file, "\"" + file.getFileName() + "\" could not be read or moved aside; VESK uses its defaults "
                          "and leaves the file as it is.");
        return {};
    }

    setAsideNames().addIfNotAlreadyThere (file.getFileName() + " (now " + target.getFileName() + ")");
    return target;
}

bool isLeftAlone (const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (setAsideLock());
    return leftAlone().count (file.getFullPathName().toStdString()) > 0;
}

void forgetLeftAlone (const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (setAsideLock());
    leftAlone().erase (file.getFullPathName().toStdString());
}

void noteSettingsFileCut (const juce::String& notice)
{
    const std::lock_guard<std::mutex> guard (setAsideLock());
    cutNotices().addIfNotAlreadyThere (notice);
}

juce::String takeSetAsideNotice()
{
    const std::lock_guard<std::mutex> guard (setAsideLock());
    auto& names = setAsideNames();
    juce::StringArray parts;
    if (! names.isEmpty())
    {
        const auto one = names.size() == 1;
        parts.add (juce::String (one ? "A damaged settings file was set aside: " : "Damaged settings files were set aside: ")
                   + names.joinIntoString (", ")
                   + (one ? ". VESK uses its defaults in its place." : ". VESK uses its defaults in their place."));
    }
    parts.addArray (cutNotices());
    names.clear();
    cutNotices().clear();
    return parts.joinIntoString (" ");
}
} // namespace zvl
