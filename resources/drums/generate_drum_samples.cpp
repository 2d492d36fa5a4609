// Synthesises the program's built-in one-shot drum samples into a folder, deterministically:
// the same source always writes the same bytes. Built and run while the project is configured,
// so the samples live in the build tree rather than in the repository.
//
// Usage: generate_drum_samples <output folder>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
// The fade length used by normaliseAndFade: at 44100 Hz, frames (0.004, 44100) = lround (176.4) =
// 176 frames.
constexpr double peakLevel = 0.89; // about -1 dBFS, leaves headroom for the formats' rounding
constexpr double fadeOutSeconds = 0.004;

// A deterministic generator whose whole state is one 64-bit word, so the same seed always gives
// the same sequence on every platform; main builds two per channel from the sample's seed.
struct Random
{
    std::uint64_t state;

    // Each call first advances state by a fixed increment and then mixes it, so seeding twice with
    // one value repeats the output exactly.
    std::uint64_t next()
    {
        // splitmix64: tiny, fast and identical on every platform.
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // Keeps the top 53 bits of next() and scales them, so the result lies in [0, 1) and never
    // reaches 1.
    double uniform() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
    // Maps uniform() linearly: range (42.0, 62.0) with uniform() at 0.5 gives 52.
    double range (double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double noise() { return uniform() * 2.0 - 1.0; }
};

/** RBJ cookbook biquad, direct form I. */
struct Biquad
{
    // The defaults pass input through unchanged until make sets the coefficients.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // Filter memory (the last two inputs and outputs) lives in each instance, so each voice builds
    // its own filters for each channel.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // type 0 is low-pass, 1 is high-pass and any other value is band-pass; q sets alpha, so a
    // higher q gives a narrower band or a sharper corner.
    static Biquad make (int type, double freq, double q, double rate)
    {
        // Clamps the frequency to 0.45 of the rate, so w stays below the Nyquist angle whatever
        // cutoff a voice draws.
        freq = std::min (freq, rate * 0.45);
        const double w = 2.0 * pi * freq / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        Biquad f;
        double a0 = 1.0 + alpha;
        if (type == 0) // low-pass
        {
            f.b0 = (1.0 - c) / 2.0; f.b1 = 1.0 - c; f.b2 = f.b0;
        }
        else if (type == 1) // high-pass
        {
            f.b0 = (1.0 + c) / 2.0; f.b1 = -(1.0 + c); f.b2 = f.b0;
        }
        else // band-pass, 0 dB peak
        {
            f.b0 = alpha; f.b1 = 0.0; f.b2 = -alpha;
        }
        f.a1 = -2.0 * c;
        f.a2 = 1.0 - alpha;
        // Dividing by a0 makes the leading output coefficient 1, so process needs no division.
        f.b0 /= a0; f.b1 /= a0; f.b2 /= a0; f.a1 /= a0; f.a2 /= a0;
        return f;
    }
    static Biquad lowPass (double f, double q, double r) { return make (0, f, q, r); }
    static Biquad highPass (double f, double q, double r) { return make (1, f, q, r); }
    static Biquad bandPass (double f, double q, double r) { return make (2, f, q, r); }

    double process (double x)
    {
        // Direct form I: the output comes from the current input, two past inputs and two past
        // outputs; the history shifts only after y is computed.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }
};

using Channel = std::vector<double>;

struct Format
{
    int rate;
    // The bit depth also chooses the WAVE format tag and header layout in wavBytes.
    int bits; // 16 or 24: integer PCM; 32: float
    int channels;
};

/** What a voice needs to synthesise one channel: the rate, a seed that is the same for both
    channels (the sound), and a per-channel random source (for decorrelated noise). */
struct Voice
{
    double rate;
    // The sample's position within its part; eightOhEight, percussion and crash use it to pick a
    // flavour.
    int index;
    // Seeded the same for every channel, so each channel draws the same parameters in the same
    // order and sounds like the same drum.
    Random sound;
    Random channelNoise;
};

// Rounds to the nearest frame and never returns fewer than 1, so a channel is never empty: 0.3 s
// at 48000 Hz gives 14400.
int frames (double seconds, double rate) { return std::max (1, (int) std::lround (seconds * rate)); }

Channel kick (Voice& v)
{
    // Every draw from r advances the shared sequence, so reordering or adding a draw changes every
    // later parameter of this sample.
    auto& r = v.sound;
    const double length = r.range (0.3, 0.5);
    const double base = r.range (42.0, 62.0);
    const double start = base * r.range (3.0, 5.5);
    const double sweepTau = r.range (0.015, 0.05);
    const double decay = r.range (0.12, 0.3);
    const double clickGain = r.range (0.05, 0.25);
    const double drive = r.range (1.0, 2.2);
    auto clickFilter = Biquad::lowPass (r.range (2500.0, 6000.0), 0.7, v.rate);

    Channel out ((size_t) frames (length, v.rate));
    double phase = 0.0;
    for (size_t n = 0; n < out.size(); ++n)
    {
        const double t = (double) n / v.rate;
        // The pitch falls exponentially from start to base: with base 50, start 200 and sweepTau
        // 0.03, it is 200 Hz at t = 0 and about 105 Hz at t = 0.03 s.
        const double freq = base + (start - base) * std::exp (-t / sweepTau);
        // Accumulating phase instead of computing freq * t keeps the waveform continuous while the
        // frequency sweeps.
        phase += 2.0 * pi * freq / v.rate;
        const double body = std::sin (phase) * std::exp (-t / decay);
        const double click = clickFilter.process (v.channelNoise.noise()) * std::exp (-t / 0.003) * clickGain;
        // Dividing by tanh (drive) keeps a full-scale body at 1 whatever drive is drawn; the click
        // decays within a few milliseconds.
        out[n] = std::tanh (body * drive) / std::tanh (drive) + click;
    }
    return out;
}

Channel snare (Voice& v)
{
    auto& r = v.sound;
    const double length = r.range (0.22, 0.36);
    const double tone = r.range (170.0, 250.0);
    const double toneDecay = r.range (0.03, 0.07);
    const double noiseDecay = r.range (0.06, 0.14);
    const double noiseGain = r.range (0.7, 1.0);
    auto high = Biquad::highPass (r.range (1200.0, 2500.0), 0.7, v.rate);
    auto shape = Biquad::lowPass (r.range (7000.0, 11000.0), 0.7, v.rate);

    Channel out ((size_t) frames (length, v.rate));
    for (size_t n = 0; n < out.size(); ++n)
    {
        const double t = (double) n / v.rate;
        // Two partials at a 1.47 ratio, with a fast decay and a 0.35 gain, make the tonal part;
        // the filtered noise that follows carries most of the level.
        const double body = (std::sin (2.0 * pi * tone * t) + 0.5 * std::sin (2.0 * pi * tone * 1.47 * t))
                            * std::exp (-t / toneDecay) * 0.35;
        const double noise = shape.process (high.process (v.channelNoise.noise())) * std::exp (-t / noiseDecay);
        out[n] = body + noise * noiseGain;
    }
    return out;
}

/** Six detuned square waves and noise through a steep high-pass: the classic metallic hat. */
Channel metal (Voice& v, double length, double decay, double cutoff)
{
    // Multiplied by scale, these become the square waves' frequencies in Hz: with scale 1.0 they
    // run from 205.3 Hz to 800 Hz.
    static constexpr double ratios[] = { 205.3, 304.4, 369.6, 522.7, 540.0, 800.0 };
    auto& r = v.sound;
    const double scale = r.range (1.0, 1.7);
    const double noiseMix = r.range (0.3, 0.7);
    auto hp1 = Biquad::highPass (cutoff, 0.8, v.rate);
    auto hp2 = Biquad::highPass (cutoff, 0.8, v.rate);

    Channel out ((size_t) frames (length, v.rate));
    for (size_t n = 0; n < out.size(); ++n)
    {
        const double t = (double) n / v.rate;
        double squares = 0.0;
        for (auto ratio : ratios)
            squares += std::sin (2.0 * pi * ratio * scale * t) >= 0.0 ? 1.0 : -1.0;
        const double raw = squares / 6.0 * (1.0 - noiseMix) + v.channelNoise.noise() * noiseMix;
        // A linear ramp over 0.8 ms keeps the first sample from jumping straight to full level.
        const double attack = std::min (1.0, t / 0.0008);
        // Two identical high-passes in series make the cut steeper than one.
        out[n] = hp2.process (hp1.process (raw)) * std::exp (-t / decay) * attack;
    }
    return out;
}

Channel hiHat (Voice& v)
{
    auto& r = v.sound;
    const double length = r.range (0.07, 0.14);
    const double decay = r.range (0.012, 0.035);
    // The cutoff argument is drawn before metal runs, so metal's own draws (scale, noiseMix)
    // follow it in the sequence.
    return metal (v, length, decay, r.range (7000.0, 9000.0));
}

Channel openHat (Voice& v)
{
    auto& r = v.sound;
    const double length = r.range (0.4, 0.65);
    const double decay = r.range (0.12, 0.25);
    return metal (v, length, decay, r.range (6500.0, 8500.0));
}

Channel eightOhEight (Voice& v)
{
    auto& r = v.sound;
    const double length = r.range (0.8, 1.2);
    const double base = r.range (36.0, 58.0);
    const double decay = r.range (0.3, 0.6);
    // index % 5 cycles the flavours, so indices 0, 5, 10 and so on are clean and 1, 6, 11 and so
    // on are distorted.
    const int flavour = v.index % 5; // clean, distorted, glide, sub, punch
    const double drive = flavour == 1 ? r.range (2.5, 4.0) : 1.0;
    const double glide = flavour == 2 ? r.range (1.3, 1.6) : 1.0;
    const double punch = flavour == 4 ? r.range (2.0, 3.0) : 1.25;
    // The sub flavour (3) smooths with a 120 Hz low-pass; every other flavour uses 400 Hz.
    auto smooth = Biquad::lowPass (flavour == 3 ? 120.0 : 400.0, 0.7, v.rate);

    Channel out ((size_t) frames (length, v.rate));
    double phase = 0.0;
    for (size_t n = 0; n < out.size(); ++n)
    {
        const double t = (double) n / v.rate;
        const double glideFactor = 1.0 + (glide - 1.0) * std::exp (-t / 0.12);
        // Punch lifts the pitch briefly, decaying over 15 ms: the default 1.25 starts the note 25%
        // above base, and glide adds a slower fall over 120 ms.
        const double freq = base * glideFactor * (1.0 + (punch - 1.0) * std::exp (-t / 0.015));
        phase += 2.0 * pi * freq / v.rate;
        const double attack = std::min (1.0, t / 0.002);
        const double tone = std::sin (phase) * std::exp (-t / decay) * attack;
        out[n] = smooth.process (std::tanh (tone * drive) / std::tanh (drive));
    }
    return out;
}

Channel clap (Voice& v)
{
    auto& r = v.sound;
    const double length = r.range (0.22, 0.35);
    // uniform() is below 1, so bursts is always 3 or 4.
    const int bursts = 3 + (int) (r.uniform() * 2.0);
    const double spacing = r.range (0.007, 0.013);
    const double tail = r.range (0.05, 0.12);
    auto band = Biquad::bandPass (r.range (1000.0, 1800.0), r.range (0.9, 1.6), v.rate);

    Channel out ((size_t) frames (length, v.rate));
    // The last burst opens the tail: with 3 bursts and spacing 0.01, short bursts start at 0 and
    // 10 ms and the tail starts at 20 ms.
    const double tailStart = spacing * (bursts - 1);
    for (size_t n = 0; n < out.size(); ++n)
    {
        const double t = (double) n / v.rate;
        double env = 0.0;
        for (int b = 0; b < bursts - 1; ++b)
            if (t >= b * spacing)
                env = std::max (env, std::exp (-(t - b * spacing) / 0.003));
        if (t >= tailStart)
            env = std::max (env, std::exp (-(t - tailStart) / tail));
        out[n] = band.process (v.channelNoise.noise()) * env;
    }
    return out;
}

Channel percussion (Voice& v)
{
    auto& r = v.sound;
    // index % 4 picks the instrument, so the kinds repeat every four samples.
    const int kind = v.index % 4;
    const double length = kind == 1 ? r.range (0.15, 0.25) : r.range (0.12, 0.3);
    Channel out ((size_t) frames (length, v.rate));

    if (kind == 0) // conga and tom
    {
        const double freq = r.range (160.0, 420.0), decay = r.range (0.05, 0.14);
        auto slap = Biquad::bandPass (r.range (1500.0, 3000.0), 1.0, v.rate);
        double phase = 0.0;
        for (size_t n = 0; n < out.size(); ++n)
        {
            const double t = (double) n / v.rate;
            // The pitch starts 30% high and settles within about 10 ms, under a short band-passed
            // slap of noise.
            phase += 2.0 * pi * freq * (1.0 + 0.3 * std::exp (-t / 0.01)) / v.rate;
            out[n] = std::sin (phase) * std::exp (-t / decay) + slap.process (v.channelNoise.noise()) * std::exp (-t / 0.006);
        }
    }
    else if (kind == 1) // shaker
    {
        auto high = Biquad::highPass (r.range (4000.0, 7000.0), 0.7, v.rate);
        const double swell = r.range (0.01, 0.03), decay = r.range (0.03, 0.06);
        for (size_t n = 0; n < out.size(); ++n)
        {
            const double t = (double) n / v.rate;
            // A linear rise to 1 over swell, then an exponential fall; both meet at 1 when t
            // equals swell, so the envelope has no step.
            const double env = t < swell ? t / swell : std::exp (-(t - swell) / decay);
            out[n] = high.process (v.channelNoise.noise()) * env;
        }
    }
    else if (kind == 2) // cowbell and agogo
    {
        // A second square, about a fifth above the first, is mixed in and both are band-passed
        // around it.
        const double f1 = r.range (520.0, 900.0), f2 = f1 * r.range (1.45, 1.55), decay = r.range (0.05, 0.12);
        auto band = Biquad::bandPass (f2, 1.2, v.rate);
        for (size_t n = 0; n < out.size(); ++n)
        {
            const double t = (double) n / v.rate;
            const double sq = (std::sin (2.0 * pi * f1 * t) >= 0 ? 1.0 : -1.0) + (std::sin (2.0 * pi * f2 * t) >= 0 ? 1.0 : -1.0);
            out[n] = band.process (sq) * std::exp (-t / decay);
        }
    }
    else // wood block and clave
    {
        const double freq = r.range (800.0, 2400.0), decay = r.range (0.015, 0.04);
        for (size_t n = 0; n < out.size(); ++n)
        {
            const double t = (double) n / v.rate;
            out[n] = std::sin (2.0 * pi * freq * t) * std::exp (-t / decay);
        }
    }
    return out;
}

Channel crash (Voice& v)
{
    auto& r = v.sound;
    const double length = r.range (0.9, 1.3);
    const double decay = r.range (0.25, 0.5);
    const int partials = 24;
    std::vector<double> freqs, phases;
    for (int i = 0; i < partials; ++i)
    {
        // The upper bound is min (12000, 0.45 * rate): 12000 at every rate used here, since 0.45 *
        // 32000 = 14400.
        freqs.push_back (r.range (3200.0, std::min (12000.0, v.rate * 0.45)));
        // Phases come from channelNoise, so in a decorrelated part the channels share frequencies
        // but differ in phase.
        phases.push_back (v.channelNoise.range (0.0, 2.0 * pi));
    }
    auto hp1 = Biquad::highPass (r.range (3500.0, 5000.0), 0.7, v.rate);
    auto hp2 = Biquad::highPass (3500.0, 0.7, v.rate);
    // Of the 30 crashes, indices 2, 12 and 22 are reversed.
    const bool reversed = v.index % 10 == 2; // a reverse crash now and then

    Channel out ((size_t) frames (length, v.rate));
    for (size_t n = 0; n < out.size(); ++n)
    {
        const double t = (double) n / v.rate;
        double shimmer = 0.0;
        for (int i = 0; i < partials; ++i)
            shimmer += std::sin (2.0 * pi * freqs[(size_t) i] * t + phases[(size_t) i]);
        const double raw = shimmer / partials * 0.5 + v.channelNoise.noise();
        const double attack = std::min (1.0, t / 0.002);
        out[n] = hp2.process (hp1.process (raw)) * std::exp (-t / decay) * attack;
    }
    // The reversal happens before normaliseAndFade, so the fade still lands on the file's new end.
    if (reversed)
        std::reverse (out.begin(), out.end());
    return out;
}

Channel rim (Voice& v)
{
    auto& r = v.sound;
    const double length = r.range (0.07, 0.12);
    const double ring = r.range (1400.0, 2400.0), body = r.range (400.0, 600.0);
    const double decay = r.range (0.008, 0.018);
    auto resonator = Biquad::bandPass (ring, 6.0, v.rate);

    Channel out ((size_t) frames (length, v.rate));
    for (size_t n = 0; n < out.size(); ++n)
    {
        const double t = (double) n / v.rate;
        // Only the first four samples excite the resonator; the narrow band-pass (q 6) rings on
        // after them, scaled by 20.
        const double click = n < 4 ? v.channelNoise.noise() : 0.0;
        out[n] = resonator.process (click) * 20.0 * std::exp (-t / (decay * 2.0))
                 + std::sin (2.0 * pi * body * t) * std::exp (-t / decay) * 0.5;
    }
    return out;
}

struct Part
{
    const char* prefix;
    // The number of samples written for this part, named prefix01 upwards.
    int count;
    Channel (*synth) (Voice&);
    // When false, every channel of a sample is identical.
    bool decorrelate; // noisy parts get a different noise per channel for width
};

// 386 samples in all; sampleNumber keeps counting across parts, so the formats keep rotating
// across part boundaries.
const Part parts[] = {
    { "kick", 64, kick, false },  { "snare", 64, snare, true },           { "hihat", 55, hiHat, true },
    { "openhat", 13, openHat, true }, { "808", 25, eightOhEight, false }, { "clap", 64, clap, true },
    { "perc", 64, percussion, true }, { "crash", 30, crash, true },       { "rim", 7, rim, false },
};

/** Every combination of rate, sample format and channel count comes round in turn. */
Format formatFor (int sampleNumber)
{
    static constexpr int rates[] = { 44100, 48000, 32000 };
    static constexpr int bits[] = { 16, 24, 32 };
    // Sample 13 gives rates[1] = 48000, bits[4 % 3] = 24 and 1 + 1 % 2 = 2 channels; the pattern
    // repeats every 18 samples.
    return { rates[sampleNumber % 3], bits[(sampleNumber / 3) % 3], 1 + (sampleNumber / 9) % 2 };
}

void putLE (std::string& out, std::uint32_t value, int bytes)
{
    // Little-endian, lowest byte first; a negative sample cast to uint32 keeps its
    // two's-complement low bytes, so writing 3 bytes gives a valid 24-bit sample.
    for (int i = 0; i < bytes; ++i)
        out.push_back ((char) ((value >> (8 * i)) & 0xff));
}

std::string wavBytes (const std::vector<Channel>& channels, const Format& format)
{
    const bool isFloat = format.bits == 32;
    // Requires at least one channel, with all channels the same length as the first.
    const auto numFrames = (std::uint32_t) channels[0].size();
    const auto numChannels = (std::uint32_t) channels.size();
    const std::uint32_t bytesPerSample = (std::uint32_t) format.bits / 8;
    const std::uint32_t dataBytes = numFrames * numChannels * bytesPerSample;
    // The float header adds a 2-byte extension size (written as 0 below) and a 12-byte fact chunk
    // holding the frame count.
    const std::uint32_t fmtBytes = isFloat ? 18 : 16;

    std::string out;
    out += "RIFF";
    // The RIFF size covers everything after its first 8 bytes: 16-bit mono with 1000 frames gives
    // 4 + 24 + 0 + 8 + 2000 = 2036.
    putLE (out, 4 + (8 + fmtBytes) + (isFloat ? 12 : 0) + 8 + dataBytes, 4);
    out += "WAVEfmt ";
    putLE (out, fmtBytes, 4);
    // Format tag 3 marks IEEE float; 1 marks integer PCM.
    putLE (out, isFloat ? 3 : 1, 2);
    putLE (out, numChannels, 2);
    putLE (out, (std::uint32_t) format.rate, 4);
    putLE (out, (std::uint32_t) format.rate * numChannels * bytesPerSample, 4);
    putLE (out, numChannels * bytesPerSample, 2);
    putLE (out, (std::uint32_t) format.bits, 2);
    if (isFloat)
    {
        putLE (out, 0, 2);
        out += "fact";
        putLE (out, 4, 4);
        putLE (out, numFrames, 4);
    }
    out += "data";
    putLE (out, dataBytes, 4);

    for (std::uint32_t n = 0; n < numFrames; ++n)
    {
        for (auto& channel : channels)
        {
            // Clamps to [-1, 1] so the integer conversion below cannot overflow.
            const double x = std::max (-1.0, std::min (1.0, channel[n]));
            if (isFloat)
            {
                const float f = (float) x;
                std::uint32_t word;
                static_assert (sizeof (word) == sizeof (f));
                std::memcpy (&word, &f, sizeof (word));
                putLE (out, word, 4);
            }
            else
            {
                // Full scale is 32767 for 16 bits and 8388607 for 24.
                const double full = (double) ((1 << (format.bits - 1)) - 1);
                putLE (out, (std::uint32_t) (std::int32_t) std::lround (x * full), (int) bytesPerSample);
            }
        }
    }
    return out;
}

void normaliseAndFade (std::vector<Channel>& channels, double rate)
{
    double peak = 0.0;
    for (auto& channel : channels)
        for (auto x : channel)
            peak = std::max (peak, std::abs (x));
    // One gain serves all channels, so the balance between them stays as synthesised; a silent
    // sample gets gain 0 rather than a division by zero.
    const double gain = peak > 0.0 ? peakLevel / peak : 0.0;
    const int fade = frames (fadeOutSeconds, rate);
    for (auto& channel : channels)
    {
        const int size = (int) channel.size();
        for (int n = 0; n < size; ++n)
        {
            const int fromEnd = size - 1 - n;
            // The last fade frames ramp down to exactly 0: with fade 176, the final sample has
            // fromEnd 0 and the one 88 from the end is at half gain.
            channel[(size_t) n] *= gain * (fromEnd < fade ? (double) fromEnd / fade : 1.0);
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        // A wrong argument count exits with 2; a failed write exits with 1.
        return 2;
    }
    const std::string folder = argv[1];

    int sampleNumber = 0;
    for (int p = 0; p < (int) std::size (parts); ++p)
    {
        const auto& part = parts[p];
        for (int i = 0; i < part.count; ++i, ++sampleNumber)
        {
            const auto format = formatFor (sampleNumber);
            // Each part's seeds start 1000003 apart and grow by one per sample, so no two samples
            // share a seed.
            const auto seed = (std::uint64_t) (p + 1) * 1000003u + (std::uint64_t) i;

            std::vector<Channel> channels;
            for (int c = 0; c < format.channels; ++c)
            {
                // channelNoise adds the channel number only for decorrelated parts; otherwise both
                // channels get the same seeds and come out identical.
                Voice voice { (double) format.rate, i, Random { seed }, Random { seed * 31u + (part.decorrelate ? (std::uint64_t) c : 0u) } };
                channels.push_back (part.synth (voice));
            }
            normaliseAndFade (channels, format.rate);

            const auto number = std::to_string (i + 1);
            // Numbers are zero-padded to two digits: kick01 to kick64.
            const auto path = folder + "/" + part.prefix + (number.size() < 2 ? "0" : "") + number + ".wav";
            std::ofstream file (path, std::ios::binary);
            const auto bytes = wavBytes (channels, format);
            file.write (bytes.data(), (std::streamsize) bytes.size());
            // Checking the stream after the write also catches a file that could not be opened,
            // since writing to a failed stream leaves it failed.
            if (! file)
            {
                std::fprintf (stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
