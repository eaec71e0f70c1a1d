#include "LocalMediaJob.h"

#include "JobInternals.h"
#include "MediaSpectrum.h"
#include "SampleIo.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

using sampleio::FileHandle;

namespace {

constexpr int length = 2048; // transform length: about 43 ms at 48 kHz
constexpr int hop = 512;     // 75 % overlap
constexpr int ringMask = length - 1;
constexpr int bins = length / 2 + 1;
constexpr float rate = 48000.0f;
constexpr std::size_t chunkBytes = 65536;

// What the inverse transform has to carry per hop. Most rules give out a single real signal
// per hop, u·M (the output is then L' = R'), or the input plus one: with t = 1, L' = L + (u − 1)·M
// and R' = R + (u − 1)·M. One complex inverse transform then carries two hops, the first as its
// real part and the second as its imaginary part, as the forward one carries two channels.
// The others need both channels back from every hop; where u = t, L' = u·L and R' = u·R, and
// the spectrum of L + iR is simply scaled bin by bin.
enum class Shape { stereo, scaled, single, correction };

// The sine window, one value per sample. The sine runs in double and is rounded once, so the
// result does not depend on the C library's sinf; π is the float just below it, 3.1415925.
const std::array<float, length>& window()
{
    alignas(64) static const std::array<float, length> values = [] {
        std::array<float, length> w {};
        const float pi = 3.1415925f;
        const float step = 1.0f / float(length);
        for (int n = 0; n < length; ++n) {
            const float phase = ((float(n) + 0.5f) * pi) * step;
            w[std::size_t(n)] = float(std::sin(double(phase)));
        }
        return w;
    }();
    return values;
}

inline float clamp01(float x)
{
    return std::min(std::max(x, 0.0f), 1.0f);
}

float binFrequency(int k)
{
    return (float(k) * rate) * (1.0f / float(length));
}

// Each rule sets the factor u of the mid and t of the side for bin k, from the smoothed mid
// power y (never 0) and side power x. Written without branches so that the bin loop vectorises.
template <bool extract>
struct VocalRule {
    static constexpr Shape shape = extract ? Shape::single : Shape::correction;
    alignas(64) std::array<float, bins> band {};

    VocalRule()
    {
        for (int k = 0; k < bins; ++k) {
            const float f = binFrequency(k);
            band[std::size_t(k)] = clamp01(std::min((f - 62.0f) / 70.0f, (14500.0f - f) / 5500.0f));
        }
    }
    // The factor of the mid in the one signal of the hop: u = c × band for the extraction (t = 0),
    // u − 1 = −c × band for the removal (t = 1), whose output is the input plus that signal.
    inline __attribute__((always_inline)) float factor(int k, float y, float x)
    {
        const float c = clamp01((y / (12.0f * x + y) - 0.055f) / 0.93f);
        const float centre = c * band[std::size_t(k)];
        return extract ? centre : -centre;
    }
};

struct VoiceRule {
    static constexpr Shape shape = Shape::single;
    alignas(64) std::array<float, bins> band {};
    alignas(64) std::array<float, bins> boost {};
    alignas(64) std::array<float, bins> noise {};
    alignas(64) std::array<float, bins> gain {};

    VoiceRule()
    {
        for (int k = 0; k < bins; ++k) {
            const float f = binFrequency(k);
            band[std::size_t(k)] = clamp01(std::min((f - 65.0f) / 65.0f, (8200.0f - f) / 2500.0f));
            boost[std::size_t(k)] = 1300.0f < f && f < 3900.0f ? 1.15f : 1.0f;
        }
    }
    inline __attribute__((always_inline)) void operator()(int k, float y, float x, float& u, float& t)
    {
        const std::size_t i = std::size_t(k);
        // The floor starts at 15 % of the first level, then rises slowly, never above the level.
        const float start = noise[i] == 0.0f ? 0.15f * y : noise[i];
        const float floorLevel = std::min(0.001f * y + 1.024f * start, y);
        noise[i] = floorLevel;
        const float ratio = (y / (6.0f * x + y)) * 0.84f + 0.16f;
        const float floorTerm = std::max(1.0f - 1.4f * floorLevel / y, 0.22f);
        const float target = ((ratio * band[i]) * floorTerm) * boost[i];
        const float previous = gain[i];
        const float r = previous < target ? 0.86f : 0.34f;
        const float next = previous + (target - previous) * r;
        gain[i] = next;
        u = next;
        t = 0.0f;
    }
    inline __attribute__((always_inline)) float factor(int k, float y, float x)
    {
        float u, t;
        (*this)(k, y, x, u, t);
        return u;
    }
};

struct EchoRule {
    static constexpr Shape shape = Shape::scaled;
    alignas(64) std::array<float, bins> envelope {};
    alignas(64) std::array<float, bins> gain {};

    inline __attribute__((always_inline)) void operator()(int k, float y, float x, float& u, float& t)
    {
        const std::size_t i = std::size_t(k);
        const float total = x + y;
        const float peak = std::max(envelope[i] * 0.91f, total);
        envelope[i] = peak;
        const float target = clamp01((peak / total - 1.7f) * 0.25f);
        const float previous = gain[i];
        const float r = previous < target ? 0.32f : 0.88f;
        const float next = previous + (target - previous) * r;
        gain[i] = next;
        u = t = 1.0f - 0.63f * next;
    }
    inline __attribute__((always_inline)) float factor(int k, float y, float x)
    {
        float u, t;
        (*this)(k, y, x, u, t);
        return u;
    }
};

struct OverrideRule {
    static constexpr Shape shape = Shape::stereo;
    const LocalMediaJob::BinRule& rule;
    void operator()(int k, float, float, float& u, float& t)
    {
        u = 1.0f;
        t = 1.0f;
        rule(k, u, t);
    }
};

// Reads the input in large pieces; the hop still takes 512 frames at a time.
class Reader {
public:
    Reader(int fd, sampleio::Feed* feed)
        : m_fd(fd)
        , m_feed(feed)
        , m_buffer(chunkBytes)
        , m_scratch(std::size_t(hop) * 8)
    {
    }
    // The next `size` bytes (at most one hop); `got` says how many came, fewer only where the
    // file ends. Points into the read buffer when the hop lies whole inside it, which is the
    // rule: the buffer holds a whole number of hops.
    const char* take(std::size_t size, std::size_t& got)
    {
        if (m_filled - m_position >= size) {
            const char* data = m_buffer.data() + m_position;
            m_position += size;
            got = size;
            return data;
        }
        char* out = m_scratch.data();
        got = 0;
        while (got < size) {
            if (m_position == m_filled) {
                const long long count = sampleio::readFully(m_fd, m_buffer.data(), m_buffer.size(), m_feed);
                if (count < 0)
                    throw systemFailure(errno);
                if (count == 0)
                    break;
                m_position = 0;
                m_filled = std::size_t(count);
                if (got == 0 && m_filled >= size) {
                    m_position = size;
                    got = size;
                    return m_buffer.data();
                }
            }
            const std::size_t part = std::min(size - got, m_filled - m_position);
            std::memcpy(out + got, m_buffer.data() + m_position, part);
            m_position += part;
            got += part;
        }
        return m_scratch.data();
    }

private:
    int m_fd;
    sampleio::Feed* m_feed;
    std::vector<char> m_buffer;
    std::vector<char> m_scratch;
    std::size_t m_position = 0;
    std::size_t m_filled = 0;
};

struct Outcome {
    long long frames = 0; // of the input
    long long written = 0;
    float peak = 0.0f;
    double midEnergy = 0.0;
    double sideEnergy = 0.0;
};

// The per-hop loops below are built for AVX-512, for AVX2 and for the baseline, and the best
// one the processor has is picked when the program loads. Contraction is off for this file, so
// no build fuses a multiply and an add, and all of them round every operation alike: the
// results are bit-identical whichever runs.
#define OSTREL_VECTOR_LOOP [[gnu::target_clones("avx512f", "avx2", "default")]]

// A sample that is not finite is taken as silence.
inline __attribute__((always_inline)) float finiteOrZero(const char* bytes)
{
    const float value = sampleio::loadFloat(bytes);
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : value;
}

// The hop's `fresh` frames split into the two channels of the input ring, zeros after them.
OSTREL_VECTOR_LOOP
void deinterleave(const char* __restrict bytes, int fresh, float* __restrict left, float* __restrict right)
{
    for (int u = 0; u < fresh; ++u) {
        left[u] = finiteOrZero(bytes + 8 * u);
        right[u] = finiteOrZero(bytes + 8 * u + 4);
    }
    for (int u = fresh; u < hop; ++u)
        left[u] = right[u] = 0.0f;
}

// The output fed back one lag later cancels a single echo of that gain. The line holds one
// frame (left, right) per slot; slot m mod lag belongs to frame m.
OSTREL_VECTOR_LOOP
void cancelEcho(float* __restrict left, float* __restrict right, float* __restrict line, int lag, float gain,
                int& position)
{
    for (int u = 0; u < hop;) {
        // A run of slots without a wrap: each is read and written once.
        const int run = std::min(hop - u, lag - position);
        float* __restrict frameSlots = line + 2 * position;
        for (int i = 0; i < run; ++i) {
            const float l = left[u + i] - gain * frameSlots[2 * i];
            const float r = right[u + i] - gain * frameSlots[2 * i + 1];
            frameSlots[2 * i] = l;
            frameSlots[2 * i + 1] = r;
            left[u + i] = l;
            right[u + i] = r;
        }
        u += run;
        position += run;
        if (position == lag)
            position = 0;
    }
}

// The two sums in eight lanes each, frame i of a hop into lane i mod 8, in double: a single
// running sum would wait on its previous addition for every frame. The lanes are added up in a
// fixed order at the end, so the result does not depend on the build either.
typedef double EnergyLanes __attribute__((vector_size(32)));

struct Energies {
    EnergyLanes mid[2] = {};
    EnergyLanes side[2] = {};

    double total(const EnergyLanes (&lanes)[2]) const
    {
        double sum = 0.0;
        for (const EnergyLanes& half : lanes)
            for (int l = 0; l < 4; ++l)
                sum += half[l];
        return sum;
    }
};

OSTREL_VECTOR_LOOP
void addEnergies(const float* __restrict left, const float* __restrict right, Energies& energies)
{
    typedef float Quad __attribute__((vector_size(16)));
    EnergyLanes mid0 = energies.mid[0], mid1 = energies.mid[1];
    EnergyLanes side0 = energies.side[0], side1 = energies.side[1];
    for (int u = 0; u < hop; u += 8) {
        Quad l0, l1, r0, r1;
        std::memcpy(&l0, left + u, sizeof l0);
        std::memcpy(&l1, left + u + 4, sizeof l1);
        std::memcpy(&r0, right + u, sizeof r0);
        std::memcpy(&r1, right + u + 4, sizeof r1);
        const EnergyLanes dl0 = __builtin_convertvector(l0, EnergyLanes), dl1 = __builtin_convertvector(l1, EnergyLanes);
        const EnergyLanes dr0 = __builtin_convertvector(r0, EnergyLanes), dr1 = __builtin_convertvector(r1, EnergyLanes);
        const EnergyLanes m0 = dl0 + dr0, m1 = dl1 + dr1, s0 = dl0 - dr0, s1 = dl1 - dr1;
        mid0 += m0 * m0;
        mid1 += m1 * m1;
        side0 += s0 * s0;
        side1 += s1 * s1;
    }
    energies.mid[0] = mid0;
    energies.mid[1] = mid1;
    energies.side[0] = side0;
    energies.side[1] = side1;
}

// Bin k of the transform of L + iR and its mirror j (at k in `mre`, `mim`), split into the
// two channel spectra and formed into mid M and side S, whose powers are smoothed in place.
// Its pointers are plain: the callers' restricted ones carry over, and restricted ones here
// would cost GCC the proof it needs to vectorise the callers' loops without alias checks.
struct MidSide
{
    float zrk, zik, zrj, zij;
    float reM, imM, reS, imS;
    float mid, side;
};

inline __attribute__((always_inline)) MidSide splitBin(int k, const float* re, const float* im, const float* mre,
                                                       const float* mim, float* midPow, float* sidePow)
{
    const float zrk = re[k], zik = im[k], zrj = mre[k], zij = mim[k];
    const float reL = 0.5f * (zrk + zrj), imL = 0.5f * (zik - zij);
    const float reR = 0.5f * (zik + zij), imR = 0.5f * (zrj - zrk);
    const float reM = 0.5f * (reL + reR), imM = 0.5f * (imL + imR);
    const float reS = 0.5f * (reL - reR), imS = 0.5f * (imL - imR);
    const float mid = 0.5f * (reM * reM + imM * imM) + 0.5f * midPow[k];
    const float side = 0.5f * (reS * reS + imS * imS) + 0.5f * sidePow[k];
    midPow[k] = mid;
    sidePow[k] = side;
    return {zrk, zik, zrj, zij, reM, imM, reS, imS, mid, side};
}

// Bins 2048 − k of `re`, `im` in the order of k, into `mre`, `mim`.
inline __attribute__((always_inline)) void mirrorBins(const float* __restrict re, const float* __restrict im,
                                                      float* __restrict mre, float* __restrict mim)
{
    mre[0] = re[0];
    mim[0] = im[0];
    for (int k = 1; k < bins; ++k) {
        mre[k] = re[length - k];
        mim[k] = im[length - k];
    }
}

// The mirrored bins back in place: bins 2048 − k of `re`, `im` from `mre`, `mim` at k. Bins 0
// and 1024 are their own mirrors, so theirs are the values that stay.
inline __attribute__((always_inline)) void unmirrorBins(const float* __restrict mre, const float* __restrict mim,
                                                        float* __restrict re, float* __restrict im)
{
    re[0] = mre[0];
    im[0] = mim[0];
    for (int k = 1; k < bins; ++k) {
        re[length - k] = mre[k];
        im[length - k] = mim[k];
    }
}

// One bin k and its mirror j of the transform of L + iR: split into the two channel spectra,
// form mid M and side S, smooth their powers, apply the rule, and write back the spectrum of
// L' + iR' with L' = u·M + t·S and R' = u·M − t·S. Bin j's values are at k in the mirror
// arrays `mre`, `mim`, in and out.
template <typename Rule>
inline __attribute__((always_inline)) void shapeBin(int k, float* __restrict re, float* __restrict im,
                                                    float* __restrict mre, float* __restrict mim,
                                                    float* __restrict midPow, float* __restrict sidePow, Rule& rule)
{
    const MidSide b = splitBin(k, re, im, mre, mim, midPow, sidePow);
    float u = 1.0f, t = 1.0f;
    rule(k, b.mid + 1e-16f, b.side, u, t);
    const float reL2 = u * b.reM + t * b.reS, imL2 = u * b.imM + t * b.imS;
    const float reR2 = u * b.reM - t * b.reS, imR2 = u * b.imM - t * b.imS;
    re[k] = reL2 - imR2;
    im[k] = imL2 + reR2;
    mre[k] = reL2 + imR2;
    mim[k] = reR2 - imL2;
}

// The mirrored bins 2048 − k go through arrays of their own, in the order of k, so that every
// loop here runs forwards over independent values and needs no compiler-specific promise about
// overlap. Bins 0 and 1024 are their own mirrors: their mirrored pair of writes comes last and
// is the one that stays.
template <typename Rule>
inline __attribute__((always_inline)) void shapeAllBins(float* __restrict re, float* __restrict im,
                                                        float* __restrict midPow, float* __restrict sidePow,
                                                        Rule& rule)
{
    alignas(64) float mre[bins], mim[bins];
    mirrorBins(re, im, mre, mim);
    for (int k = 0; k < bins; ++k)
        shapeBin(k, re, im, mre, mim, midPow, sidePow, rule);
    unmirrorBins(mre, mim, re, im);
}

// One plain function per rule: a processor-specific build is picked per function, and not
// every compiler can pick one for a template.
// The same split and smoothing as shapeBin, for a rule whose u and t are equal: bins k and
// 2048 − k of the spectrum of L + iR are both to be scaled by u, which goes to `factors`.
OSTREL_VECTOR_LOOP
void binFactors(const float* __restrict re, const float* __restrict im, float* __restrict midPow,
                float* __restrict sidePow, float* __restrict factors, EchoRule& rule)
{
    alignas(64) float mre[bins], mim[bins];
    mirrorBins(re, im, mre, mim);
    for (int k = 0; k < bins; ++k) {
        const MidSide b = splitBin(k, re, im, mre, mim, midPow, sidePow);
        factors[k] = rule.factor(k, b.mid + 1e-16f, b.side);
    }
}

// The spectrum scaled by those factors, bins k and 2048 − k by factor k.
OSTREL_VECTOR_LOOP
void scaleSpectrum(float* __restrict outRe, float* __restrict outIm, const float* __restrict re,
                   const float* __restrict im, const float* __restrict factors)
{
    for (int k = 0; k < bins; ++k) {
        outRe[k] = factors[k] * re[k];
        outIm[k] = factors[k] * im[k];
    }
    for (int k = 1; k < bins - 1; ++k) {
        outRe[length - k] = factors[k] * re[length - k];
        outIm[length - k] = factors[k] * im[length - k];
    }
}

// The test seam calls a function per bin, which no vector build would speed up.
void shapeBins(float* __restrict re, float* __restrict im, float* __restrict midPow, float* __restrict sidePow,
               OverrideRule& rule)
{
    shapeAllBins(re, im, midPow, sidePow, rule);
}

// One hop's single real signal q = f·M, for the rules that give out one (see Shape): the same
// split and smoothing as shapeBin, then only the half spectrum of q, bins 0 … 1024.
template <typename Rule>
inline __attribute__((always_inline)) void halfBins(const float* __restrict re, const float* __restrict im,
                                                    float* __restrict midPow, float* __restrict sidePow,
                                                    float* __restrict qre, float* __restrict qim, Rule& rule)
{
    alignas(64) float mre[bins], mim[bins];
    mirrorBins(re, im, mre, mim);
    for (int k = 0; k < bins; ++k) {
        const MidSide b = splitBin(k, re, im, mre, mim, midPow, sidePow);
        const float f = rule.factor(k, b.mid + 1e-16f, b.side);
        qre[k] = f * b.reM;
        qim[k] = f * b.imM;
    }
}

OSTREL_VECTOR_LOOP
void halfBins(const float* __restrict re, const float* __restrict im, float* __restrict midPow,
              float* __restrict sidePow, float* __restrict qre, float* __restrict qim, VocalRule<false>& rule)
{
    halfBins<VocalRule<false>>(re, im, midPow, sidePow, qre, qim, rule);
}

OSTREL_VECTOR_LOOP
void halfBins(const float* __restrict re, const float* __restrict im, float* __restrict midPow,
              float* __restrict sidePow, float* __restrict qre, float* __restrict qim, VocalRule<true>& rule)
{
    halfBins<VocalRule<true>>(re, im, midPow, sidePow, qre, qim, rule);
}

OSTREL_VECTOR_LOOP
void halfBins(const float* __restrict re, const float* __restrict im, float* __restrict midPow,
              float* __restrict sidePow, float* __restrict qre, float* __restrict qim, VoiceRule& rule)
{
    halfBins<VoiceRule>(re, im, midPow, sidePow, qre, qim, rule);
}

// Two real signals' half spectra A and B as the whole spectrum of A + iB, the mirrored bins
// through arrays of their own as in shapeAllBins.
OSTREL_VECTOR_LOOP
void pairSpectra(float* __restrict re, float* __restrict im, const float* __restrict are,
                 const float* __restrict aim, const float* __restrict bre, const float* __restrict bim)
{
    alignas(64) float mre[bins], mim[bins];
    for (int k = 0; k < bins; ++k) {
        re[k] = are[k] - bim[k];
        im[k] = aim[k] + bre[k];
        mre[k] = are[k] + bim[k];
        mim[k] = bre[k] - aim[k];
    }
    unmirrorBins(mre, mim, re, im);
}

// The input ring of `frames` frames holds the last ones, the 2048 oldest first from `start`, in
// one or two runs.
OSTREL_VECTOR_LOOP
void windowed(float* __restrict out, const float* __restrict ring, const float* __restrict w, int start,
              int frames)
{
    const int first = std::min(length, frames - start);
    for (int n = 0; n < first; ++n)
        out[n] = ring[start + n] * w[n];
    for (int n = first; n < length; ++n)
        out[n] = ring[n - first] * w[n];
}

OSTREL_VECTOR_LOOP
void overlapAdd(float* __restrict ring, const float* __restrict in, const float* __restrict g, int start)
{
    const int first = length - start;
    for (int n = 0; n < first; ++n)
        ring[start + n] += g[n] * in[n];
    for (int n = first; n < length; ++n)
        ring[n - first] += g[n] * in[n];
}

// The loudest |x| of `values`, as if raised one value at a time from `peak` (a NaN never
// raises it). Kept in eight lanes so that it vectorises; the largest value is the same in any
// order.
OSTREL_VECTOR_LOOP
float raisePeak(float peak, const float* __restrict values, int count)
{
    typedef float Lanes __attribute__((vector_size(32)));
    typedef std::uint32_t Bits __attribute__((vector_size(32)));
    Lanes lanes = {};
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        Lanes block;
        std::memcpy(&block, values + i, sizeof block);
        const Lanes size = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(block) & 0x7fffffffu);
        lanes = size > lanes ? size : lanes;
    }
    for (; i < count; ++i) {
        const float size = std::fabs(values[i]);
        peak = size > peak ? size : peak;
    }
    for (int l = 0; l < 8; ++l)
        peak = lanes[l] > peak ? lanes[l] : peak;
    return peak;
}

// The first `count` frames from the output ring into `out`, h floats each (left, then right).
OSTREL_VECTOR_LOOP
void interleave(float* __restrict out, const float* __restrict left, const float* __restrict right, int count,
                int channels)
{
    if (channels == 1) {
        std::memcpy(out, left, sizeof(float) * std::size_t(count));
        return;
    }
    for (int u = 0; u < count; ++u) {
        out[2 * u] = left[u];
        out[2 * u + 1] = right[u];
    }
}

// The first `count` frames of the input plus the correction, h floats each (left, then right).
OSTREL_VECTOR_LOOP
void addCorrection(float* __restrict out, const float* __restrict left, const float* __restrict right,
                   const float* __restrict correction, int count, int channels)
{
    if (channels == 1) {
        for (int u = 0; u < count; ++u)
            out[u] = left[u] + correction[u];
        return;
    }
    for (int u = 0; u < count; ++u) {
        out[2 * u] = left[u] + correction[u];
        out[2 * u + 1] = right[u] + correction[u];
    }
}

// The processing runs in two stages that every hop passes through in turn. The first reads,
// cancels the echo, sums the energies, transforms and applies the rule: all of it carries state
// from hop to hop. The second puts the spectrum to transform back together (pairs two hops'
// half spectra, or scales the bins by their factors), transforms back, overlaps and adds, and
// gives out and writes what is complete. On two threads a file takes about the time of the
// slower stage; the results are the same bit for bit, as each stage does the same operations in
// the same order either way.
//
// Where every bin is scaled by one factor, the window, the forward transform and the rule go to
// a middle stage of their own: reading and the echo comb carry little work, the two transforms
// most of it, and with three stages each transform has a thread. The first stage then hands on
// only the hop's new frames, the middle one only the scaled spectrum.

// Hops in flight, at most about 3 MiB of slots in all, fixed whatever the length: more than the
// last stage's core keeps in its own cache, so that the first stage refills slots that have left it,
// which measured faster than a ring of 16.
constexpr std::uint32_t queueSlots = 128;
// A waiting stage sleeps until this many slots are ready for it, so that the other one wakes it
// once per few hops rather than every hop.
constexpr std::uint32_t wakeBatch = 32;

// What the first stage hands on for one inverse transform.
template <Shape shape>
struct HopSlot {
    static constexpr bool correction = shape == Shape::correction;
    static constexpr bool paired = shape == Shape::single || shape == Shape::correction;
    static constexpr bool scaled = shape == Shape::scaled;
    // The spectrum to transform back, of one hop's two channels.
    alignas(64) std::array<float, paired ? 0 : length> re, im;
    // Where there is a middle stage: the hop's new frames of the two channels, echo cancelled.
    alignas(64) std::array<float, scaled ? hop : 0> hopLeft, hopRight;
    // For the rules that give out one signal: the half spectra of two hops' signals, which go
    // back as the real and imaginary parts of one transform (see Shape).
    alignas(64) std::array<float, paired ? bins : 0> firstRe, firstIm, secondRe, secondIm;
    // Where the output is the input plus a correction: the input frames that the output of each
    // of the two hops is added to. The first stage's ring no longer holds them once it has run
    // ahead.
    alignas(64) std::array<float, correction ? 2 * hop : 0> inLeft, inRight;
    long long first = 0;   // the position of the hop that the real part (or the whole) completes
    long long second = -1; // that of the hop in the imaginary part, or −1
    long long frames = -1; // the input's length as known then, −1 while a feed still writes it
    bool end = false;      // the first stage has ended; nothing follows

    const float* inputLeft(int which) const
    {
        if constexpr (correction)
            return inLeft.data() + which * hop;
        return nullptr;
    }
    const float* inputRight(int which) const
    {
        if constexpr (correction)
            return inRight.data() + which * hop;
        return nullptr;
    }
};

// The second stage: the inverse transform, the overlap-add, and the output ring, the peak and
// the pending bytes of what is given out.
template <Shape shape>
class OutputStage {
public:
    OutputStage(const MediaSpectrum& spectrum, int writerFd, int channels)
        : m_spectrum(spectrum)
        , m_writerFd(writerFd)
        , m_channels(channels)
        , m_buffers(std::make_unique<Buffers>())
        , m_pending(chunkFloats + std::size_t(hop) * 2)
    {
        Buffers& b = *m_buffers;
        const std::array<float, length>& w = window();
        for (int n = 0; n < length; ++n) // the transform's 2048 times the factor 2 that the squared windows sum to
            b.synthesis[std::size_t(n)] = w[std::size_t(n)] * (1.0f / 4096.0f);
        for (auto* zeros : {&b.outLeft, &b.outRight, &b.re, &b.im, &b.left, &b.right})
            zeros->fill(0.0f);
    }

    void take(const HopSlot<shape>& slot)
    {
        Buffers& b = *m_buffers;
        if constexpr (shape == Shape::stereo) {
            m_spectrum.synthesize(slot.re.data(), slot.im.data(), b.left.data(), b.right.data());
        } else if constexpr (shape == Shape::scaled) {
            // The middle stage wrote the slot on another processor: read in order, the spectrum
            // comes over faster than in the order in which the transform reads it.
            std::copy_n(slot.re.begin(), length, b.re.begin());
            std::copy_n(slot.im.begin(), length, b.im.begin());
            m_spectrum.synthesize(b.re.data(), b.im.data(), b.left.data(), b.right.data());
        } else {
            pairSpectra(b.re.data(), b.im.data(), slot.firstRe.data(), slot.firstIm.data(), slot.secondRe.data(),
                        slot.secondIm.data());
            m_spectrum.synthesize(b.re.data(), b.im.data(), b.left.data(), b.right.data());
        }
        if constexpr (shape == Shape::stereo || shape == Shape::scaled) {
            const int start = int(slot.first & ringMask);
            overlapAdd(b.outLeft.data(), b.left.data(), b.synthesis.data(), start);
            // A one-channel output never reads the right channel.
            if (m_channels == 2)
                overlapAdd(b.outRight.data(), b.right.data(), b.synthesis.data(), start);
            giveOut(slot.first, slot.frames, nullptr, nullptr);
        } else {
            overlapAdd(b.outLeft.data(), b.left.data(), b.synthesis.data(), int(slot.first & ringMask));
            giveOut(slot.first, slot.frames, slot.inputLeft(0), slot.inputRight(0));
            if (slot.second >= 0) {
                overlapAdd(b.outLeft.data(), b.right.data(), b.synthesis.data(), int(slot.second & ringMask));
                giveOut(slot.second, slot.frames, slot.inputLeft(1), slot.inputRight(1));
            }
        }
    }

    long long written() const { return m_written; }
    float peak() const { return m_peak; }

private:
    static constexpr std::size_t chunkFloats = chunkBytes / sizeof(float);

    // Gives out the output frames that the hop at `position` completed, the oldest 512 of the
    // output ring, one run from `start`; before the file's start they only hold tails of frames
    // before time 0, which are dropped. Their ring frames are cleared for the hop 2048 later.
    // `inLeft`, `inRight`: the input frames of the same index, for the correction.
    void giveOut(long long position, long long frames, const float* inLeft, const float* inRight)
    {
        Buffers& b = *m_buffers;
        const int start = int(position & ringMask);
        if (position >= length) {
            const long long known = frames >= 0 ? frames : std::numeric_limits<long long>::max();
            const int count = int(std::min<long long>(known - m_written, hop));
            float* const out = m_pending.data() + m_pendingFloats;
            if constexpr (shape == Shape::correction)
                addCorrection(out, inLeft, inRight, b.outLeft.data() + start, count, m_channels);
            else if constexpr (shape == Shape::single)
                interleave(out, b.outLeft.data() + start, b.outLeft.data() + start, count, m_channels);
            else
                interleave(out, b.outLeft.data() + start, b.outRight.data() + start, count, m_channels);
            const int values = count * m_channels;
            m_peak = raisePeak(m_peak, out, values);
            m_pendingFloats += std::size_t(values);
            m_written += count;
            if (m_pendingFloats >= chunkFloats || (m_written == frames && m_pendingFloats > 0)) {
                if constexpr (std::endian::native == std::endian::big)
                    for (std::size_t i = 0; i < m_pendingFloats; ++i)
                        sampleio::storeFloat(reinterpret_cast<char*>(m_pending.data() + i), m_pending[i]);
                if (!sampleio::writeFully(m_writerFd, reinterpret_cast<const char*>(m_pending.data()),
                                          m_pendingFloats * sizeof(float)))
                    throw systemFailure(errno);
                m_pendingFloats = 0;
            }
        }
        std::fill_n(b.outLeft.begin() + start, hop, 0.0f);
        if constexpr (shape == Shape::stereo || shape == Shape::scaled)
            std::fill_n(b.outRight.begin() + start, hop, 0.0f);
    }

    // Aligned to the widest vector, as the ring positions of a hop are multiples of 512; the
    // transform's outputs as its planned arrays are.
    struct Buffers {
        alignas(64) std::array<float, length> synthesis;
        alignas(64) std::array<float, length> outLeft, outRight;
        alignas(64) std::array<float, length> re, im, left, right;
    };

    const MediaSpectrum& m_spectrum;
    const int m_writerFd;
    const int m_channels;
    const std::unique_ptr<Buffers> m_buffers;
    // Whole hops of output, flushed once they reach a chunk.
    std::vector<float> m_pending;
    std::size_t m_pendingFloats = 0;
    long long m_written = 0;
    float m_peak = 0.0f;
};

// The middle stage, where there is one: the window, the forward transform and the rule of each
// hop, in hop order. It cannot fail.
template <Shape shape>
class HopShaper {
public:
    virtual void shapeHop(HopSlot<shape>& slot) noexcept = 0;

protected:
    ~HopShaper() = default;
};

// For the rules whose u and t are equal: the last 2048 frames, windowed and transformed, and
// the spectrum scaled by the factors of its bins from the smoothed powers. The frames, the
// powers and the rule are this stage's own state; what goes on is only the scaled spectrum, so
// that little passes from one processor's cache to another's.
class FactorStage final : public HopShaper<Shape::scaled> {
public:
    FactorStage(const MediaSpectrum& spectrum, EchoRule& rule)
        : m_spectrum(spectrum)
        , m_rule(rule)
        , m_buffers(std::make_unique<Buffers>())
    {
        Buffers& b = *m_buffers;
        for (auto* zeros : {&b.inLeft, &b.inRight, &b.left, &b.right, &b.re, &b.im})
            zeros->fill(0.0f);
        for (auto* zeros : {&b.midPow, &b.sidePow, &b.factors})
            zeros->fill(0.0f);
    }

    void shapeHop(HopSlot<Shape::scaled>& slot) noexcept override
    {
        Buffers& b = *m_buffers;
        const int base = int((slot.first - hop) & ringMask);
        std::copy_n(slot.hopLeft.begin(), hop, b.inLeft.begin() + base);
        std::copy_n(slot.hopRight.begin(), hop, b.inRight.begin() + base);
        const int oldest = int((slot.first - length) & ringMask);
        const std::array<float, length>& w = window();
        windowed(b.left.data(), b.inLeft.data(), w.data(), oldest, length);
        windowed(b.right.data(), b.inRight.data(), w.data(), oldest, length);
        m_spectrum.analyze(b.left.data(), b.right.data(), b.re.data(), b.im.data());
        binFactors(b.re.data(), b.im.data(), b.midPow.data(), b.sidePow.data(), b.factors.data(), m_rule);
        scaleSpectrum(slot.re.data(), slot.im.data(), b.re.data(), b.im.data(), b.factors.data());
    }

private:
    // Aligned as the first stage's buffers are, and the transform's arrays as its planned ones.
    struct Buffers {
        alignas(64) std::array<float, length> inLeft, inRight;
        alignas(64) std::array<float, length> left, right, re, im;
        alignas(64) std::array<float, bins> midPow, sidePow, factors;
    };

    const MediaSpectrum& m_spectrum;
    EchoRule& m_rule;
    const std::unique_ptr<Buffers> m_buffers;
};

// How far one stage has come through the ring: a count of slots that only that stage raises
// and only the next one waits on. The waiting side says, before it sleeps, which count wakes it,
// so that the raising side calls into the kernel only then.
struct Progress {
    std::atomic<std::uint32_t> count {0};
    std::atomic<std::uint32_t> wanted {0};
    std::atomic<bool> closed {false};

    void raise(std::uint32_t to)
    {
        count.store(to);
        if (wanted.load() == to)
            count.notify_one();
    }
    // The last raise: the slot before `to` is the end, and whatever waits goes on.
    void close(std::uint32_t to)
    {
        closed.store(true);
        count.store(to);
        count.notify_one();
    }
    // For the stage after, once it has taken `taken` slots and found no more: sleeps until a
    // batch is ready, or the end is.
    void awaitAfter(std::uint32_t taken)
    {
        std::uint32_t value = count.load();
        if (value != taken)
            return;
        wanted.store(taken + wakeBatch);
        while ((value = count.load()) - taken < wakeBatch && !(value != taken && closed.load()))
            count.wait(value);
    }
    // Sleeps until the count reaches `target`.
    void awaitCount(std::uint32_t target)
    {
        wanted.store(target);
        std::uint32_t value;
        while (std::int32_t((value = count.load()) - target) < 0)
            count.wait(value);
    }
};

// The hops between the stages: a ring of slots that the first stage fills, the middle one (if
// any) shapes and the last one empties, each on a thread of its own. A stage sleeps only when
// nothing is ready for it, or the first when no slot is free, and the one before or after wakes
// it when it may go on. Where fewer threads can be had, or are wanted, the middle stage and then
// the last run on the first one's thread as each hop is handed over.
//
// Which failure wins is what it would be on one thread, the first in the order of the hops:
// after a failure of the last stage the first stops at its next hop, and after one of the first
// the others still finish the hops they were handed, whose failure then comes first.
template <Shape shape>
class HopQueue {
public:
    // `threads`: how many threads of its own it may start.
    HopQueue(OutputStage<shape>& output, HopShaper<shape>* shaper, int threads)
        : m_output(output)
        , m_shaper(shaper)
        // On the calling thread alone one slot serves every hop.
        , m_slots(std::make_unique<HopSlot<shape>[]>(threads < 1 ? 1 : queueSlots))
    {
        if (threads < 1)
            return;
        try {
            m_outputWorker = std::thread([this] { drain(); });
        } catch (const std::system_error&) {
            // No thread to spare: the hops are given out as they are handed over.
            return;
        }
        if (!m_shaper || threads < 2)
            return;
        try {
            m_shaperWorker = std::thread([this] { shapeAll(); });
        } catch (const std::system_error&) {
            // The first stage shapes each hop before it hands it over.
        }
    }
    ~HopQueue()
    {
        if (m_outputWorker.joinable())
            close();
    }
    HopQueue(const HopQueue&) = delete;
    HopQueue& operator=(const HopQueue&) = delete;

    // The slot for the next hop; waits while all are taken.
    HopSlot<shape>& next()
    {
        if (!m_outputWorker.joinable())
            return m_slots[0];
        if (m_handed - m_done.count.load() >= queueSlots)
            m_done.awaitCount(m_handed - queueSlots + wakeBatch);
        HopSlot<shape>& slot = m_slots[m_handed % queueSlots];
        slot.end = false;
        return slot;
    }

    // Passes on the slot that next() gave.
    void handOver()
    {
        if (!m_outputWorker.joinable()) {
            if (m_shaper)
                m_shaper->shapeHop(m_slots[0]);
            m_output.take(m_slots[0]);
            return;
        }
        if (m_shaperWorker.joinable()) {
            m_shapeable.raise(++m_handed);
            return;
        }
        if (m_shaper)
            m_shaper->shapeHop(m_slots[m_handed % queueSlots]);
        m_ready.raise(++m_handed);
    }

    // True once the last stage failed; read without waiting.
    bool outputFailed() const { return m_failed.load(std::memory_order_relaxed); }

    // Waits until the other stages have finished what they were handed, and throws what ended
    // the last one, if anything did.
    void finish()
    {
        if (m_outputWorker.joinable())
            close();
        if (m_error) {
            const std::exception_ptr error = m_error;
            m_error = nullptr;
            std::rethrow_exception(error);
        }
    }

private:
    void close()
    {
        next().end = true;
        ++m_handed;
        if (m_shaperWorker.joinable()) {
            m_shapeable.close(m_handed);
            m_shaperWorker.join();
        } else {
            m_ready.close(m_handed);
        }
        m_outputWorker.join();
    }

    // The middle stage's thread.
    void shapeAll()
    {
        for (std::uint32_t taken = 0;; ++taken) {
            m_shapeable.awaitAfter(taken);
            HopSlot<shape>& slot = m_slots[taken % queueSlots];
            if (slot.end) {
                m_ready.close(taken + 1);
                return;
            }
            m_shaper->shapeHop(slot);
            m_ready.raise(taken + 1);
        }
    }

    // The last stage's thread. After a failure it only passes over what it is handed, so that
    // the first stage never waits for a slot in vain.
    void drain()
    {
        bool failed = false;
        for (std::uint32_t taken = 0;; ++taken) {
            m_ready.awaitAfter(taken);
            const HopSlot<shape>& slot = m_slots[taken % queueSlots];
            if (slot.end)
                return;
            if (!failed) {
                try {
                    m_output.take(slot);
                } catch (...) {
                    m_error = std::current_exception();
                    failed = true;
                    m_failed.store(true, std::memory_order_relaxed);
                }
            }
            m_done.raise(taken + 1);
        }
    }

    OutputStage<shape>& m_output;
    HopShaper<shape>* const m_shaper;
    const std::unique_ptr<HopSlot<shape>[]> m_slots;
    std::uint32_t m_handed = 0; // by the first stage, on its thread
    Progress m_shapeable;       // handed to the middle stage's thread
    Progress m_ready;           // ready for the last stage
    Progress m_done;            // given out, free for the first stage again
    std::atomic<bool> m_failed {false};
    std::exception_ptr m_error; // the last stage's, read after the join
    std::thread m_outputWorker;
    std::thread m_shaperWorker;
};

// `frames` is the input's length, or −1 while a feed still writes it: then the length is
// learnt from the first hop that finds fewer than 512 frames, and until then every hop is a
// whole one. `energies` asks for the sums of the mid and side energies. `threads`: how many
// threads of its own the later stages may run on.
template <typename Rule>
Outcome stream(int readerFd, int writerFd, long long frames, sampleio::Feed* feed, int channels,
               const std::optional<LocalMediaJob::Echo>& echo, bool energies, Rule& rule,
               const std::function<void()>& checkCancelled, int threads)
{
    constexpr Shape shape = Rule::shape;
    // Where the output is the input plus a correction, the input frames given out lie a whole
    // transform behind the newest ones, and a second hop is read before they are handed over:
    // the input ring then keeps two transforms' worth of frames.
    constexpr int inputRing = shape == Shape::correction ? 2 * length : length;
    constexpr int inputMask = inputRing - 1;
    // Planned here, on the calling thread: FFTW's planner is not thread-safe, its execution is.
    MediaSpectrum spectrum(length);
    const std::array<float, length>& w = window();
    // Aligned to the widest vector, as the ring positions of a hop are multiples of 512.
    struct Buffers {
        alignas(64) std::array<float, inputRing> inLeft, inRight;
        alignas(64) std::array<float, bins> midPow, sidePow;
    };
    const auto buffers = std::make_unique<Buffers>();
    Buffers& b = *buffers;
    for (auto* zeros : {&b.inLeft, &b.inRight})
        zeros->fill(0.0f);
    for (auto* zeros : {&b.midPow, &b.sidePow})
        zeros->fill(0.0f);
    const int lag = echo ? echo->lag : 0;
    const float echoGain = echo ? echo->gain : 0.0f;
    std::vector<float> line(std::size_t(2 * lag), 0.0f);
    int linePosition = 0;
    Reader reader(readerFd, feed);
    Energies sums;
    OutputStage<shape> output(spectrum, writerFd, channels);
    std::optional<FactorStage> factorStage;
    HopShaper<shape>* shaper = nullptr;
    if constexpr (shape == Shape::scaled)
        shaper = &factorStage.emplace(spectrum, rule);
    HopQueue<shape> queue(output, shaper, threads);

    std::exception_ptr failure;
    try {
        long long waiting = -1; // the position of a hop whose half spectrum waits for its pair
        checkCancelled();
        for (long long position = hop;; position += hop) {
            if (queue.outputFailed())
                break;
            long long fresh = 0;
            const char* bytes = nullptr;
            std::size_t got = 0;
            if (frames >= 0) {
                fresh = std::max<long long>(std::min<long long>(frames - (position - hop), hop), 0);
                if (fresh >= 1
                    && ((bytes = reader.take(std::size_t(fresh) * 8, got)), got < std::size_t(fresh) * 8))
                    throw LocalMediaJob::Failure(QStringLiteral("The audio read ended unexpectedly."));
            } else {
                bytes = reader.take(std::size_t(hop) * 8, got);
                fresh = static_cast<long long>(got / 8); // a trailing partial frame is ignored
                if (fresh < hop)
                    frames = position - hop + fresh;
            }
            const bool last = frames >= 0 && position >= frames + length - hop;

            // Where the middle stage windows and transforms, the new frames go to it in the slot.
            HopSlot<shape>* const scaledSlot = shape == Shape::scaled ? &queue.next() : nullptr;
            const int base = int((position - hop) & inputMask);
            float* hopLeft = b.inLeft.data() + base;
            float* hopRight = b.inRight.data() + base;
            if constexpr (shape == Shape::scaled) {
                hopLeft = scaledSlot->hopLeft.data();
                hopRight = scaledSlot->hopRight.data();
            }
            deinterleave(bytes, int(fresh), hopLeft, hopRight);
            if (lag > 0)
                cancelEcho(hopLeft, hopRight, line.data(), lag, echoGain, linePosition);
            if (energies)
                addEnergies(hopLeft, hopRight, sums);

            const int oldest = int((position - length) & inputMask);
            if constexpr (shape == Shape::scaled) {
                HopSlot<shape>& slot = *scaledSlot;
                slot.first = position;
                slot.second = -1;
                slot.frames = frames;
                queue.handOver();
            } else if constexpr (shape == Shape::stereo) {
                windowed(spectrum.left(), b.inLeft.data(), w.data(), oldest, inputRing);
                windowed(spectrum.right(), b.inRight.data(), w.data(), oldest, inputRing);
                HopSlot<shape>& slot = queue.next();
                spectrum.analyze(spectrum.left(), spectrum.right(), slot.re.data(), slot.im.data());
                shapeBins(slot.re.data(), slot.im.data(), b.midPow.data(), b.sidePow.data(), rule);
                slot.first = position;
                slot.second = -1;
                slot.frames = frames;
                queue.handOver();
            } else {
                windowed(spectrum.left(), b.inLeft.data(), w.data(), oldest, inputRing);
                windowed(spectrum.right(), b.inRight.data(), w.data(), oldest, inputRing);
                spectrum.analyze();
                const bool second = waiting >= 0;
                // The first hop of a pair takes the slot that the second then hands over.
                HopSlot<shape>& slot = queue.next();
                halfBins(spectrum.real(), spectrum.imag(), b.midPow.data(), b.sidePow.data(),
                         second ? slot.secondRe.data() : slot.firstRe.data(),
                         second ? slot.secondIm.data() : slot.firstIm.data(), rule);
                if (!second)
                    waiting = position;
                if (second || last) {
                    // A last hop without a pair goes with silence.
                    if (!second) {
                        slot.secondRe.fill(0.0f);
                        slot.secondIm.fill(0.0f);
                    }
                    slot.first = waiting;
                    slot.second = second ? position : -1;
                    slot.frames = frames;
                    if constexpr (shape == Shape::correction) {
                        // The input frames of the same index as the output, a whole transform
                        // behind the newest.
                        for (int which = 0; which < (second ? 2 : 1); ++which) {
                            const long long given = which == 0 ? waiting : position;
                            const int from = int((given - length) & inputMask);
                            std::copy_n(b.inLeft.begin() + from, hop, slot.inLeft.begin() + which * hop);
                            std::copy_n(b.inRight.begin() + from, hop, slot.inRight.begin() + which * hop);
                        }
                    }
                    queue.handOver();
                    waiting = -1;
                }
            }

            checkCancelled();
            if (last)
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    queue.finish();
    if (failure)
        std::rethrow_exception(failure);

    Outcome outcome;
    outcome.frames = frames;
    outcome.written = output.written();
    outcome.peak = output.peak();
    outcome.midEnergy = sums.total(sums.mid);
    outcome.sideEnergy = sums.total(sums.side);
    return outcome;
}

} // namespace

LocalMediaJob::Separation LocalMediaJob::separate(const QString& path, AudioTool tool, bool mono)
{
    return separate(path, tool, mono, nullptr);
}

LocalMediaJob::Separation LocalMediaJob::separate(const QString& path, AudioTool tool, bool mono,
                                                  sampleio::Feed* feed)
{
    const QByteArray name = QFile::encodeName(path);
    const FileHandle reader(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (reader.get() < 0)
        throw systemFailure(errno);
    const FileHandle writer(::open(name.constData(), O_WRONLY | O_CLOEXEC));
    if (writer.get() < 0)
        throw systemFailure(errno);
    long long frames = -1;
    if (!feed) {
        const off_t bytes = ::lseek(reader.get(), 0, SEEK_END);
        if (bytes < 0 || ::lseek(reader.get(), 0, SEEK_SET) < 0)
            throw systemFailure(errno);
        if (bytes < 3840)
            throw Failure(QStringLiteral("Choose at least 0.01 seconds of audio."));
        frames = bytes / 8;
    } else {
        // Still being written: enough to work on, or the writer's end, decides.
        struct stat status {};
        for (;;) {
            if (::fstat(reader.get(), &status) != 0)
                throw systemFailure(errno);
            if (status.st_size >= 3840 || !feed->waitForMore())
                break;
        }
        if (status.st_size < 3840)
            throw Failure(QStringLiteral("Choose at least 0.01 seconds of audio."));
    }

    std::optional<Echo> echo;
    if (tool == AudioTool::removeEcho)
        echo = estimateEcho(reader.get(), feed);

    const int channels = monoOutput(tool) || mono ? 1 : 2;
    const std::function<void()> check = [this] { throwIfCancelled(); };
    const bool energies = stereoRequired(tool);
    const auto run = [&](auto& rule) {
        return stream(reader.get(), writer.get(), frames, feed, channels, echo, energies, rule, check,
                      m_stageThreads >= 0 ? std::clamp(m_stageThreads, 0, 2) : feed ? 0 : 2);
    };
    Outcome outcome;
    if (m_binRule) {
        OverrideRule rule {m_binRule};
        outcome = run(rule);
    } else {
        switch (tool) {
        case AudioTool::removeVocals: {
            VocalRule<false> rule;
            outcome = run(rule);
            break;
        }
        case AudioTool::extractVocals: {
            VocalRule<true> rule;
            outcome = run(rule);
            break;
        }
        case AudioTool::extractVoice: {
            VoiceRule rule;
            outcome = run(rule);
            break;
        }
        case AudioTool::removeEcho: {
            EchoRule rule;
            outcome = run(rule);
            break;
        }
        }
    }
    frames = outcome.frames;

    if (stereoRequired(tool)
        && (outcome.sideEnergy < 0.0001 * outcome.midEnergy
            || outcome.midEnergy < 0.0001 * outcome.sideEnergy))
        throw Failure(QStringLiteral(
            "The channels have no usable stereo separation. Try Extract Voice for speech."));
    if (outcome.written == frames && std::isfinite(outcome.peak) && outcome.peak > 0.00001) {
        if (::ftruncate(writer.get(), off_t(frames) * channels * 4) != 0)
            throw systemFailure(errno);
        return {channels, std::min(0.98f / outcome.peak, 1.0f)};
    }
    throw Failure(QStringLiteral("No usable audio remained. Try another section."));
}
