#include "SafeSave.h"

#include "BoundedInput.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvl
{
namespace
{
constexpr mode_t usualFileMode = 0666; // narrowed by the umask, as any new file
constexpr mode_t ownerOnlyFileMode = 0600;
constexpr mode_t permissionBits = 07777;
/** Random names collide only by a fault elsewhere; a few tries tell that apart from luck. */
constexpr int maxNameTries = 64;
constexpr const char* temporaryMark = "_temp";
/** Our temporaries carry 64 random bits; the framework's carry 32, at most 8 hex digits. Ours
    written before their digits were padded may have dropped a few leading zeros. */
constexpr int temporaryDigits = 16;
constexpr int frameworkTemporaryDigits = 8;

std::atomic<decltype (SaveCalls::write)> writeCall { nullptr };
std::atomic<decltype (SaveCalls::fsync)> fsyncCall { nullptr };
std::atomic<decltype (SaveCalls::close)> closeCall { nullptr };
std::atomic<decltype (SaveCalls::rename)> renameCall { nullptr };

/** The hooked call when a test set one, else the system's own. */
template <typename Call, typename System, typename... Args>
auto call (const std::atomic<Call>& hooked, System system, Args... args)
{
    if (auto hook = hooked.load (std::memory_order_acquire))
        return hook (args...);
    return system (args...);
}

ssize_t callWrite (int fd, const void* data, size_t size) { return call (writeCall, ::write, fd, data, size); }
int callFsync (int fd) { return call (fsyncCall, ::fsync, fd); }
int callClose (int fd) { return call (closeCall, ::close, fd); }
int callRename (const char* from, const char* to) { return call (renameCall, ::rename, from, to); }

/** The hidden temporary's name: the framework's temporary files of earlier versions were named
    the same way, so one clean-up finds both. */
juce::String temporaryPrefix (const juce::File& target)
{
    return "." + target.getFileNameWithoutExtension() + temporaryMark;
}

juce::File freshTemporaryName (const juce::File& target, juce::Random& random)
{
    return target.getSiblingFile (temporaryPrefix (target)
                                  + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', temporaryDigits)
                                  + target.getFileExtension());
}

/** Whether `name` is one of our temporaries for a file with `extension`: ".<name>_temp", then
    more hex digits than the framework's temporaries have, then the extension. */
bool isOurTemporary (const juce::String& name, const juce::String& extension)
{
    if (! name.startsWithChar ('.') || ! name.endsWithIgnoreCase (extension))
        return false;
    const auto middle = name.substring (1, name.length() - extension.length());
    const auto mark = middle.lastIndexOf (temporaryMark);
    if (mark < 0)
        return false;
    const auto digits = middle.substring (mark + (int) std::strlen (temporaryMark));
    return digits.length() > frameworkTemporaryDigits && digits.length() <= temporaryDigits
        && digits.containsOnly ("0123456789abcdef");
}
} // namespace

juce::String saveFailureReason (int error)
{
    switch (error)
    {
        case ENOSPC:
        case EDQUOT: return "the disk is full";
        case EFBIG: return "the file is larger than the disk or your limits allow";
        case EIO: return "the disk reported an error";
        case EROFS: return "the disk is read-only";
        case EACCES:
        case EPERM: return "you don't have permission to write there";
        case ENOENT:
        case ENOTDIR: return "the folder doesn't exist";
        case EISDIR: return "a folder has that name";
        default: return juce::String (std::strerror (error)).toLowerCase();
    }
}

bool writeAllToDescriptor (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = callWrite (fd, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A regular file that takes nothing has no room left; waiting would not give it any.
        if (written == 0)
        {
            errno = ENOSPC;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t> (written);
    }
    return true;
}

void setSaveCallsForTesting (const SaveCalls& calls)
{
    writeCall.store (calls.write, std::memory_order_release);
    fsyncCall.store (calls.fsync, std::memory_order_release);
    closeCall.store (calls.close, std::memory_order_release);
    renameCall.store (calls.rename, std::memory_order_release);
}

SafeSave::SafeSave (const juce::File& file, SaveAccess access) : target (file)
{
    // The program holds only its defaults for a file it could not read: saving them would replace
    // the user's own.
    if (isLeftAlone (target))
    {
        result = juce::Result::fail ("the file there could not be read when VESK started, so VESK leaves it as it is");
        return;
    }
    if (target.isDirectory())
    {
        fail (EISDIR);
        return;
    }

    juce::Random random;
    const mode_t mode = access == SaveAccess::ownerOnly ? ownerOnlyFileMode : usualFileMode;
    for (int tries = 0; fd < 0 && tries < maxNameTries; ++tries)
    {
        temporary = freshTemporaryName (target, random);
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        const int error = errno;
        temporary = juce::File();
        fail (error);
        return;
    }

    // Held until the rename, so that a start-up clean-up in another instance leaves it alone.
    ::flock (fd, LOCK_EX | LOCK_NB);

    // A file the user gave other permissions keeps them.
    struct stat old {};
    if (access == SaveAccess::usual && ::stat (target.getFullPathName().toRawUTF8(), &old) == 0 && S_ISREG (old.st_mode))
        ::fchmod (fd, old.st_mode & permissionBits);
}

SafeSave::~SafeSave()
{
    if (fd >= 0)
        callClose (fd);
    if (temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
}

void SafeSave::fail (int error)
{
    if (result.wasOk())
        result = juce::Result::fail (saveFailureReason (error));
}

bool SafeSave::write (const void* data, size_t size)
{
    if (result.failed())
        return false;
    if (! writeAllToDescriptor (fd, data, size))
        fail (errno);
    return result.wasOk();
}

juce::Result SafeSave::finish()
{
    if (result.wasOk() && callFsync (fd) != 0)
        fail (errno);

    // Some file systems report a failed write only when the file is closed.
    if (fd >= 0 && callClose (fd) != 0)
        fail (errno);
    fd = -1;

    if (result.wasOk() && callRename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        fail (errno);
    if (result.failed())
        return result;
    temporary = juce::File();

    // The new name reaches the disk with the folder. The content is complete and in place by now,
    // so a folder that cannot be flushed (some file systems refuse) does not make this a failure.
    const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        callFsync (folder);
        callClose (folder);
    }
    return result;
}

juce::Result saveFileContent (const juce::File& target, const void* data, size_t size, SaveAccess access)
{
    SafeSave save (target, access);
    save.write (data, size);
    return save.finish();
}

int removeLeftOverSaves (const juce::File& target)
{
    const auto prefix = temporaryPrefix (target);
    const auto extension = target.getFileExtension();
    return removeLeftOverFiles (target.getParentDirectory(), [&] (const juce::String& name)
    {
        return name.startsWith (prefix) && name.endsWith (extension) && name.length() > prefix.length() + extension.length();
    });
}

int removeLeftOverSavesIn (const juce::File& folder, const juce::StringArray& extensions)
{
    return removeLeftOverFiles (folder, [&extensions] (const juce::String& name)
    {
        for (const auto& extension : extensions)
            if (isOurTemporary (name, extension))
                return true;
        return false;
    });
}

int removeLeftOverFiles (const juce::File& folder, const std::function<bool (const juce::String& name)>& isLeftOver)
{
    if (! folder.isDirectory())
        return 0;

    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (! isLeftOver (file.getFileName()))
            continue;

        const auto path = file.getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        const bool ours = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid()
                       && ::flock (fd, LOCK_EX | LOCK_NB) == 0;
        if (ours && ::unlink (path.toRawUTF8()) == 0)
            ++removed;
        ::close (fd);
    }
    return removed;
}
} // namespace zvl
