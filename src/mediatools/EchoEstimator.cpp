/*
 * Estimates the delay and gain of one echo from the autocorrelation of up to ten blocks of
 * samples. Each block is mixed to mono, transformed, flattened in the spectrum and transformed
 * back, and its correlation is added to one sum per lag; the strongest lag then decides the
 * result. Reading goes forward from the descriptor's current position, which is set back to the
 * start before an echo or nullopt is returned.
 */
#include "LocalMediaJob.h"

#include "JobInternals.h"
#include "MediaSpectrum.h"
#include "SampleIo.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>
#include <vector>

namespace {

// The rest of the transform is zero padding: 40000 frames plus the longest lag of 21600 make
// 61600, so the raw circular correlation does not wrap round into the lags searched.
constexpr int length = 65536;
constexpr int shortestLag = 1200;   // 25 ms at 48 kHz
constexpr int longestLag = 21600;   // 450 ms
constexpr std::size_t blockBytes = 320000;   // 40000 frames, 0.833 s
constexpr long long shortestBlock = 96000;   // 12000 frames, 0.25 s
// Silent blocks use up a read but do not count as blocks, so this bounds the search through a long
// silence to 24 reads, or 20 s.
constexpr int maxReads = 24;
constexpr int maxBlocks = 10;

} // namespace

std::optional<LocalMediaJob::Echo> LocalMediaJob::estimateEcho(int fd)
{
    return estimateEcho(fd, nullptr);
}

std::optional<LocalMediaJob::Echo> LocalMediaJob::estimateEcho(int fd, sampleio::Feed* feed)
{
    MediaSpectrum spectrum(length);
    std::vector<double> acc(longestLag + 1, 0.0);
    std::vector<double> cum(length + 1, 0.0);
    std::vector<char> block(blockBytes);
    float* left = spectrum.left();
    float* right = spectrum.right();
    float* real = spectrum.real();
    float* imag = spectrum.imag();
    int blocks = 0;

    for (int reads = 0; reads < maxReads; ++reads) {
        throwIfCancelled();
        const long long bytes = sampleio::readFully(fd, block.data(), block.size(), feed);
        if (bytes < 0)
            throw systemFailure(errno);
        if (bytes == 0 || bytes < shortestBlock)
            break;
        const int n = int(bytes / 8);

        // Mono with pre-emphasis, so that low-frequency power does not swamp the correlation.
        float previous = 0.0f;
        for (int i = 0; i < n; ++i) {
            float l = sampleio::loadFloat(block.data() + 8 * i);
            float r = sampleio::loadFloat(block.data() + 8 * i + 4);
            // Same rule as the separation: a sample that is not a number is silence.
            if (!std::isfinite(l))
                l = 0.0f;
            if (!std::isfinite(r))
                r = 0.0f;
            const float x = (l + r) * 0.5f;
            left[i] = x + previous * -0.95f;
            previous = x;
        }
        std::fill(left + n, left + length, 0.0f);
        std::fill(right, right + length, 0.0f);
        spectrum.analyze();

        for (int k = 0; k < length; ++k) {
            const float power = real[k] * real[k] + imag[k] * imag[k];
            cum[std::size_t(k) + 1] = cum[std::size_t(k)] + double(power);
            real[k] = power;
            imag[k] = 0.0f;
        }
        const double total = cum[length];
        if (total < 0.01)
            continue; // silence tells nothing about an echo

        // Divide each bin by its local mean power (145 bins) plus a small floor.
        const double floorPower = total * (1.0 / 65536.0) * 0.006;
        for (int k = 0; k < length; ++k) {
            // The window is [lo, hi): bin 1000 averages bins 928 to 1072, while bin 0 has only
            // bins 0 to 72, hence the division by hi - lo.
            const int lo = k - std::min(k, 72);
            const int hi = std::min(k, length - 73) + 73;
            const float divisor = float(floorPower + (cum[std::size_t(hi)] - cum[std::size_t(lo)]) / double(hi - lo));
            real[k] = real[k] / divisor;
        }
        // The inverse transform of a power spectrum is the autocorrelation, so left[lag] now holds
        // the correlation at that lag and left[0] the largest possible value.
        spectrum.synthesize();
        const float r0 = left[0];
        if (!(r0 > 0.0f))
            continue;

        const int maxLag = std::min(2 * n / 3, longestLag + 1);
        for (int lag = shortestLag; lag < maxLag; ++lag) {
            const float normalised = left[lag] / r0;
            // Fewer products overlap at longer lags; at lag 20000 of 40000 frames only half do, so
            // the value is doubled.
            acc[std::size_t(lag)] += (double(n) / double(n - lag)) * double(normalised);
        }
        ++blocks;
        if (blocks == maxBlocks || bytes < static_cast<long long>(blockBytes))
            break;
    }

    if (::lseek(fd, 0, SEEK_SET) < 0)
        throw systemFailure(errno);
    if (blocks == 0)
        return std::nullopt;

    int best = shortestLag;
    // Magnitudes are compared because an inverted echo correlates negatively.
    for (int lag = shortestLag + 1; lag <= longestLag; ++lag)
        if (std::fabs(acc[std::size_t(lag)]) > std::fabs(acc[std::size_t(best)]))
            best = lag;
    const double r = acc[std::size_t(best)] / double(blocks);
    if (!(std::fabs(r) >= 0.105 && std::fabs(r) <= 0.54))
        return std::nullopt;
    // Inverts r = a / (1 + a²), the correlation at the lag of one echo of gain a, keeping 98 %.
    const double gain = ((r + r) / (std::sqrt(std::max(1.0 - 4.0 * r * r, 0.0)) + 1.0)) * 0.98;
    // For r = 0.4 the root is 0.6 and the gain 0.8 / 1.6 × 0.98 = 0.49. Above r = 0.5 the root
    // stays at 0 and the clamp gives 0.78.
    return Echo {best, float(std::clamp(gain, -0.78, 0.78))};
}
