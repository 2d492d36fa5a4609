#include "PluginFolderWalk.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace zvl
{
namespace
{
/** Folders whose whole tree is the system's, not a place for plug-ins. Their subfolders (such as
    /usr/lib/vst3) may still be scanned. */
constexpr const char* systemFolders[] = { "/",        "/bin",      "/boot",     "/dev",         "/etc",
                                          "/home",    "/lib",      "/lib32",    "/lib64",       "/libx32",
                                          "/proc",    "/root",     "/run",      "/sbin",        "/srv",
                                          "/sys",     "/tmp",      "/usr",      "/var",         "/usr/bin",
                                          "/usr/sbin", "/usr/lib", "/usr/share", "/usr/include", "/usr/libexec",
                                          "/usr/local" };

/** The folder's real path with every link resolved, or empty when it cannot be resolved. */
std::string realPathOf (const juce::File& folder)
{
    char resolved[PATH_MAX];
    if (::realpath (folder.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return {};
    return resolved;
}

bool isVst3 (const juce::File& f)
{
    return f.hasFileExtension (".vst3");
}
} // namespace

juce::String scanFolderRefusal (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    // The remembered folders are kept one to a line, and read back trimmed.
    if (path.containsAnyOf ("\t\r\n"))
        return "VESK cannot remember a folder whose name holds a tab or a line break. Rename the folder, then scan it again.";

    const auto real = realPathOf (folder);
    const auto shown = real.empty() ? path : juce::String::fromUTF8 (real.c_str());
    for (auto* system : systemFolders)
        if (shown == system || path == system)
            return "VESK does not scan " + (shown == "/" ? juce::String ("the whole disk") : shown)
                 + ". Choose the folder that holds your plug-ins, such as ~/.vst3 or ~/.lv2.";
    return {};
}

juce::StringArray findVst3Plugins (const juce::FileSearchPath& roots, const std::function<bool()>& shouldStop,
                                   int maxFolders)
{
    juce::StringArray found;
    std::set<std::string> entered;
    std::vector<juce::File> pending;
    int walked = 0;

    for (int i = roots.getNumPaths(); --i >= 0;)
        if (roots[i].isDirectory() && scanFolderRefusal (roots[i]).isEmpty())
            pending.push_back (roots[i]);
    // Walked as a stack, so the first root comes first.
    while (! pending.empty())
    {
        if ((shouldStop != nullptr && shouldStop()) || walked >= maxFolders)
            break;

        const auto folder = pending.back();
        pending.pop_back();

        const auto real = realPathOf (folder);
        if (real.empty() || ! entered.insert (real).second)
            continue;
        ++walked;

        juce::Array<juce::File> subfolders;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto f = entry.getFile();
            if (isVst3 (f) && f.exists())
                found.add (f.getFullPathName());
            else if (f.isDirectory())
                subfolders.add (f);
        }
        for (int i = subfolders.size(); --i >= 0;)
            pending.push_back (subfolders.getReference (i));
    }
    return found;
}
} // namespace zvl
