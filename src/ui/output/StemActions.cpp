#include "StemActions.h"

#include <app/PluginProcessor.h>
#include <cloud/AudioDownload.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvl
{
namespace
{
    constexpr int maxStemChannels = 2;

    /** Reads a whole regular file. The check and the read are made on one open descriptor, opened
        without blocking, so a path that turns into a FIFO meanwhile cannot hang the reader. */
    bool readRegularFile (const juce::File& file, juce::MemoryBlock& bytes)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;

        bool ok = false;
        struct stat info {};
        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size > 0 && info.st_size <= audioLimits::maxBytes)
        {
            bytes.setSize ((size_t) info.st_size, false);
            size_t done = 0;
            while (done < bytes.getSize())
            {
                const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                done += (size_t) got;
            }
            ok = done == bytes.getSize();
        }
        ::close (fd);
        return ok;
    }
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
        && S_ISREG (info.st_mode);
}

bool readReplacementAudio (const juce::File& file, double targetRate, juce::AudioBuffer<float>& out)
{
    juce::MemoryBlock bytes;
    if (file.getFullPathName().isEmpty() || ! readRegularFile (file, bytes))
        return false;

    juce::AudioBuffer<float> decoded;
    double fileRate = 0.0;
    if (! decodeAudioBytes (bytes.getData(), bytes.getSize(), decoded, fileRate))
        return false;
    bytes.reset();

    if (decoded.getNumChannels() > maxStemChannels)
    {
        juce::AudioBuffer<float> firstTwo (maxStemChannels, decoded.getNumSamples());
        for (int ch = 0; ch < maxStemChannels; ++ch)
            firstTwo.copyFrom (ch, 0, decoded, ch, 0, decoded.getNumSamples());
        decoded = std::move (firstTwo);
    }

    ZarvelAudioProcessor::resampleInPlace (decoded, fileRate, targetRate);
    out = std::move (decoded);
    return true;
}
} // namespace zvl
