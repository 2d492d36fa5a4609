#include "SaveRecord.h"

#include "BoundedInput.h"
#include "SafeSave.h"
#include "SettingsFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace zvl
{
namespace
{
constexpr const char* recordName = "saves-under-way";
constexpr const char* rewrittenSuffix = ".new";
constexpr mode_t recordMode = 0600;
/** Another VESK holds the record only for a few small writes. One that holds it longer is stuck,
    and the message thread may not wait on it past a fraction of its 50 ms freeze bound: the save
    goes on unrecorded, the sweep waits for another time. */
constexpr int recordLockWaitMs = 20;
constexpr int recordLockRetryMs = 1;

struct Entry
{
    juce::String path;
    RecordedFile identity;

    bool operator== (const Entry& other) const { return path == other.path && identity == other.identity; }
};

constexpr juce::int64 nsPerSecond = 1000000000;

/** What the system says of a file: `flags` as statx takes them (AT_EMPTY_PATH for `fd` itself). */
struct FileFacts
{
    RecordedFile identity;
    mode_t mode = 0;
    uid_t owner = 0;
};

std::optional<FileFacts> factsOf (int fd, const char* path, int flags)
{
    struct statx facts {};
    if (::statx (fd, path, flags, STATX_TYPE | STATX_UID | STATX_INO | STATX_BTIME, &facts) != 0)
        return std::nullopt;
    const auto born = (facts.stx_mask & STATX_BTIME) != 0
                        ? (juce::int64) facts.stx_btime.tv_sec * nsPerSecond + facts.stx_btime.tv_nsec
                        : 0;
    return FileFacts { { ::makedev (facts.stx_dev_major, facts.stx_dev_minor), (ino_t) facts.stx_ino, born },
                       (mode_t) facts.stx_mode, (uid_t) facts.stx_uid };
}

/** A path may hold any byte but NUL, line ends and the escape character included. */
juce::String escaped (const juce::String& path)
{
    return path.replace ("%", "%25").replace ("\n", "%0A").replace ("\r", "%0D");
}

juce::String unescaped (const juce::String& text)
{
    return text.replace ("%0A", "\n").replace ("%0D", "\r").replace ("%25", "%");
}

juce::String lineOf (const Entry& entry)
{
    return juce::String ((juce::uint64) entry.identity.device) + " " + juce::String ((juce::uint64) entry.identity.inode) + " "
         + juce::String (entry.identity.bornNs) + " " + escaped (entry.path) + "\n";
}

/** One line as lineOf writes it; anything else (a line cut by a full disk, a stranger's edit) is
    nothing the clean-up may act on. */
std::optional<Entry> entryOf (const juce::String& line)
{
    constexpr int numbers = 3;
    juce::StringArray fields;
    int start = 0;
    for (int i = 0; i < numbers; ++i)
    {
        const auto space = line.indexOfChar (start, ' ');
        if (space <= start)
            return std::nullopt;
        const auto field = line.substring (start, space);
        if (! field.containsOnly ("0123456789"))
            return std::nullopt;
        fields.add (field);
        start = space + 1;
    }
    const auto path = unescaped (line.substring (start));
    if (! juce::File::isAbsolutePath (path))
        return std::nullopt;
    return Entry { path, { (dev_t) fields[0].getLargeIntValue(), (ino_t) fields[1].getLargeIntValue(), fields[2].getLargeIntValue() } };
}

/** The record held by this process alone while it lives. The lock is on the settings folder, not
    on the record, so that the record can be removed when empty and replaced whole. */
class HeldRecord
{
public:
    explicit HeldRecord (bool makeFolder)
    {
        const auto folder = settingsFolder();
        if (makeFolder && ! folder.isDirectory())
            folder.createDirectory();
        folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0)
            return;
        const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) recordLockWaitMs;
        while (::flock (folderFd, LOCK_EX | LOCK_NB) != 0)
        {
            if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() >= giveUpAt)
            {
                ::close (folderFd);
                folderFd = -1;
                return;
            }
            juce::Thread::sleep (recordLockRetryMs);
        }
    }

    ~HeldRecord()
    {
        if (folderFd >= 0)
            ::close (folderFd);
    }

    bool held() const { return folderFd >= 0; }

    /** The entries, or nothing when the record cannot be read whole: then nothing may be removed
        on its word, and it is not rewritten either. */
    std::optional<std::vector<Entry>> read() const
    {
        juce::MemoryBlock bytes;
        const auto outcome = readRegularFile (saveRecordFile(), maxSaveRecordBytes, bytes);
        if (outcome == RegularFileRead::missing && ! saveRecordFile().isDirectory())
            return std::vector<Entry>();
        if (outcome != RegularFileRead::read || ! isValidUtf8Text (static_cast<const char*> (bytes.getData()), bytes.getSize()))
            return std::nullopt;

        std::vector<Entry> entries;
        for (const auto& line : juce::StringArray::fromLines (bytes.toString()))
            if (const auto entry = entryOf (line))
                entries.push_back (*entry);
        return entries;
    }

    bool append (const Entry& entry) const
    {
        // Without blocking: opening a FIFO put in the record's place would wait for a reader.
        const int fd = ::open (saveRecordFile().getFullPathName().toRawUTF8(),
                               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, recordMode);
        if (fd < 0)
            return false;
        const auto line = lineOf (entry);
        struct stat info {};
        // A record past its limit is read as no record; growing it further would only hide more.
        const bool written = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode)
                          && info.st_size + (juce::int64) line.getNumBytesAsUTF8() <= maxSaveRecordBytes
                          && writeAllUnhooked (fd, line.toRawUTF8(), line.getNumBytesAsUTF8())
                          && ::fsync (fd) == 0;
        return ::close (fd) == 0 && written;
    }

    /** Replaces the record whole: a kill part way leaves the old one, never half of the new. */
    void rewrite (const std::vector<Entry>& entries) const
    {
        const auto record = saveRecordFile().getFullPathName();
        if (entries.empty())
        {
            ::unlink (record.toRawUTF8());
            return;
        }
        juce::String text;
        for (const auto& entry : entries)
            text << lineOf (entry);

        const auto rewritten = record + rewrittenSuffix;
        const int fd = ::open (rewritten.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, recordMode);
        if (fd < 0)
            return;
        const bool written = writeAllUnhooked (fd, text.toRawUTF8(), text.getNumBytesAsUTF8()) && ::fsync (fd) == 0;
        if (::close (fd) == 0 && written && ::rename (rewritten.toRawUTF8(), record.toRawUTF8()) == 0)
            ::fsync (folderFd);
        else
            ::unlink (rewritten.toRawUTF8());
    }

private:
    int folderFd = -1;

    JUCE_DECLARE_NON_COPYABLE (HeldRecord)
};

enum class LeftOver
{
    removed,
    gone,       ///< renamed into place or removed since: the entry is done with
    notOurs,    ///< something else has the name now, and stays
    busy,       ///< a save under way holds it locked
    unreachable ///< its folder is not there now (a drive taken out) or cannot be looked into
};

LeftOver removeIfLeftOver (const Entry& entry)
{
    const auto path = entry.path.toRawUTF8();
    const int fd = ::open (path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ELOOP)
            return LeftOver::notOurs;
        const bool folderThere = errno == ENOENT && juce::File (entry.path).getParentDirectory().isDirectory();
        return folderThere ? LeftOver::gone : LeftOver::unreachable;
    }
    const struct Closing
    {
        int fd;
        ~Closing() { ::close (fd); }
    } closing { fd };

    const auto isTheRecordedFile = [&entry] (const std::optional<FileFacts>& facts)
    {
        return facts && S_ISREG (facts->mode) && facts->owner == ::geteuid() && facts->identity == entry.identity;
    };
    const auto opened = factsOf (fd, "", AT_EMPTY_PATH);
    if (! opened)
        return LeftOver::unreachable;
    if (! isTheRecordedFile (opened))
        return LeftOver::notOurs;
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        return LeftOver::busy;
    // The name still leads to the file that was checked, not to one put there since.
    if (! isTheRecordedFile (factsOf (AT_FDCWD, path, AT_SYMLINK_NOFOLLOW)))
        return LeftOver::notOurs;
    return ::unlink (path) == 0 ? LeftOver::removed : LeftOver::unreachable;
}

int removeRecordedLeftOvers (const juce::File* folder)
{
    // Nothing recorded is the usual case, and is told without taking turns with anyone.
    if (! saveRecordFile().exists())
        return 0;
    const HeldRecord record (false);
    if (! record.held())
        return 0;
    const auto entries = record.read();
    if (! entries || entries->empty())
        return 0;

    int removed = 0;
    std::vector<Entry> kept;
    for (const auto& entry : *entries)
    {
        if (folder != nullptr && juce::File (entry.path).getParentDirectory() != *folder)
        {
            kept.push_back (entry);
            continue;
        }
        switch (removeIfLeftOver (entry))
        {
            case LeftOver::removed:     ++removed; break;
            case LeftOver::gone:
            case LeftOver::notOurs:     break;
            case LeftOver::busy:
            case LeftOver::unreachable: kept.push_back (entry); break;
        }
    }
    if (kept.size() != entries->size())
        record.rewrite (kept);
    return removed;
}
} // namespace

std::optional<RecordedFile> identityOfOpenFile (int fd)
{
    if (const auto facts = factsOf (fd, "", AT_EMPTY_PATH))
        return facts->identity;
    return std::nullopt;
}

juce::File saveRecordFile()
{
    return settingsFolder().getChildFile (recordName);
}

bool recordTemporary (const juce::File& temporary, const RecordedFile& identity)
{
    const HeldRecord record (true);
    return record.held() && record.append ({ temporary.getFullPathName(), identity });
}

void forgetTemporary (const juce::File& temporary, const RecordedFile& identity)
{
    const HeldRecord record (false);
    if (! record.held())
        return;
    auto entries = record.read();
    if (! entries)
        return;
    const Entry done { temporary.getFullPathName(), identity };
    const auto before = entries->size();
    entries->erase (std::remove (entries->begin(), entries->end(), done), entries->end());
    if (entries->size() != before)
        record.rewrite (*entries);
}

int removeLeftOverSaves()
{
    return removeRecordedLeftOvers (nullptr);
}

int removeLeftOverSavesIn (const juce::File& folder)
{
    return removeRecordedLeftOvers (&folder);
}
} // namespace zvl
