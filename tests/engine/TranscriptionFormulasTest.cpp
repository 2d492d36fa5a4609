// The pitched transcription against a plain model of its steps, written without the shortcuts
// the transcriber takes (shared hop sums, sorted searches, partial-sum dot products): the same
// notes, times and velocities must come out. The drums against the hits they are made of.

#include "SignalFixtures.h"

#include <engine/AudioToMidi.h>
#include <gtest/gtest.h>

#include <optional>

using namespace vesk::test;
using zvl::AudioToMidi;

namespace
{
struct Note
{
    int note, velocity, channel;
    double start, end;

    bool operator== (const Note& o) const
    {
        return note == o.note && velocity == o.velocity && channel == o.channel && std::abs (start - o.start) < 1e-9
               && std::abs (end - o.end) < 1e-9;
    }
};

std::ostream& operator<< (std::ostream& os, const Note& n)
{
    return os << "note " << n.note << " vel " << n.velocity << " ch " << n.channel << " " << n.start << ".." << n.end;
}

std::vector<Note> notesOf (const juce::MidiMessageSequence& seq)
{
    std::vector<Note> notes;
    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        const auto& m = seq.getEventPointer (i)->message;
        if (m.isNoteOn())
            notes.push_back ({ m.getNoteNumber(), m.getVelocity(), m.getChannel(), m.getTimeStamp(), seq.getTimeOfMatchingKeyUp (i) });
    }
    std::sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b)
               { return a.start != b.start ? a.start < b.start : a.note < b.note; });
    return notes;
}

std::vector<float> monoOf (const juce::AudioBuffer<float>& in)
{
    std::vector<float> mono ((size_t) in.getNumSamples(), 0.0f);
    for (int ch = 0; ch < in.getNumChannels(); ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            mono[(size_t) i] += in.getSample (ch, i);
    if (in.getNumChannels() >= 2)
        for (auto& v : mono)
            v *= 1.0f / (float) in.getNumChannels();
    return mono;
}

std::vector<Note> modelPitched (const juce::AudioBuffer<float>& audio, double sr)
{
    auto mono = monoOf (audio);
    if (sr > 11025.0)
    {
        const double ratio = sr / 11025.0;
        std::vector<float> down ((size_t) std::floor ((double) mono.size() / ratio));
        mono.resize (mono.size() + 16, 0.0f);
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, mono.data(), down.data(), (int) down.size());
        mono = down;
    }
    const int n = (int) mono.size();
    if (n < 1024)
        return {};
    const int frames = (n - 1024) / 256 + 1;
    std::vector<double> rms ((size_t) frames), energy ((size_t) frames);
    for (int f = 0; f < frames; ++f)
    {
        const float* x = mono.data() + 256 * f;
        double e = 0;
        for (int i = 0; i < 1024; ++i)
            e += (double) x[i] * x[i];
        energy[(size_t) f] = e;
        rms[(size_t) f] = std::sqrt (e / 1024);
    }
    // A frame may be voiced when its RMS is above 0.01 of the loudest frame's (-40 dB) and above
    // 1.6e-5 (a 16-bit file's dither).
    const double gate = std::max (0.01 * *std::max_element (rms.begin(), rms.end()), 1.6e-5);
    std::vector<int> pitch ((size_t) frames, -1);
    for (int f = 0; f < frames; ++f)
    {
        const float* x = mono.data() + 256 * f;
        const double e = energy[(size_t) f];
        if (rms[(size_t) f] <= gate)
            continue;
        std::vector<double> r (277, 0.0);
        double maxR = 0;
        for (int lag = 9; lag <= 275; ++lag)
        {
            double s = 0;
            for (int i = 0; i <= 1023 - lag; ++i)
                s += (double) x[i] * x[i + lag];
            r[(size_t) lag] = s / e;
            maxR = std::max (maxR, r[(size_t) lag]);
        }
        if (maxR <= 0)
            continue;
        int best = -1;
        for (int lag = 10; lag <= 274 && best < 0; ++lag)
            if (r[(size_t) lag] >= 0.85 * maxR && r[(size_t) lag] >= r[(size_t) lag - 1] && r[(size_t) lag] >= r[(size_t) lag + 1])
                best = lag;
        for (int lag = 9; lag <= 275 && best < 0; ++lag)
            if (r[(size_t) lag] == maxR)
                best = lag;
        // That largest value at lag 9 with r still falling to lag 10: the highest local maximum
        // from lag 10 to 274 instead (the first of equals), none leaving the frame unvoiced.
        if (best == 9 && r[9] > r[10])
        {
            best = -1;
            for (int lag = 10; lag <= 274; ++lag)
                if (r[(size_t) lag] >= r[(size_t) lag - 1] && r[(size_t) lag] >= r[(size_t) lag + 1] && (best < 0 || r[(size_t) lag] > r[(size_t) best]))
                    best = lag;
            if (best < 0)
                continue;
        }
        // The period between whole lags: the parabola through the correlation at the lag and its
        // two neighbours, from lag 10 to 274.
        const auto refinedAt = [&] (int lag)
        {
            double refined = lag;
            if (lag >= 10 && lag <= 274)
            {
                const double d = r[(size_t) lag - 1] - 2 * r[(size_t) lag] + r[(size_t) lag + 1];
                if (std::abs (d) > 1e-9)
                    refined = lag + 0.5 * (r[(size_t) lag - 1] - r[(size_t) lag + 1]) / d;
            }
            return refined;
        };
        // Whether the correlation at a lag stands 0.5 or more above its lowest value at any
        // shorter lag from 1 on.
        const auto risesFromADip = [&] (int lag)
        {
            double dip = r[(size_t) lag];
            for (int shorter = 1; shorter < lag; ++shorter)
            {
                double s = 0;
                for (int i = 0; i <= 1023 - shorter; ++i)
                    s += (double) x[i] * x[i + shorter];
                dip = std::min (dip, s / e);
            }
            return r[(size_t) lag] - dip >= 0.5;
        };
        // The note of the frequency f0, -2 when its fundamental does not sound.
        const auto noteAt = [&] (double f0)
        {
            // The octave: the Hann-windowed frame's DFT magnitudes at the multiples 1..16 of f0/2
            // below 4 kHz. The largest at odd multiples (halfway between f0's harmonics) at least
            // 0.4 of the largest at even ones: f0/2, when that is not below note 24. Otherwise the
            // odd harmonics of f0 (multiples 2, 6, 10, 14) under a tenth of its first eight: 2 f0,
            // when that is not above note 96.
            const auto magnitude = [&] (double hz)
            {
                double re = 0, im = 0;
                for (int i = 0; i < 1024; ++i)
                {
                    const double w = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / 1024)) * x[i];
                    re += w * std::cos (juce::MathConstants<double>::twoPi * hz * i / 11025);
                    im += w * std::sin (juce::MathConstants<double>::twoPi * hz * i / 11025);
                }
                return std::sqrt (re * re + im * im);
            };
            std::vector<double> m (17, 0.0);
            for (int k = 1; k <= 16; ++k)
                if (k * f0 / 2 <= 4000.0)
                    m[(size_t) k] = magnitude (k * f0 / 2);
            double oddPeak = 0, evenPeak = 0, odd = 0, all = 0;
            for (int k = 1; k <= 8; ++k)
            {
                (k % 2 == 1 ? oddPeak : evenPeak) = std::max (k % 2 == 1 ? oddPeak : evenPeak, m[(size_t) k]);
                odd += k % 2 == 1 ? m[(size_t) (2 * k)] : 0.0;
                all += m[(size_t) (2 * k)];
            }
            double hz = f0;
            int every = 2; // the chosen pitch's harmonics among the multiples of f0/2
            if (f0 / 2 >= 440 * std::pow (2.0, (24 - 69) / 12.0) && oddPeak > 0 && oddPeak >= 0.4 * evenPeak)
                hz = f0 / 2, every = 1;
            else if (f0 * 2 <= 440 * std::pow (2.0, (96 - 69) / 12.0) && odd < 0.1 * all)
                hz = f0 * 2, every = 4;
            // Its fundamental sounds: it carries 0.05 of its largest harmonic among them or more,
            // and no less than the magnitudes a quarter tone below and above it.
            double largest = 0;
            for (int k = every; k <= 16; k += every)
                largest = std::max (largest, m[(size_t) k]);
            const double quarterTone = std::pow (2.0, 1.0 / 24);
            const double at = m[(size_t) every];
            const bool sounds = at > 0 && at >= 0.05 * largest && at >= magnitude (hz / quarterTone) && at >= magnitude (hz * quarterTone);
            return sounds ? juce::jlimit (24, 96, (int) std::nearbyint (69 + 12 * std::log2 (hz / 440))) : -2;
        };
        const double refined = refinedAt (best);
        if (r[(size_t) best] > 0.6 && rms[(size_t) f] > gate && refined > 0 && risesFromADip (best))
        {
            pitch[(size_t) f] = noteAt (11025.0 / refined);
            // No fundamental sounds there: the lags 10 up to the period's where the correlation
            // peaks above 0.6, the highest first, and the first of them that rises from a dip and
            // whose note sounds.
            std::vector<int> peaks;
            for (int lag = 10; lag < best; ++lag)
                if (r[(size_t) lag] >= r[(size_t) lag - 1] && r[(size_t) lag] >= r[(size_t) lag + 1] && r[(size_t) lag] > 0.6)
                    peaks.push_back (lag);
            std::stable_sort (peaks.begin(), peaks.end(), [&] (int a, int b) { return r[(size_t) a] > r[(size_t) b]; });
            for (size_t k = 0; k < peaks.size() && pitch[(size_t) f] == -2; ++k)
                if (risesFromADip (peaks[k]))
                    pitch[(size_t) f] = noteAt (11025.0 / refinedAt (peaks[k]));
        }
    }
    if (frames >= 3)
    {
        const auto raw = pitch;
        for (int f = 1; f <= frames - 2; ++f)
        {
            int v[] = { raw[(size_t) f - 1], raw[(size_t) f], raw[(size_t) f + 1] };
            std::sort (v, v + 3);
            pitch[(size_t) f] = v[1];
        }
    }

    // The level a note's start is looked for above, per frame: the gate, or 0.085 of the loudest
    // frame since the last silence (the end of the last 64-sample block with RMS at or under the
    // gate that ends by the frame's end; frames from the first that starts at or after it), looking
    // back at most 2 s (86 frames).
    std::vector<double> noteGate ((size_t) frames);
    for (int f = 0; f < frames; ++f)
    {
        int silentEnd = 0;
        for (int b = 0; 64 * (b + 1) <= 256 * f + 1024 && b * 64 < n; ++b)
        {
            double e = 0;
            const int count = std::min (64, n - 64 * b);
            for (int i = 64 * b; i < 64 * b + count; ++i)
                e += (double) mono[(size_t) i] * mono[(size_t) i];
            if (std::sqrt (e / count) <= gate)
                silentEnd = 64 * (b + 1);
        }
        double held = rms[(size_t) f];
        for (int g = std::max ((silentEnd + 255) / 256, f - 86); g < f; ++g)
            held = std::max (held, rms[(size_t) g]);
        noteGate[(size_t) f] = std::max (gate, 0.085 * held);
    }

    // Where a note's sound begins: scanning 32-sample blocks every 16 samples from one hop before
    // its first frame (at a join, the first frame after the note before) to that frame's last
    // block, the first loud enough block (RMS above a quarter of the frame's note gate) whose
    // normalised correlation with itself one period later is above 0.8; after a note of another
    // period, whose correlation 2xy / (xx + yy) one period later is above 0.5 and 0.1 or more
    // above that one period of the previous note later; the frame's start otherwise.
    const auto period = [] (int note) { return (int) std::nearbyint (11025.0 / (440.0 * std::pow (2.0, (note - 69) / 12.0))); };
    const auto correlation = [&] (int b, int lag)
    {
        double xy = 0, xx = 0, yy = 0;
        for (int i = b; i < b + 32; ++i)
            xy += (double) mono[(size_t) i] * mono[(size_t) (i + lag)], xx += (double) mono[(size_t) i] * mono[(size_t) i],
                yy += (double) mono[(size_t) (i + lag)] * mono[(size_t) (i + lag)];
        return xx > 0 && yy > 0 ? xy / std::sqrt (xx * yy) : 0.0;
    };
    const auto alike = [&] (int b, int lag)
    {
        double xy = 0, xx = 0, yy = 0;
        for (int i = b; i < b + 32; ++i)
            xy += (double) mono[(size_t) i] * mono[(size_t) (i + lag)], xx += (double) mono[(size_t) i] * mono[(size_t) i],
                yy += (double) mono[(size_t) (i + lag)] * mono[(size_t) (i + lag)];
        return xx > 0 && yy > 0 ? 2 * xy / (xx + yy) : 0.0;
    };
    const auto onsetOf = [&] (int f, int note, int previous, int searchFrame)
    {
        const int lag = period (note), previousLag = previous >= 0 ? period (previous) : 0;
        for (int b = std::max (0, 256 * searchFrame - 256); b <= 256 * f + 1024 - 32 && b + 32 + std::max (lag, previousLag) <= n; b += 16)
        {
            double e = 0;
            for (int i = b; i < b + 32; ++i)
                e += (double) mono[(size_t) i] * mono[(size_t) i];
            if (std::sqrt (e / 32) < 0.25 * noteGate[(size_t) f])
                continue;
            if (previousLag == 0 ? correlation (b, lag) > 0.8 : alike (b, lag) > 0.5 && alike (b, lag) >= alike (b, previousLag) + 0.1)
                return b / 11025.0;
        }
        return 256.0 * f / 11025;
    };

    // Struck again at its own pitch: over windows of whole periods (at least 64 samples) every 16
    // samples from the note's start, a window no louder than either neighbour whose level at least
    // doubles, to the note gate of its first frame or more, within the next 40 ms (27 windows) starts a new note where the
    // level first reaches a quarter of the way up, placed at that window's end less 1/16 of it,
    // when 55 ms (607 samples) or more of the note remain after it and the part before is that
    // long too; a part that never reached that gate is not a note, and the note starts there.
    // The doubling must come within the window's length and 15 ms more, and when the window lies
    // above 0.3 of the part's loudest, the level must rise 2.8 times. A first part whose
    // sample-to-sample changes, up to the end of that window, correlate under 0.3 with themselves
    // one period later is no note either.
    const auto partsOf = [&] (int first, int last, int note, double noteStartGate)
    {
        std::vector<int> starts { first };
        const int lag = period (note), w = lag * std::max (1, (64 + lag - 1) / lag);
        if (last - first < 2 * 607 || last - first < w + 16)
            return starts;
        std::vector<double> level;
        for (int b = first; b + w <= last; b += 16)
        {
            double e = 0;
            for (int i = b; i < b + w; ++i)
                e += (double) mono[(size_t) i] * mono[(size_t) i];
            level.push_back (std::sqrt (e / w));
        }
        const int steps = (int) level.size();
        double loudest = level[0];
        for (int k = 1; k + 1 < steps; ++k)
        {
            loudest = std::max (loudest, level[(size_t) k]);
            if (level[(size_t) k] > level[(size_t) k - 1] || level[(size_t) k] > level[(size_t) k + 1])
                continue;
            int top = k;
            for (int j = k + 1; j < std::min (steps, k + 28); ++j)
                if (level[(size_t) j] > level[(size_t) top])
                    top = j;
            const double dip = level[(size_t) k], peak = level[(size_t) top];
            if (peak < 2 * dip || peak < noteStartGate || (dip > 0.3 * loudest && peak < 2.8 * dip))
                continue;
            double quick = 0;
            for (int j = k + 1; j < std::min (steps, k + 1 + (w + 165) / 16); ++j)
                quick = std::max (quick, level[(size_t) j]);
            if (quick < 2 * dip)
                continue;
            int up = k + 1;
            while (up < top && level[(size_t) up] < dip + 0.25 * (peak - dip))
                ++up;
            const int at = first + 16 * up + w - w / 16;
            if (last - at >= 607)
            {
                double xy = 0, xx = 0, yy = 0;
                for (int i = std::max (1, starts.back() + 1); i + lag < first + 16 * k + w; ++i)
                {
                    const double a = (double) mono[(size_t) i] - mono[(size_t) i - 1];
                    const double b = (double) mono[(size_t) (i + lag)] - mono[(size_t) (i + lag - 1)];
                    xy += a * b, xx += a * a, yy += b * b;
                }
                const bool leadIn = starts.size() == 1 && (xx > 0 && yy > 0 ? xy / std::sqrt (xx * yy) : 0.0) < 0.3;
                if (loudest < noteStartGate || leadIn)
                    starts.back() = at;
                else if (at - starts.back() >= 607)
                    starts.push_back (at);
            }
            loudest = peak;
            k = top;
        }
        return starts;
    };

    std::vector<Note> notes;
    int openPitch = -1, openFrame = 0;
    double start = 0, onset = 0, loudness = 0;
    // A note is dropped when it is shorter than 55 ms, counted from its first frame to the frame
    // that ends it, or as written, from its onset to its end. A part of a note struck again takes
    // the loudest frame centred inside it, the note's loudness when none is.
    auto close = [&] (int endFrame, double t, double end)
    {
        const double from = onset < end ? onset : start;
        const bool kept = openPitch >= 0 && t - start >= 0.055 && end - from >= 0.055;
        if (kept)
        {
            const int first = (int) std::nearbyint (from * 11025);
            const auto starts = partsOf (first, std::min (n, (int) std::nearbyint (end * 11025)), openPitch, noteGate[(size_t) openFrame]);
            for (size_t i = 0; i < starts.size(); ++i)
            {
                const double a = starts[i] / 11025.0, b = i + 1 < starts.size() ? starts[i + 1] / 11025.0 : end;
                double level = -1;
                for (int f = openFrame; f < endFrame; ++f)
                    if ((256 * f + 512) / 11025.0 >= a && (256 * f + 512) / 11025.0 < b)
                        level = std::max (level, rms[(size_t) f]);
                if (level < 0 || (starts.size() == 1 && starts[0] == first))
                    level = loudness;
                notes.push_back ({ openPitch, 35 + std::min ((int) std::nearbyint (140 * level), 80), 1, a, b });
            }
        }
        openPitch = -1;
        return kept;
    };
    // A note dropped between two of one pitch, straight after the first: the first goes on
    // through it, as if it had never closed.
    struct Held
    {
        int pitch, frame;
        double start, onset, loudness;
        size_t parts;
    };
    std::optional<Held> last;
    // A join: frames sounding no fundamental under an open note hold it on, up to 8 frames (0.2 s);
    // a note opening then, or up to 8 frames after a note was closed by unvoiced frames, looks for
    // its start from the first of those frames, after the note before.
    struct Join
    {
        int pitch, from;
    };
    std::optional<Join> join;
    for (int f = 0; f < frames; ++f)
    {
        const double t = 256.0 * f / 11025;
        const int p = pitch[(size_t) f];
        if (join && f - join->from >= 8)
        {
            if (openPitch >= 0)
                close (join->from, 256.0 * join->from / 11025, 256.0 * join->from / 11025), last.reset();
            join.reset();
        }
        if (p == -2 && openPitch >= 0)
        {
            if (! join)
                join = Join { openPitch, f };
            continue;
        }
        if (p < 0)
        {
            if (openPitch >= 0)
            {
                const int end = join ? join->from : f, closing = openPitch;
                close (end, 256.0 * end / 11025, 256.0 * end / 11025);
                join = Join { closing, end };
            }
            last.reset();
        }
        else if (openPitch < 0)
        {
            // The same pitch again after the gap: looked for as after silence.
            const bool joined = join && join->pitch != p;
            openPitch = p, openFrame = f, start = t, loudness = rms[(size_t) f];
            onset = joined ? onsetOf (f, p, join->pitch, join->from) : onsetOf (f, p, -1, f);
            join.reset();
        }
        else if (p == openPitch)
            loudness = std::max (loudness, rms[(size_t) f]), join.reset();
        // 12, 19, 24, 28, 31 or 36 semitones above the open note, under 0.2 of its loudness: the
        // open note goes on through the frame.
        else if (rms[(size_t) f] < 0.2 * loudness
                 && (p - openPitch == 12 || p - openPitch == 19 || p - openPitch == 24 || p - openPitch == 28 || p - openPitch == 31 || p - openPitch == 36))
            continue;
        else
        {
            // Straight after another note: that note ends where this one begins.
            const double next = onsetOf (f, p, openPitch, join ? join->from : f);
            join.reset();
            const Held closing { openPitch, openFrame, start, onset, loudness, notes.size() };
            if (close (f, t, std::max (next, onset)))
                last = closing;
            else if (last && last->pitch == p)
            {
                notes.resize (last->parts);
                openPitch = p, openFrame = last->frame, start = last->start, onset = last->onset;
                loudness = std::max (last->loudness, rms[(size_t) f]);
                last.reset();
                continue;
            }
            else
                last.reset();
            openPitch = p, openFrame = f, start = t, onset = next, loudness = rms[(size_t) f];
        }
    }
    close (frames, n / 11025.0, n / 11025.0);

    // A note is kept where the stem sounds: RMS in blocks of 64 samples from the start, a block
    // sounding at 0.01 of the loudest block or more; at least two thirds of the blocks the note touches sound.
    std::vector<double> blocks;
    for (int b = 0; b < n; b += 64)
    {
        double e = 0;
        for (int i = b; i < std::min (n, b + 64); ++i)
            e += (double) mono[(size_t) i] * mono[(size_t) i];
        blocks.push_back (std::sqrt (e / std::min (64, n - b)));
    }
    const double loudest = *std::max_element (blocks.begin(), blocks.end());
    notes.erase (std::remove_if (notes.begin(), notes.end(),
                                 [&] (const Note& note)
                                 {
                                     const int first = (int) (note.start * 11025) / 64;
                                     const int endBlock = std::min ((int) blocks.size(), (int) std::ceil (note.end * 11025 / 64));
                                     int sounding = 0;
                                     for (int b = first; b < endBlock; ++b)
                                         sounding += blocks[(size_t) b] >= 0.01 * loudest ? 1 : 0;
                                     return first >= endBlock || sounding < 2.0 / 3.0 * (endBlock - first);
                                 }),
                 notes.end());

    // As written: a note starting inside the one before of its pitch ends that one there when
    // both are 55 ms or longer, and joins it otherwise (the later end, the louder velocity), as
    // does one starting right at its end; then notes under 55 ms are dropped.
    std::sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.note != b.note ? a.note < b.note : a.start < b.start; });
    std::vector<Note> written;
    for (const auto& note : notes)
    {
        if (written.empty() || written.back().note != note.note || note.start > written.back().end)
            written.push_back (note);
        else if (note.start - written.back().start >= 0.055 && note.end - note.start >= 0.055)
            written.back().end = note.start, written.push_back (note);
        else
            written.back().end = std::max (written.back().end, note.end),
            written.back().velocity = std::max (written.back().velocity, note.velocity);
    }
    std::vector<Note> kept;
    for (const auto& note : written)
        if (note.end - note.start >= 0.055)
            kept.push_back (note);
    std::sort (kept.begin(), kept.end(), [] (const Note& a, const Note& b) { return a.start != b.start ? a.start < b.start : a.note < b.note; });
    return kept;
}

/** Hits of a kick, a snare, closed and open hats and a crash at uneven levels, some very weak,
    each with a sharp attack at a chosen place within its hop. Each hit's General MIDI note and
    the time its sound begins go to `struck`. */
juce::AudioBuffer<float> drumTrack (double sr, std::vector<Note>& struck)
{
    juce::AudioBuffer<float> b (2, (int) (sr * 4.5));
    b.clear();
    std::mt19937 rng (21);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    enum Kind { kick, snare, closedHat, openHat, crash };
    struct Hit
    {
        double time;
        Kind kind;
        float level;
    };
    const Hit hits[] = { { 0.1, kick, 1.0f },     { 0.35, closedHat, 0.8f }, { 0.6, snare, 0.8f },  { 0.85, closedHat, 0.2f },
                         { 1.1, kick, 0.3f },     { 1.35, openHat, 1.0f },   { 1.6, snare, 0.25f }, { 1.85, closedHat, 0.05f },
                         { 2.1, kick, 0.6f },     { 2.6, crash, 1.0f },      { 3.6, snare, 0.9f },  { 3.6, closedHat, 0.6f },
                         { 4.1, kick, 0.08f } };
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (const auto& h : hits)
    {
        const int offset = h.kind == kick ? 40 : h.kind == snare ? 60 : 112;
        const int start = ((int) (h.time * sr) / 128) * 128 + offset;
        static constexpr int generalMidi[] = { 36, 38, 42, 46, 49 };
        struck.push_back ({ generalMidi[h.kind], 0, 10, start / sr, 0.0 });
        float last = 0.0f;
        for (int i = 0; start + i < b.getNumSamples() && i < (int) sr; ++i)
        {
            const float w = white (rng), hiss = w - last;
            last = w;
            double v = 0;
            switch (h.kind)
            {
                case kick: v = 0.9 * std::sin (twoPi * 80.0 * i / sr) * std::exp (-i / (0.012 * sr)); break;
                case snare: v = (0.7 * std::cos (twoPi * 320.0 * i / sr) + 0.2 * w) * std::exp (-i / (0.003 * sr)); break;
                case closedHat: v = 0.3 * hiss * std::exp (-i / (0.002 * sr)); break;
                case openHat: v = hiss * (0.33 * std::exp (-i / (0.001 * sr)) + 0.08 * std::exp (-i / (0.5 * sr))); break;
                case crash: v = (hiss + 0.6 * std::cos (twoPi * 320.0 * i / sr)) * (0.4 * std::exp (-i / (0.001 * sr)) + 0.15 * std::exp (-i / (0.8 * sr))); break;
            }
            b.addSample (0, start + i, h.level * (float) v);
            b.addSample (1, start + i, h.level * (float) v * 0.9f);
        }
    }
    return b;
}

/** Tones of given pitches and levels with gaps; some segments only a few frames long; the last
    tone struck again after a short silence and again from a lower level. */
juce::AudioBuffer<float> melodyTrack (double sr)
{
    struct Segment
    {
        double freq, seconds;
        float level;
    };
    const Segment segments[] = { { 220.0, 0.4, 0.7071f }, { 0.0, 0.2, 0.0f },    { 330.0, 0.3, 0.8485f }, { 0.0, 0.15, 0.0f },
                                 { 523.25, 0.07, 0.5f },  { 0.0, 0.2, 0.0f },    { 196.0, 0.12, 0.3f },   { 392.0, 0.5, 0.05f },
                                 { 0.0, 0.1, 0.0f },      { 98.0, 0.6, 0.6f },   { 0.0, 0.02, 0.0f },     { 98.0, 0.3, 0.5f },
                                 { 98.0, 0.25, 0.2f },    { 98.0, 0.3, 0.6f },   { 0.0, 0.1, 0.0f },      { 55.0, 0.5, 0.6f } };
    int total = 0;
    for (const auto& s : segments)
        total += (int) (s.seconds * sr);
    juce::AudioBuffer<float> b (1, total);
    int at = 0;
    double phase = 0;
    for (const auto& s : segments)
        for (int i = 0; i < (int) (s.seconds * sr); ++i, ++at)
        {
            phase += juce::MathConstants<double>::twoPi * s.freq / sr;
            b.setSample (0, at, s.level * (float) std::sin (phase));
        }
    return b;
}
} // namespace

TEST (TranscriptionFormulas, DrumsAreWrittenWhereTheirHitsBeginAndNamed)
{
    // Two hits go unheard: a closed hat at 5 % of the level of the others, and one struck with a
    // snare that, unlike a real hat, stops within 2 ms, so nothing tells it from the snare's own
    // noise. The crash's body at 320 Hz is a snare's, so a snare is written with it as well.
    auto unheard = [] (const Note& hit) { return hit.note == 42 && (std::abs (hit.start - 1.85) < 0.01 || std::abs (hit.start - 3.6) < 0.01); };
    auto crashBody = [] (const Note& note) { return note.note == 38 && std::abs (note.start - 2.6) < 0.01; };
    for (double rate : { 44100.0, 48000.0 })
    {
        std::vector<Note> struck;
        const auto audio = drumTrack (rate, struck);
        juce::MidiMessageSequence seq;
        AudioToMidi::transcribeDrums (audio, rate, seq);
        auto written = notesOf (seq);
        written.erase (std::remove_if (written.begin(), written.end(), crashBody), written.end());
        struck.erase (std::remove_if (struck.begin(), struck.end(), unheard), struck.end());
        std::sort (struck.begin(), struck.end(), [] (const Note& a, const Note& b) { return a.start != b.start ? a.start < b.start : a.note < b.note; });
        ASSERT_EQ (written.size(), struck.size()) << rate;
        for (size_t i = 0; i < struck.size(); ++i)
        {
            EXPECT_EQ (written[i].note, struck[i].note) << "hit " << i << " at " << rate;
            // Placed at the start of the hop its attack begins in, at most a hop early.
            EXPECT_LE (written[i].start, struck[i].start + 1e-9) << "hit " << i << " at " << rate;
            EXPECT_GT (written[i].start, struck[i].start - 128.0 / rate) << "hit " << i << " at " << rate;
            EXPECT_EQ (written[i].channel, 10);
            EXPECT_NEAR (written[i].end - written[i].start, 0.08, 1e-9);
        }
    }
}

TEST (TranscriptionFormulas, DrumVelocitiesFollowTheSquareRootOfTheLevel)
{
    // Three kicks far apart, at full level, a quarter of its envelope value and a weak one.
    juce::AudioBuffer<float> b (1, 48000 * 3);
    b.clear();
    const std::pair<int, float> kicks[] = { { 6400, 1.0f }, { 48000 + 6400, 0.25f }, { 96000 + 6400, 0.04f } };
    for (const auto& [start, level] : kicks)
        for (int i = 0; i < 24000; ++i)
            b.setSample (0, start + i, level * 0.9f * (float) (std::sin (juce::MathConstants<double>::twoPi * 60.0 * i / 48000.0) * std::exp (-i / 2400.0)));
    juce::MidiMessageSequence seq;
    AudioToMidi::transcribeDrums (b, 48000.0, seq);
    const auto notes = notesOf (seq);
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].velocity, 124);
    EXPECT_EQ (notes[1].velocity, 74);
    EXPECT_EQ (notes[2].velocity, 45);
}

TEST (TranscriptionFormulas, PitchedFollowsItsSteps)
{
    for (double rate : { 11025.0, 44100.0, 48000.0 })
    {
        const auto audio = melodyTrack (rate);
        juce::MidiMessageSequence seq;
        AudioToMidi::transcribePitched (audio, rate, seq);
        const auto expected = modelPitched (audio, rate);
        const auto actual = notesOf (seq);
        EXPECT_GE (expected.size(), 4u);
        // The 98 Hz tone, struck again twice, is three notes; the low tone after it is its own note.
        EXPECT_EQ (std::count_if (expected.begin(), expected.end(), [] (const Note& note) { return note.note == 43; }), 3) << rate;
        EXPECT_EQ (std::count_if (expected.begin(), expected.end(), [] (const Note& note) { return note.note == 33; }), 1) << rate;
        ASSERT_EQ (actual.size(), expected.size()) << rate;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ (actual[i], expected[i]) << "note " << i << " at " << rate;
    }
}
