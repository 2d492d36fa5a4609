#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <sys/types.h>

namespace zvl
{
/** Checks made on text from outside (our own files on disk, the service's replies) before it
    reaches a parser, and the one reader for XML from outside. The framework's JSON parser recurses
    once per nesting level and trusts what it reads, so deep nesting exhausts the stack and a huge
    file stalls the caller. */

/** Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
    U+10FFFF) and hold no NUL byte, which would silently cut the text short. */
bool isValidUtf8Text (const char* data, size_t size);

/** Whether JSON text opens more than `maxDepth` arrays or objects inside each other. Reads the
    bytes only up to `size`; brackets inside strings do not count. */
bool jsonNestsDeeperThan (const char* data, size_t size, int maxDepth);

/** Digits that a JSON integer may have: the framework's parser gathers them in a 64-bit integer,
    which overflows past 18. */
inline constexpr size_t maxJsonNumberDigits = 18;
/** Digits that a JSON exponent may have: the framework gathers them in a 32-bit integer, which
    overflows past 9; no double needs more than 3. */
inline constexpr size_t maxJsonExponentDigits = 9;

/** Whether JSON text holds a number with more than maxJsonNumberDigits digits before its decimal
    point or more than maxJsonExponentDigits in its exponent, or a minus sign not followed by a digit (the framework's parser takes
    whatever follows it as a first digit): numbers it cannot read without overflowing. */
bool jsonHasOverlongNumber (const char* data, size_t size);

/** What an XML document may hold. The tree it becomes costs memory per element and attribute,
    every tag and attribute name is kept for the life of the program in the framework's sorted
    name pool (each new one shifting those after it), and an element's attributes are looked
    through for each one added: elements, names and attributes cost time and memory beyond their
    bytes. */
struct XmlShape
{
    int maxDepth = 0;
    int maxAttributesPerElement = 0;
    int maxElements = 0;
    /** Distinct tag and attribute names over the whole document. */
    int maxDistinctNames = 0;
};

/** Why readUntrustedXml gave no tree. */
enum class XmlRefusal
{
    none,
    malformed,   ///< not well-formed XML (cut short, undefined or malformed references, bad bytes)
    notAllowed,  ///< holds what none of our files holds: a DOCTYPE, entity declarations, processing instructions
    tooComplex   ///< deeper, or with more elements, attributes or names, than `shape` allows
};

/** Parses XML from outside (a file on disk, a reply) with expat, a parser made for untrusted
    input, and builds the framework's tree from its events, so the framework's own lenient parser
    never reads such bytes. The text must be well-formed UTF-8 (every file we write is) whatever its
    declaration says: UTF-16, with a byte-order mark or without, is refused as malformed. A
    DOCTYPE (and with it every entity declaration) or a processing instruction other than the XML
    declaration is refused before anything is built from it, as is anything over `shape`, counted
    as it is read. Text made only of white space between elements is dropped, as the framework's
    parser does. Returns nullptr on refusal, with the reason in `refusal` when given. */
std::unique_ptr<juce::XmlElement> readUntrustedXml (const char* data, size_t size, const XmlShape& shape,
                                                    XmlRefusal* refusal = nullptr);

/** What a written text must be able to hold. */
enum class WrittenAs
{
    text, ///< a file of our own text format or JSON: any well-formed UTF-8
    xml   ///< XML, and what is kept as XML would keep it (the saved state)
};

/** The text as our files can hold it and our readers read it back. The framework's strings keep
    the bytes they were made from as they are, so text from outside (a pasted lyric from the X11
    clipboard, a plug-in's name, a service reply) may hold bytes that are no UTF-8; the framework
    then writes them as invalid UTF-8, or as references to surrogates and to code points past
    U+10FFFF, which our readers rightly refuse, and the whole file with them. Each ill-formed part
    (a stray continuation byte, an overlong form, an encoded surrogate, a code point past
    U+10FFFF, a sequence cut short, a byte no UTF-8 has) becomes one U+FFFD, as the Unicode
    standard recommends. For XML, the characters XML cannot hold are dropped as well: controls
    other than tab, line feed and carriage return, U+FFFE and U+FFFF. Every writer of ours passes
    the strings it writes through this; a text that needs no change is given back as it is. */
juce::String writableText (const juce::String& text, WrittenAs target);

/** writableText for XML applied to every attribute value and text of `element` and its children. */
void makeWritable (juce::XmlElement& element);

/** writableText for XML applied to every string property of `tree` (inside arrays too) and its
    children. */
void makeWritable (juce::ValueTree& tree);

/** How much a file may hold before it is parsed. */
struct InputLimits
{
    juce::int64 maxBytes = 0;
    /** Nesting the JSON parser may meet; 0 when the format does not nest. */
    int maxDepth = 0;
    /** For XML files: nesting, attributes, elements and names. */
    XmlShape xml {};
};

/** What readRegularFile found. */
enum class RegularFileRead
{
    read,        ///< the whole file is in `bytes`
    missing,     ///< no such file, or a folder in its place
    unreadable,  ///< there, but it could not be opened (permissions, a socket)
    notRegular,  ///< a FIFO, a socket or a device, or a link to one: refused without reading a byte
    tooLarge,    ///< more than `maxBytes`: nothing of it is read
    failed       ///< an error part way through
};

/** Reads a whole regular file of at most `maxBytes`. The file is opened without blocking and
    judged on that one descriptor, so a FIFO (which would wait for a writer) or a device such as
    /dev/zero (which never ends) in its place is refused at once, and so is a path that becomes one
    between a check and the read. `bytes` is empty unless the outcome is `read`; for `failed`,
    `error` (when given) receives the system's error number. */
RegularFileRead readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes,
                                 int* error = nullptr);

/** A read error as the user reads it: "the disk reported an error"... */
juce::String readFailureReason (int error);

/** The read call every reader of files from outside goes through. Tests replace it to play a
    disk that fails part way; nullptr restores the system's own. */
using ReadCall = ssize_t (*) (int fd, void* data, size_t size);
void setReadCallForTesting (ReadCall call);

enum class FileCheck
{
    missing,    ///< no such file: use the defaults
    usable,     ///< within its limits, valid UTF-8: `text` holds it
    setAside,   ///< over its limits, unreadable as text, not ours to read (permissions), a folder or
                ///< no regular file in its place: moved away (or, where it cannot be moved, left
                ///< alone for good), use the defaults
    failed      ///< reading it failed part way (a disk error): it stays where it is, left alone
                ///< for the rest of this run (see isLeftAlone), use the defaults
};

enum class TextSyntax
{
    lines,
    json,
    xml
};

/** Reads a settings file whole when it fits its limits, and for JSON is valid UTF-8 (lines files
    are checked line by line by their reader instead, once the file is known not to be UTF-16; XML
    files by readSettingsXml's reader). A file that does not fit, one the program may not read and
    a folder in the file's place are renamed beside themselves (never deleted), so the program
    starts with its defaults while the user keeps the file; the rename is remembered for
    `takeSetAsideNotice`. Where the rename fails, the file is left where it is and marked so that
    no writer of ours replaces it (see isLeftAlone). A file whose read fails part way is not
    missing: what it holds is unknown, so it is left where it is and marked the same way, and the
    notice says why. */
FileCheck readSettingsText (const juce::File& file, const InputLimits& limits, TextSyntax syntax,
                            juce::MemoryBlock& bytes);

/** Reads an XML settings file whole through readUntrustedXml: nullptr when it is missing, when
    its read failed (left where it is and alone, as readSettingsText says), and when it is over its
    limits or refused by the reader (set aside like any damaged settings file). */
std::unique_ptr<juce::XmlElement> readSettingsXml (const juce::File& file, const InputLimits& limits);

/** Renames a file that could not be used to "<name>.damaged" (a free variant of it) in the same
    folder and remembers it for the notice. Returns the new file, or an invalid one when the
    rename failed. Safe from any thread. */
juce::File setAsideDamagedFile (const juce::File& file);

/** Whether a settings file could not be read (a read that failed part way, or a refused file that
    could not be set aside): no writer of ours replaces it in this run, since what the program holds
    for it is its defaults and the user's own bytes would otherwise be lost. SafeSave refuses such a
    target. Safe from any thread. */
bool isLeftAlone (const juce::File& file);

/** Lifts isLeftAlone for a file that has since been read whole (or found missing) by a reader that
    takes what it holds afresh: the session, read again for every request. Safe from any thread. */
void forgetLeftAlone (const juce::File& file);

/** Remembers a notice about a settings file that was read only in part, for takeSetAsideNotice.
    Safe from any thread. */
void noteSettingsFileCut (const juce::String& notice);

/** The one-time notice naming the files set aside since the last call, followed by those given to
    noteSettingsFileCut; empty when there were none. Safe from any thread; the editor shows what
    it takes. */
juce::String takeSetAsideNotice();
} // namespace zvl
