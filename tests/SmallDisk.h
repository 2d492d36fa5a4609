#pragma once

// A real small disk for tests of saving onto a full one: a tmpfs of a few hundred kilobytes,
// mounted in a mount namespace private to the test process (and so to the programs it starts),
// which goes when the process ends. Mounting needs the right to; where a machine does not give
// it, the tests that can play the disk through the save's write call do that instead.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vesk::test
{
/** Mounts a tmpfs of `bytes` on `folder` (created when missing). False when this process may not. */
inline bool mountSmallDisk (const juce::File& folder, juce::int64 bytes)
{
    static const bool privateNamespace = ::unshare (CLONE_NEWNS) == 0
                                      && ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (! privateNamespace || ! folder.createDirectory())
        return false;
    const auto options = "size=" + juce::String (bytes) + ",mode=0755";
    return ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.toRawUTF8())
        == 0;
}

/** Bytes free on the disk that holds `folder`. */
inline juce::int64 bytesFree (const juce::File& folder)
{
    struct statvfs info {};
    if (::statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
}

/** Fills the disk of the file `filler` with it until at most `free` bytes are left; true when the
    disk then says so. */
inline bool fillDisk (const juce::File& filler, juce::int64 free)
{
    const auto folder = filler.getParentDirectory();
    const auto toWrite = bytesFree (folder) - free;
    if (toWrite <= 0)
        return bytesFree (folder) <= free;

    const int fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    static const char block[4096] {};
    juce::int64 written = 0;
    while (written < toWrite)
    {
        const auto n = ::write (fd, block, (size_t) std::min<juce::int64> ((juce::int64) sizeof (block), toWrite - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::close (fd);
    return bytesFree (folder) <= free;
}
} // namespace vesk::test
