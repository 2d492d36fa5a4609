#include "SafeSave.h"

#include "BoundedInput.h"
#include "SaveRecord.h"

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
/** 64 random bits in hex: a name no other save in the folder has. */
constexpr int temporaryDigits = 16;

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

/** Links followed before a path counts as a loop, as the system itself counts them. */
constexpr int maxLinksFollowed = 40;

/** Where a save of `file` lands: the file at the end of its chain of links, or `file` itself. A
    link that leads nowhere, or round in a loop, gives no file and says why. */
juce::File whereSaved (const juce::File& file, juce::String& refusal)
{
    auto followed = file;
    for (int links = 0; followed.isSymbolicLink(); ++links)
    {
        if (links == maxLinksFollowed)
        {
            refusal = "it is a link that leads round in a loop";
            return {};
        }
        followed = followed.getLinkedTarget();
    }
    if (followed != file && ! followed.exists())
    {
        refusal = "it is a link to \"" + followed.getFullPathName() + "\", which is not there";
        return {};
    }
    return followed;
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

namespace
{
template <typename Write>
bool writeAllWith (Write write, int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = write (fd, bytes, size);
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
} // namespace

bool writeAllToDescriptor (int fd, const void* data, size_t size)
{
    return writeAllWith (callWrite, fd, data, size);
}

bool writeAllUnhooked (int fd, const void* data, size_t size)
{
    return writeAllWith (::write, fd, data, size);
}

void setSaveCallsForTesting (const SaveCalls& calls)
{
    writeCall.store (calls.write, std::memory_order_release);
    fsyncCall.store (calls.fsync, std::memory_order_release);
    closeCall.store (calls.close, std::memory_order_release);
    renameCall.store (calls.rename, std::memory_order_release);
}

SafeSave::SafeSave (const juce::File& file, SaveAccess access)
{
    juce::String refusal;
    target = whereSaved (file, refusal);
    if (refusal.isNotEmpty())
    {
        result = juce::Result::fail (refusal);
        return;
    }
    // The program holds only its defaults for a file it could not read: saving them would replace
    // the user's own.
    if (isLeftAlone (file) || isLeftAlone (target))
    {
        result = juce::Result::fail ("the file there could not be read when VESK started, so VESK leaves it as it is");
        return;
    }
    if (target.isDirectory())
    {
        fail (EISDIR);
        return;
    }

    // Before this save's temporary, so that on a full disk their room goes to it.
    removeLeftOverSavesIn (target.getParentDirectory());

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

    // Held until the rename is done, so that the clean-up of another instance leaves it alone; taken
    // before the temporary goes on the record, so that no clean-up ever finds it recorded and free.
    ::flock (fd, LOCK_EX | LOCK_NB);
    if (const auto made = identityOfOpenFile (fd))
    {
        temporaryIdentity = *made;
        recorded = recordTemporary (temporary, temporaryIdentity);
    }

    // A file the user gave other permissions keeps them.
    struct stat old {};
    if (access == SaveAccess::usual && ::stat (target.getFullPathName().toRawUTF8(), &old) == 0 && S_ISREG (old.st_mode))
        ::fchmod (fd, old.st_mode & permissionBits);
}

SafeSave::~SafeSave()
{
    // Removed while still locked, then taken off the record.
    if (temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
    if (fd >= 0)
        callClose (fd);
    if (heldLock >= 0)
        callClose (heldLock);
    if (temporary != juce::File() && recorded)
        forgetTemporary (temporary, temporaryIdentity);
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

    if (result.wasOk() && (heldLock = ::fcntl (fd, F_DUPFD_CLOEXEC, 0)) < 0)
        fail (errno);

    // Some file systems report a failed write only when the file is closed.
    if (fd >= 0 && callClose (fd) != 0)
        fail (errno);
    fd = -1;

    if (result.wasOk() && callRename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        fail (errno);
    if (result.failed())
        return result;

    // The new name reaches the disk with the folder. The content is complete and in place by now,
    // so a folder that cannot be flushed (some file systems refuse) does not make this a failure.
    const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        callFsync (folder);
        callClose (folder);
    }
    callClose (heldLock);
    heldLock = -1;
    if (recorded)
        forgetTemporary (temporary, temporaryIdentity);
    temporary = juce::File();
    return result;
}

juce::Result saveFileContent (const juce::File& target, const void* data, size_t size, SaveAccess access)
{
    SafeSave save (target, access);
    save.write (data, size);
    return save.finish();
}

} // namespace zvl
