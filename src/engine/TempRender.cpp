#include "TempRender.h"

#include "Mixing.h"
#include "RenderAbort.h"

#include <model/SafeSave.h>
#include <model/SettingsFiles.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvl
{
namespace
{
static constexpr const char* kFolderName = "VESK";
static constexpr mode_t kPrivateDirMode = 0700;
static constexpr mode_t kPrivateFileMode = 0600;
static constexpr mode_t kGroupOtherBits = 077;
// A folder with this many renders of one name has something else wrong with it.
static constexpr int kMaxNameNumber = 100000;

static constexpr int kTicksPerQuarter = 960;
static constexpr int kMidiFileFormat = 1;
// The tempo field holds 24 bits of microseconds per quarter note, which rules out tempos below 4;
// a project file can hold any number, so the written tempo stays within what DAWs accept.
static constexpr double kMinMidiBpm = 20.0;
static constexpr double kMaxMidiBpm = 999.0;
static constexpr double kMicrosecondsPerMinute = 60000000.0;
// Delta times are variable-length numbers of at most four bytes.
static constexpr double kMaxTick = 0x0FFFFFFF;

static constexpr int kWavBits = 24;
// A file being written for an abandoned render is given up after at most this many bytes more.
static constexpr size_t kBytesPerAbandonCheck = 1 << 20;

bool aborted (const std::atomic<bool>* abort)
{
    return abort != nullptr && abort->load (std::memory_order_relaxed);
}

/** Gives the finished temporary file its final name without replacing anything there. */
bool publishNoReplace (const juce::String& from, const juce::String& to)
{
    if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;

    // File systems without the no-replace rename still refuse a hard link onto a taken name.
    if (::link (from.toRawUTF8(), to.toRawUTF8()) != 0)
        return false;
    ::unlink (from.toRawUTF8());
    return true;
}
} // namespace

juce::File privateTempFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (kFolderName);
    const auto path = folder.getFullPathName();

    if (! folder.getParentDirectory().isDirectory())
        folder.getParentDirectory().createDirectory();
    if (::mkdir (path.toRawUTF8(), kPrivateDirMode) != 0 && errno != EEXIST)
        return {};

    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return {};

    if ((info.st_mode & kGroupOtherBits) != 0 && ::chmod (path.toRawUTF8(), kPrivateDirMode) != 0)
        return {};

    return folder;
}

juce::File writeNewFile (const juce::File& folder, const juce::String& baseName, const juce::String& extension,
                         const juce::MemoryBlock& data, const std::atomic<bool>* abort, juce::String* whyNotWritten)
{
    // Told where the user chose a file and none came, as the reason no export appeared.
    const auto notWritten = [whyNotWritten, abort] (const juce::String& reason) -> juce::File
    {
        if (whyNotWritten != nullptr && ! aborted (abort))
            *whyNotWritten = reason;
        return {};
    };
    if (aborted (abort))
        return {};
    if (folder.getFullPathName().isEmpty())
        return notWritten ("VESK's folder for temporary files could not be made");

    auto pattern = folder.getChildFile ("." + baseName + extension + ".XXXXXX").getFullPathName().toStdString();
    const int fd = ::mkostemp (pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return notWritten (saveFailureReason (errno));

    const juce::String temporary (pattern);
    bool complete = ::fchmod (fd, kPrivateFileMode) == 0;
    const auto* bytes = static_cast<const char*> (data.getData());
    for (size_t done = 0; complete && done < data.getSize(); done += kBytesPerAbandonCheck)
        complete = ! aborted (abort) && writeAllToDescriptor (fd, bytes + done, std::min (kBytesPerAbandonCheck, data.getSize() - done));
    auto error = errno;
    const bool closed = ::close (fd) == 0;
    if (complete && ! closed)
        error = errno;
    if (! complete || ! closed || aborted (abort))
    {
        ::unlink (temporary.toRawUTF8());
        return notWritten (saveFailureReason (error));
    }

    for (int number = 1; number <= kMaxNameNumber; ++number)
    {
        const auto name = baseName + (number > 1 ? juce::String (number) : juce::String()) + extension;
        const auto target = folder.getChildFile (name);
        if (publishNoReplace (temporary, target.getFullPathName()))
            return target;
        if (errno != EEXIST)
            break;
    }

    error = errno;
    ::unlink (temporary.toRawUTF8());
    return notWritten (saveFailureReason (error));
}

namespace
{
/** A 24-bit WAV writer of `numChannels` channels over `out`, or null. */
std::unique_ptr<juce::AudioFormatWriter> wavWriter (juce::MemoryBlock& out, double sampleRate, int numChannels)
{
    out.reset();
    if (sampleRate <= 0.0)
        return {};

    auto stream = std::make_unique<juce::MemoryOutputStream> (out, false);
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, kWavBits, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
}
} // namespace

bool encodeWav24 (const juce::AudioBuffer<float>& buffer, double sampleRate, juce::MemoryBlock& out,
                  const std::atomic<bool>* abort)
{
    // In pieces, so that an abandoned encoding stops between them; a buffer without channels is
    // one silent channel.
    return encodeWav24InPieces (std::max (buffer.getNumChannels(), 1), buffer.getNumSamples(), sampleRate,
                                [&buffer] (juce::AudioBuffer<float>& piece, int start)
                                {
                                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                                        piece.copyFrom (ch, 0, buffer, ch, start, piece.getNumSamples());
                                },
                                out, abort);
}

bool encodeWav24InPieces (int numChannels, int numSamples, double sampleRate, const WavPieceFill& fill,
                          juce::MemoryBlock& out, const std::atomic<bool>* abort)
{
    auto writer = wavWriter (out, sampleRate, std::max (numChannels, 1));
    if (writer == nullptr)
        return false;

    bool ok = true;
    juce::AudioBuffer<float> piece (std::max (numChannels, 1), std::min (numSamples, kWavPieceFrames));
    for (int start = 0; ok && start < numSamples; start += kWavPieceFrames)
    {
        if (aborted (abort))
        {
            writer.reset();
            out.reset();
            return false;
        }
        const int length = std::min (kWavPieceFrames, numSamples - start);
        juce::AudioBuffer<float> part (piece.getArrayOfWritePointers(), piece.getNumChannels(), length);
        part.clear();
        fill (part, start);
        ok = writer->writeFromAudioSampleBuffer (part, 0, length);
    }
    writer.reset();
    return ok && out.getSize() > 0;
}

double midiFileTempo (double bpm)
{
    return std::isfinite (bpm) ? juce::jlimit (kMinMidiBpm, kMaxMidiBpm, bpm) : kMinMidiBpm;
}

bool encodeMidiFile (const juce::MidiMessageSequence& notes, double bpm, juce::MemoryBlock& out)
{
    out.reset();
    const double tempo = midiFileTempo (bpm);
    const double ticksPerSecond = tempo / 60.0 * kTicksPerQuarter;

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (static_cast<int> (kMicrosecondsPerMinute / tempo)), 0.0);
    // The events come in time order and ticks grow with time, so every addition goes at the end.
    for (const auto* holder : notes)
    {
        const double tick = juce::jlimit (0.0, kMaxTick, holder->message.getTimeStamp() * ticksPerSecond);
        track.addEvent (juce::MidiMessage (holder->message, tick));
    }
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (kTicksPerQuarter);
    file.addTrack (track);

    juce::MemoryOutputStream stream (out, false);
    const bool ok = file.writeTo (stream, kMidiFileFormat);
    stream.flush();
    return ok;
}

int midiFileChannelFor (int stem)
{
    // The service sends drums on channel 1 and the piano roll writes them on 10; a DAW takes a
    // file's channel 10 for drums, so one stem's file must not change channel with its history.
    static constexpr int kDrumsStem = 0, kDrumsChannel = 10;
    return stem == kDrumsStem ? kDrumsChannel : 0;
}

void moveToChannel (juce::MidiMessageSequence& notes, int channel)
{
    if (channel < 1 || channel > 16)
        return;
    for (auto* holder : notes)
        if (holder->message.getChannel() > 0)
            holder->message.setChannel (channel);
}

juce::String renderFileBaseName (const juce::String& label, int bpm, const juce::String& keyTag)
{
    auto name = "VESK-" + label + "-" + juce::String (bpm) + "bpm";
    if (keyTag.isNotEmpty())
        name << "-" << keyTag;
    return juce::File::createLegalFileName (name);
}

void mixDownStereo (const std::vector<MixSource>& stems, juce::AudioBuffer<float>& mix, int sourceStart)
{
    bool anySolo = false;
    for (const auto& stem : stems)
        anySolo = anySolo || stem.solo;

    for (const auto& stem : stems)
    {
        const bool takesPart = anySolo ? stem.solo : ! stem.mute;
        if (! takesPart || stem.audio == nullptr || stem.audio->getNumSamples() == 0 || stem.audio->getNumChannels() == 0)
            continue;

        const auto pan = mixing::panGains (stem.pan);
        const int count = std::min (stem.audio->getNumSamples() - sourceStart, mix.getNumSamples());
        if (count <= 0)
            continue;
        const int rightSource = stem.audio->getNumChannels() > 1 ? 1 : 0;
        mix.addFrom (0, 0, *stem.audio, 0, sourceStart, count, pan.left * stem.gain);
        mix.addFrom (1, 0, *stem.audio, rightSource, sourceStart, count, pan.right * stem.gain);
    }
}

void copyToStereo (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& mix, int sourceStart)
{
    const int count = std::min (source.getNumSamples() - sourceStart, mix.getNumSamples());
    if (source.getNumChannels() == 0 || count <= 0)
        return;

    mix.copyFrom (0, 0, source, 0, sourceStart, count);
    mix.copyFrom (1, 0, source, source.getNumChannels() > 1 ? 1 : 0, sourceStart, count);
}
} // namespace zvl
