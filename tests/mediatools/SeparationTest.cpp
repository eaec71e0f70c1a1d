/*
 * Tests LocalMediaJob::separate, which reads a file of interleaved stereo floats at 48 kHz, shapes
 * its spectrum hop by hop and rewrites the file in place. Noise and tones are generated, written,
 * processed and read back. Some tests check a property, such as silence, gain or cancellation, and
 * others compare every sample with the slow transcription in namespace reference. The last ones
 * vary the number of threads, feed the file while it grows and make writes fail, with a one-thread
 * run as the measure. setBinRule puts a test's own factors in place of the tool's and also serves
 * to count hops.
 */
#include "MediaTestSupport.h"

#include "mediatools/LocalMediaJob.h"
#include "mediatools/SampleIo.h"

#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <complex>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <atomic>
#include <sys/resource.h>
#include <unistd.h>

using mediatest::readSamples;
using mediatest::writeSamples;
using testsupport::TempDir;

namespace {

constexpr double pi = 3.14159265358979323846;

// The two channels are drawn independently, so there is energy both in what they share and in what
// sets them apart. The fixed seed makes a failing run repeatable.
std::vector<float> noise(int frames, float level, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-level, level);
    std::vector<float> samples(std::size_t(frames) * 2);
    for (float& sample : samples)
        sample = uniform(random);
    return samples;
}

// Left = centre + leftOnly, right = centre + rightOnly, each a sine of the given frequency.
std::vector<float> tones(int frames, double centre, double leftOnly, double rightOnly)
{
    std::vector<float> samples(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = i / 48000.0;
        // A frequency of 0 leaves the part out. The centre has amplitude 0.3 and each side 0.2, so
        // a channel never exceeds 0.5; the limits in the tests below are fractions of these.
        const double c = centre > 0 ? 0.3 * std::sin(2 * pi * centre * t) : 0.0;
        const double l = leftOnly > 0 ? 0.2 * std::sin(2 * pi * leftOnly * t) : 0.0;
        const double r = rightOnly > 0 ? 0.2 * std::sin(2 * pi * rightOnly * t) : 0.0;
        samples[std::size_t(2 * i)] = float(c + l);
        samples[std::size_t(2 * i + 1)] = float(c + r);
    }
    return samples;
}

// Amplitude of one frequency in channel `channel` of `channels`, over the middle of the signal
// (away from the edges).
double amplitude(const std::vector<float>& samples, int channels, int channel, double frequency)
{
    const std::size_t frames = samples.size() / std::size_t(channels);
    // For 24000 frames this is the half from 6000 to 18000, a quarter of a second. A tone of 300
    // Hz makes 75 whole cycles in it and one of 1000 Hz makes 250, so neither leaks into the
    // measurement of the other.
    const std::size_t from = frames / 4, to = frames * 3 / 4;
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double x = samples[i * std::size_t(channels) + std::size_t(channel)];
        re += x * std::cos(2 * pi * frequency * double(i) / 48000.0);
        im += x * std::sin(2 * pi * frequency * double(i) / 48000.0);
    }
    // Correlating with both cosine and sine makes the result independent of phase. A sine of
    // amplitude A over N frames sums to A·N/2, so the factor 2/N gives back A.
    return 2 * std::hypot(re, im) / double(to - from);
}

using mediatest::outcomeOf;

// Compared word for word with what the job throws, so a change of wording there has to be made
// here too.
const QString tooShort = QStringLiteral("Choose at least 0.01 seconds of audio.");
const QString noStereo = QStringLiteral("The channels have no usable stereo separation. Try Extract Voice for speech.");
const QString nothingLeft = QStringLiteral("No usable audio remained. Try another section.");

class Separation : public ::testing::Test {
protected:
    // Every call writes the same working.f32, so a second call replaces the first file. A test
    // that needs two files at once must name one of them itself.
    QString file(const std::vector<float>& samples)
    {
        const QString path = dir.file(QStringLiteral("working.f32"));
        writeSamples(path, samples);
        return path;
    }
    // Each factor forced to 1: the output must be the input.
    static void identity(LocalMediaJob& job)
    {
        // u scales the half sum of the channels and t their half difference. With both at 1, sum
        // and difference add up to left and right again.
        job.setBinRule([](int, float& u, float& t) { u = 1.0f; t = 1.0f; });
    }

    TempDir dir;
};

} // namespace

TEST_F(Separation, UnitFactorsReproduceTheInputFrameForFrame)
{
    // Lengths around the edges of the hop and ring sizes, and one that spans several chunks.
    for (int frames : {480, 511, 2047, 2048, 2049, 40000 + 3}) {
        // The signal is dense noise, so a frame that is lost, doubled or shifted by one anywhere
        // shows as a large difference.
        const std::vector<float> input = noise(frames, 0.5f, unsigned(frames));
        for (AudioTool tool : {AudioTool::removeVocals, AudioTool::extractVoice}) {
            const QString path = file(input);
            LocalMediaJob job;
            identity(job);
            const LocalMediaJob::Separation result = job.separate(path, tool, false);
            // Extract Voice writes one channel, and with unit factors that is the left one, which
            // is why the comparison below indexes the input by 2 * i + c.
            const int channels = tool == AudioTool::extractVoice ? 1 : 2;
            ASSERT_EQ(result.channels, channels);
            const std::vector<float> output = readSamples(path);
            // The size is checked exactly: the padding the last transforms need must not reach the
            // file, and a one-channel result must leave the file half as long.
            ASSERT_EQ(output.size(), std::size_t(frames) * std::size_t(channels)) << frames;
            float worst = 0;
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    worst = std::max(worst, std::fabs(output[std::size_t(i * channels + c)]
                                                      - input[std::size_t(2 * i + c)]));
            EXPECT_LT(worst, 2e-6f) << frames << " frames, " << toString(tool).toStdString();
        }
    }
}

TEST_F(Separation, ShortestAcceptedLengthIsTenMilliseconds)
{
    // Ten milliseconds at 48 kHz are 480 frames, so 479 is the longest input that is refused.
    const QString refused = file(noise(479, 0.5f, 1));
    LocalMediaJob job;
    EXPECT_EQ(outcomeOf([&] { job.separate(refused, AudioTool::removeEcho, false); }), tooShort);
    // A refused file keeps its full length of 8 bytes per frame; the check comes before anything
    // is rewritten.
    EXPECT_EQ(QFileInfo(refused).size(), 479 * 8);

    // A trailing partial frame is ignored, not refused or half-read.
    std::vector<float> input = noise(480, 0.5f, 2);
    // One extra float is half a stereo frame. The result has 480 × 8 bytes, so the half frame is
    // gone from the output as well.
    input.push_back(0.25f);
    const QString accepted = file(input);
    identity(job);
    EXPECT_EQ(outcomeOf([&] { job.separate(accepted, AudioTool::removeEcho, false); }), "<ok>");
    EXPECT_EQ(QFileInfo(accepted).size(), 480 * 8);
}

TEST_F(Separation, VocalToolsNeedDistinctChannels)
{
    // Identical channels have no difference and opposite ones have no sum. Either way one of the
    // two parts that the vocal tools compare is empty, and both inputs must be refused.
    std::vector<float> same = noise(6000, 0.5f, 3);
    for (std::size_t i = 0; i < same.size(); i += 2)
        same[i + 1] = same[i];
    std::vector<float> opposite = same;
    for (std::size_t i = 0; i < opposite.size(); i += 2)
        opposite[i + 1] = -opposite[i];

    for (const std::vector<float>* input : {&same, &opposite}) {
        for (AudioTool tool : allAudioTools()) {
            LocalMediaJob job;
            const QString path = file(*input);
            const QString outcome = outcomeOf([&] { job.separate(path, tool, false); });
            // For tools that do not need stereo only the identical channels have a defined
            // expectation. The opposite ones run without a check.
            if (stereoRequired(tool)) {
                EXPECT_EQ(outcome, noStereo) << toString(tool).toStdString();
            } else if (input == &same) {
                EXPECT_EQ(outcome, "<ok>") << toString(tool).toStdString();
            }
        }
    }
}

TEST_F(Separation, SilenceLeavesNothingToSave)
{
    for (AudioTool tool : allAudioTools()) {
        LocalMediaJob job;
        // Silent channels are also identical, yet the vocal tools must not answer with the stereo
        // sentence here: silence takes precedence.
        const QString path = file(std::vector<float>(3000 * 2, 0.0f));
        EXPECT_EQ(outcomeOf([&] { job.separate(path, tool, false); }), nothingLeft) << toString(tool).toStdString();
    }
}

TEST_F(Separation, SamplesThatAreNotNumbersCountAsSilence)
{
    std::vector<float> clean = noise(5000, 0.5f, 4);
    std::vector<float> broken = clean;
    // Even indices get NaN and odd ones infinity. Indices 10 and 11 are both channels of frame 5,
    // and 9998 lies in the last of the 5000 frames. The clean copy has zeros in the same places.
    for (std::size_t i : {10u, 11u, 999u, 4000u, 9998u}) {
        clean[i] = 0.0f;
        broken[i] = i % 2 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    }
    broken[5001] = -std::numeric_limits<float>::infinity();
    clean[5001] = 0.0f;

    for (AudioTool tool : allAudioTools()) {
        LocalMediaJob cleanJob, brokenJob;
        const QString cleanPath = dir.file(QStringLiteral("clean.f32"));
        const QString brokenPath = dir.file(QStringLiteral("broken.f32"));
        writeSamples(cleanPath, clean);
        writeSamples(brokenPath, broken);
        const auto expected = cleanJob.separate(cleanPath, tool, false);
        const auto result = brokenJob.separate(brokenPath, tool, false);
        EXPECT_EQ(result.gain, expected.gain);
        // The comparison is of bytes, not within a tolerance. A single NaN that reached the
        // smoothed powers would stay in them and spoil all later hops.
        EXPECT_EQ(testsupport::readAll(brokenPath), testsupport::readAll(cleanPath)) << toString(tool).toStdString();
    }
}

TEST_F(Separation, GainNeverAmplifies)
{
    struct Case {
        float peak;
        float gain;
    };
    // The gain is 0.98 divided by the peak, at most 1: a peak of 1.96 gives 0.5, 0.98 gives 1, and
    // 0.49 would give 2 but is held at 1.
    for (const Case c : {Case {0.49f, 1.0f}, Case {1.96f, 0.5f}, Case {0.98f, 1.0f}}) {
        std::vector<float> input = noise(4000, 0.2f, 5);
        // The peak is negative and in the right channel, so it is found only if magnitudes of both
        // channels are looked at. The noise around it stays within 0.2.
        input[2 * 2000 + 1] = -c.peak;
        LocalMediaJob job;
        identity(job);
        const auto result = job.separate(file(input), AudioTool::removeVocals, false);
        EXPECT_NEAR(result.gain, c.gain, 1e-5) << c.peak;
        EXPECT_LE(result.gain, 1.0f);
    }
}

TEST_F(Separation, MonoSourceGivesOneChannel)
{
    std::vector<float> input = tones(9000, 500, 0, 0);
    const QString stereoPath = dir.file(QStringLiteral("stereo.f32"));
    writeSamples(stereoPath, input);
    const QString monoPath = file(input);
    LocalMediaJob stereoJob, monoJob;
    const auto stereo = stereoJob.separate(stereoPath, AudioTool::removeEcho, false);
    // The last argument marks the source as mono. Processing still reads two channels from the
    // file but writes one.
    const auto mono = monoJob.separate(monoPath, AudioTool::removeEcho, true);
    EXPECT_EQ(stereo.channels, 2);
    EXPECT_EQ(mono.channels, 1);
    const std::vector<float> both = readSamples(stereoPath);
    const std::vector<float> left = readSamples(monoPath);
    ASSERT_EQ(left.size(), 9000u);
    // Equality is exact: the flag may change which samples are written, never how they are
    // computed.
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], both[2 * i]) << i;
}

// The tools do what they are for, on tones placed in the centre or on one side.
TEST_F(Separation, ToolsSeparateCentreAndSides)
{
    const int frames = 24000;
    // 300 Hz is in both channels, 1000 Hz only in the left and 1700 Hz only in the right, so each
    // can be followed by itself through a tool.
    const std::vector<float> input = tones(frames, 300, 1000, 1700);
    const double centre = amplitude(input, 2, 0, 300), side = amplitude(input, 2, 0, 1000);

    LocalMediaJob removing;
    const QString removed = file(input);
    removing.separate(removed, AudioTool::removeVocals, false);
    const std::vector<float> backing = readSamples(removed);
    EXPECT_LT(amplitude(backing, 2, 0, 300), 0.05 * centre);
    EXPECT_GT(amplitude(backing, 2, 0, 1000), 0.8 * side);
    EXPECT_GT(amplitude(backing, 2, 1, 1700), 0.8 * side);

    LocalMediaJob extracting;
    const QString extracted = file(input);
    extracting.separate(extracted, AudioTool::extractVocals, false);
    const std::vector<float> vocals = readSamples(extracted);
    // One float per frame: the vocals come out as a single channel although the source has two.
    ASSERT_EQ(vocals.size(), std::size_t(frames));
    EXPECT_GT(amplitude(vocals, 1, 0, 300), 0.8 * centre);
    EXPECT_LT(amplitude(vocals, 1, 0, 1000), 0.1 * side);

    // Extract Voice keeps the speech band and drops what lies far below it.
    std::vector<float> speech = tones(frames, 2000, 0, 0);
    // In the transcription below the voice band opens at 65 Hz, so 30 Hz gets no share of it,
    // while 2000 Hz lies where the factor is raised.
    const std::vector<float> hum = tones(frames, 30, 0, 0);
    for (std::size_t i = 0; i < speech.size(); ++i)
        speech[i] += hum[i];
    LocalMediaJob voicing;
    const QString voiced = file(speech);
    voicing.separate(voiced, AudioTool::extractVoice, false);
    const std::vector<float> voice = readSamples(voiced);
    // The bound asks for only 30 % of the tone because a steady tone slowly raises the noise
    // estimate of its own bin, which lowers its factor as time goes on.
    EXPECT_GT(amplitude(voice, 1, 0, 2000), 0.3 * 0.3);
    EXPECT_LT(amplitude(voice, 1, 0, 30), 0.05 * 0.3);
}

TEST_F(Separation, RemoveEchoCancelsTheEchoItFinds)
{
    const int frames = 96000, lag = 4800;
    std::vector<float> input = noise(frames, 0.3f, 6);
    // Runs from the end backwards so that the sample added is still the dry one. This gives a
    // single echo after 0.1 s at half strength; running forwards would give echoes of echoes.
    for (int i = frames - 1; i >= lag; --i)
        for (int c = 0; c < 2; ++c)
            input[std::size_t(2 * i + c)] += 0.5f * input[std::size_t(2 * (i - lag) + c)];
    const QString path = file(input);
    LocalMediaJob job;
    job.separate(path, AudioTool::removeEcho, false);

    // The output is searched for an echo by a fresh job. It still has two channels, so it has the
    // layout estimateEcho reads.
    LocalMediaJob again;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(again.estimateEcho(fd).has_value());
    ::close(fd);
}

TEST_F(Separation, CancelStopsBeforeTheFirstHopAndAfterAnyHop)
{
    const std::vector<float> input = noise(20000, 0.5f, 7);
    for (bool single : {false, true}) {
        {
            const QString path = file(input);
            LocalMediaJob job;
            job.setSingleThreaded(single);
            job.cancel();
            EXPECT_EQ(outcomeOf([&] { job.separate(path, AudioTool::extractVoice, false); }), "<cancelled>");
            // Cancelled before the first hop, the file must still hold the input bit for bit.
            EXPECT_EQ(readSamples(path), input);
        }
        {
            LocalMediaJob job;
            job.setSingleThreaded(single);
            int hops = 0;
            // The rule is called for the bins of every hop, so counting the calls for bin 0 counts
            // hops. After the third hop none may follow, whether or not the stages share a thread.
            job.setBinRule([&](int bin, float&, float&) {
                if (bin == 0 && ++hops == 3)
                    job.cancel();
            });
            EXPECT_EQ(outcomeOf([&] { job.separate(file(input), AudioTool::removeVocals, false); }), "<cancelled>");
            EXPECT_EQ(hops, 3);
        }
        // From another thread, in the middle of a long file, while both stages are busy.
        for (AudioTool tool : allAudioTools()) {
            // Twenty seconds make 1875 hops. The cancellation is asked for at the 200th, far from
            // either end.
            const QString path = file(noise(48000 * 20, 0.3f, 8));
            LocalMediaJob job;
            job.setSingleThreaded(single);
            std::atomic<int> hops = 0;
            std::thread canceller;
            job.setBinRule([&](int bin, float& u, float&) {
                u = 0.5f;
                // The count equals 200 just once, so one thread is started. cancel() then comes
                // from neither the test's thread nor one of the job's own.
                if (bin == 0 && ++hops == 200)
                    canceller = std::thread([&] { job.cancel(); });
            });
            const QString outcome = outcomeOf([&] { job.separate(path, tool, false); });
            // If the count never got that far, no thread was started and there is nothing to join.
            if (canceller.joinable())
                canceller.join();
            EXPECT_EQ(outcome, "<cancelled>") << toString(tool).toStdString();
            EXPECT_LT(hops, 48000 * 20 / 512) << toString(tool).toStdString();
        }
    }
}

TEST_F(Separation, FileErrorsArePassedOn)
{
    LocalMediaJob job;
    const QString outcome = outcomeOf([&] { job.separate(dir.file(QStringLiteral("absent.f32")), AudioTool::removeEcho, false); });
    // The system's text for the error number, closed with a full stop, is the sentence; errors of
    // this kind are not translated into wording of the job's own.
    EXPECT_EQ(outcome, QString::fromLocal8Bit(std::strerror(ENOENT)) + QLatin1Char('.'));
}

// A plain transcription of the processing, hop by hop, on a textbook double-precision FFT: the
// production code is shaped for speed (real transforms, fused loops), this one for reading.
namespace reference {

using Complex = std::complex<double>;

// In-place radix-2 transform; the length must be a power of two. Neither direction scales, so a
// forward and an inverse pass together multiply by the length, which the caller has to undo.
void fft(std::vector<Complex>& a, bool inverse)
{
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order. j counts with its bits reversed, so for a length of
    // 8, i = 1 pairs with j = 4. The test i < j swaps each pair once; without it the second visit
    // would undo the first.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // The tables are kept between calls and rebuilt when the length changes. Being static, they
    // allow only one thread at a time in here.
    static std::vector<Complex> forward, backward;
    std::vector<Complex>& turns = inverse ? backward : forward;
    if (turns.size() != n / 2) {
        turns.resize(n / 2);
        for (std::size_t k = 0; k < n / 2; ++k)
            turns[k] = std::polar(1.0, (inverse ? 2 : -2) * pi * double(k) / double(n));
    }
    for (std::size_t size = 2; size <= n; size <<= 1) {
        for (std::size_t start = 0; start < n; start += size)
            for (std::size_t k = 0; k < size / 2; ++k) {
                // One table serves all stages: a stage of the given size uses every (n / size)-th
                // entry.
                const Complex w = turns[k * (n / size)];
                const Complex even = a[start + k], odd = a[start + k + size / 2] * w;
                a[start + k] = even + odd;
                a[start + k + size / 2] = even - odd;
            }
    }
}

float clamp(float x)
{
    return std::min(std::max(x, 0.0f), 1.0f);
}

struct Result {
    std::vector<float> samples; // h channels
    float peak = 0;
};

// Every pass takes in 512 frames, transforms the latest 2048, shapes each bin, adds the inverse to
// an output ring and lets the oldest 512 frames leave it. Smoothed values are carried from pass to
// pass, so the order of the passes matters. The samples come back unscaled, with their peak, from
// which the tests derive the expected gain.
Result separate(const std::vector<float>& input, AudioTool tool, bool mono, std::optional<LocalMediaJob::Echo> echo)
{
    const long long K = static_cast<long long>(input.size()) / 2;
    const int h = monoOutput(tool) || mono ? 1 : 2;
    std::vector<float> line(echo ? std::size_t(2 * echo->lag) : 0, 0.0f);
    std::vector<float> w(2048);
    // A sine window, applied before and after the transform. Four windows cover each frame at a
    // distance of 512, and their squares add up to 2, because a quarter of the length apart sin²
    // and cos² alternate.
    for (int n = 0; n < 2048; ++n)
        w[std::size_t(n)] = float(std::sin(double(((float(n) + 0.5f) * 3.1415925f) * (1.0f / 2048.0f))));
    // One entry for each of the bins 0 to 1024; the upper half of the spectrum mirrors them. All
    // start at zero and live across passes.
    std::vector<float> midPow(1025), sidePow(1025), noise(1025), envelope(1025), gain(1025);
    std::vector<float> inRing(4096), outRing(4096);
    Result result;
    long long written = 0;
    std::vector<Complex> z(2048);
    for (long long P = 512;; P += 512) {
        // Frames of this hop that exist in the input. At the end this falls below 512 and then
        // below zero: for K = 1000 the passes see 512, 488, -24 and so on. The test U < o keeps
        // the read inside the input and fills up with silence.
        const long long o = std::min(K - (P - 512), 512LL);
        for (int U = 0; U < 512; ++U) {
            const long long m = P - 512 + U;
            float x[2] = {0, 0};
            for (int c = 0; c < 2 && U < o; ++c)
                x[c] = std::isfinite(input[std::size_t(2 * m + c)]) ? input[std::size_t(2 * m + c)] : 0.0f;
            for (int c = 0; c < 2 && echo; ++c) {
                // The slot still holds the cleaned frame from lag frames ago, which is zero during
                // the first lag frames. Subtracting the cleaned and not the raw sample undoes an
                // echo completely, so the slot is overwritten only after it was used.
                float& slot = line[std::size_t((m % echo->lag) * 2 + c)];
                x[c] = x[c] - echo->gain * slot;
                slot = x[c];
            }
            inRing[std::size_t((m % 2048) * 2)] = x[0];
            inRing[std::size_t((m % 2048) * 2 + 1)] = x[1];
        }
        for (int n = 0; n < 2048; ++n) {
            // P is the count of frames taken in, so P % 2048 is the oldest slot and n = 0 is frame
            // P - 2048. On the early passes these slots are still zero and stand for silence
            // before the start.
            const std::size_t f = std::size_t((P + n) % 2048);
            // Left goes in as the real part and right as the imaginary part, so one complex
            // transform serves both real channels.
            z[std::size_t(n)] = Complex(inRing[2 * f] * w[std::size_t(n)], inRing[2 * f + 1] * w[std::size_t(n)]);
        }
        fft(z, false);
        // Bins k and 2048 - k are both read and both written, so the results go to a copy and the
        // spectrum stays intact.
        std::vector<Complex> shaped = z;
        for (int k = 0; k <= 1024; ++k) {
            const int j = k == 0 ? 0 : 2048 - k;
            const float zrk = float(z[std::size_t(k)].real()), zik = float(z[std::size_t(k)].imag());
            const float zrj = float(z[std::size_t(j)].real()), zij = float(z[std::size_t(j)].imag());
            // Separates the two channels again: the part of the spectrum that mirrors as a real
            // signal's does belongs to left, the rest to right.
            const float reL = 0.5f * (zrk + zrj), imL = 0.5f * (zik - zij);
            const float reR = 0.5f * (zik + zij), imR = 0.5f * (zrj - zrk);
            const float reM = 0.5f * (reL + reR), imM = 0.5f * (imL + imR);
            const float reS = 0.5f * (reL - reR), imS = 0.5f * (imL - imR);
            midPow[std::size_t(k)] = 0.5f * (reM * reM + imM * imM) + 0.5f * midPow[std::size_t(k)];
            sidePow[std::size_t(k)] = 0.5f * (reS * reS + imS * imS) + 0.5f * sidePow[std::size_t(k)];
            // The tiny addition keeps Y above zero, so the ratios below have a divisor even in
            // complete silence.
            const float Y = midPow[std::size_t(k)] + 1e-16f, X = sidePow[std::size_t(k)];
            // Bins are 48000 / 2048 = 23.4375 Hz apart; bin 43, for example, stands for about 1008
            // Hz.
            const float f = (float(k) * 48000.0f) * (1.0f / 2048.0f);
            float u = 1, t = 1;
            if (tool == AudioTool::removeVocals || tool == AudioTool::extractVocals) {
                // How central the bin is. With no side power the ratio is 1 and c reaches 1; with
                // equal powers it is 1/13, which leaves c at about 0.02.
                const float c = clamp((Y / (12 * X + Y) - 0.055f) / 0.93f);
                // The band opens from 62 to 132 Hz and closes from 9000 to 14500 Hz; the centre
                // outside it is not treated as vocals.
                const float band = clamp(std::min((f - 62) / 70, (14500 - f) / 5500));
                t = tool == AudioTool::removeVocals ? 1.0f : 0.0f;
                u = tool == AudioTool::removeVocals ? 1 - c * band : c * band;
            } else if (tool == AudioTool::extractVoice) {
                float& floorLevel = noise[std::size_t(k)];
                if (floorLevel == 0)
                    floorLevel = 0.15f * Y;
                // The noise estimate creeps up by 2.4 % and a thousandth of the power per hop but
                // never lies above the power, so it drops at once in a pause. Steady sound is
                // gradually taken for noise, speech with its gaps is not.
                floorLevel = std::min(0.001f * Y + 1.024f * floorLevel, Y);
                const float band = clamp(std::min((f - 65) / 65, (8200 - f) / 2500));
                const float boost = 1300 < f && f < 3900 ? 1.15f : 1.0f;
                const float target = (((Y / (6 * X + Y)) * 0.84f + 0.16f) * band) * std::max(1 - 1.4f * floorLevel / Y, 0.22f) * boost;
                float& g = gain[std::size_t(k)];
                // The factor closes quickly, by 86 % of the distance per hop, and opens more
                // slowly, by 34 %.
                g = g + (target - g) * (g < target ? 0.86f : 0.34f);
                t = 0;
                u = g;
            } else {
                const float T = X + Y;
                float& e = envelope[std::size_t(k)];
                // Follows rises of the power at once and decays by 9 % a hop, so e / T tells how
                // far the bin has fallen from its recent peak.
                e = std::max(e * 0.91f, T);
                // Damping begins when the power is below 1/1.7 of that peak and is complete at
                // 1/5.7. At its fullest it leaves a factor of 0.37, and a loud bin, where e equals
                // T, is not damped.
                const float target = clamp((e / T - 1.7f) * 0.25f);
                float& g = gain[std::size_t(k)];
                g = g + (target - g) * (g < target ? 0.32f : 0.88f);
                t = u = 1 - 0.63f * g;
            }
            const float reL2 = u * reM + t * reS, imL2 = u * imM + t * imS;
            const float reR2 = u * reM - t * reS, imR2 = u * imM - t * imS;
            // Packs the shaped channels as left + i·right, with the mirrored bin to match, so that
            // the inverse gives two real signals. For k = 0 and k = 1024 both lines write the same
            // bin, and since the imaginary parts of the two channels are zero there, they write
            // the same value.
            shaped[std::size_t(k)] = Complex(reL2 - imR2, imL2 + reR2);
            shaped[std::size_t(j)] = Complex(reL2 + imR2, reR2 - imL2);
        }
        fft(shaped, true);
        for (int n = 0; n < 2048; ++n) {
            const std::size_t f = std::size_t((P + n) % 2048);
            // 1/4096 undoes two factors at once: 2048 from the unscaled pair of transforms and 2
            // from the overlapping squared windows.
            const float g = w[std::size_t(n)] * (1.0f / 4096.0f);
            outRing[2 * f] += g * float(shaped[std::size_t(n)].real());
            outRing[2 * f + 1] += g * float(shaped[std::size_t(n)].imag());
        }
        for (int U = 0; U < 512; ++U) {
            const std::size_t f = std::size_t((P + U) % 2048);
            // A frame is complete once four windows have covered it, so the first output comes on
            // the fourth pass, at P = 2048. The second condition keeps the padding at the end out
            // of the result.
            if (P >= 2048 && written < K) {
                for (int c = 0; c < h; ++c) {
                    result.samples.push_back(outRing[2 * f + std::size_t(c)]);
                    result.peak = std::max(result.peak, std::fabs(outRing[2 * f + std::size_t(c)]));
                }
                ++written;
            }
            // The slots are used again for the newest frames of the next pass, which adds to them,
            // so they have to be empty.
            outRing[2 * f] = outRing[2 * f + 1] = 0;
        }
        // After a pass, output has reached frame P - 1536, so everything is out at this point. 480
        // frames take four passes and 1000 take five.
        if (P >= K + 1536)
            return result;
    }
}

} // namespace reference

// Every constant, rule and index of the processing against the plain transcription above, on
// material that moves every rule through its range: centred and one-sided tones that come and
// go, noise, an echo, and a length that is not a multiple of the hop.
TEST_F(Separation, MatchesAPlainTranscriptionOfTheProcessing)
{
    // The odd 123 frames leave a last hop of 379 frames instead of 512.
    const int frames = 2 * 48000 + 123;
    std::vector<float> input = noise(frames, 0.05f, 8);
    const std::vector<float> music = tones(frames, 440, 950, 3100);
    for (int i = 0; i < frames; ++i) {
        // Loud enough at its peaks for a gain below 1.
        const float swell = float(1.0 + std::sin(2 * pi * 1.3 * i / 48000.0));
        for (int c = 0; c < 2; ++c)
            input[std::size_t(2 * i + c)] += swell * music[std::size_t(2 * i + c)];
    }
    std::vector<float> echoed = input;
    for (int i = frames - 1; i >= 7000; --i)
        for (int c = 0; c < 2; ++c)
            echoed[std::size_t(2 * i + c)] += 0.4f * echoed[std::size_t(2 * (i - 7000) + c)];

    for (AudioTool tool : allAudioTools()) {
        for (bool mono : {false, true}) {
            const std::vector<float>& source = tool == AudioTool::removeEcho ? echoed : input;
            std::optional<LocalMediaJob::Echo> echo;
            if (tool == AudioTool::removeEcho) {
                LocalMediaJob estimating;
                const QString path = file(source);
                // The estimate is taken before separate() rewrites the file and is given to the
                // transcription, which has no search of its own. The search itself is checked only
                // by the lag it must find.
                const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
                echo = estimating.estimateEcho(fd);
                ::close(fd);
                ASSERT_TRUE(echo.has_value());
                ASSERT_EQ(echo->lag, 7000);
            }
            const reference::Result expected = reference::separate(source, tool, mono, echo);
            LocalMediaJob job;
            const QString path = file(source);
            const LocalMediaJob::Separation result = job.separate(path, tool, mono);
            const std::vector<float> output = readSamples(path);
            const std::string name = toString(tool).toStdString() + (mono ? " mono" : "");
            ASSERT_EQ(output.size(), expected.samples.size()) << name;
            ASSERT_EQ(result.channels * frames, int(output.size())) << name;
            float worst = 0;
            for (std::size_t i = 0; i < output.size(); ++i)
                worst = std::max(worst, std::fabs(output[i] - expected.samples[i]));
            EXPECT_LT(worst, 2e-6f) << name;
            // The samples were compared unscaled, and the gain is checked beside them: the job
            // reports it and does not multiply it into the file.
            EXPECT_NEAR(result.gain, std::min(0.98f / expected.peak, 1.0f), 1e-5) << name;
        }
    }
}

// The same at lengths around the hop and the transform, where the last hop is the first or the
// second of two that share an inverse transform, and at the shortest length accepted.
TEST_F(Separation, MatchesThePlainTranscriptionAtEveryEndOfTheLastHops)
{
    // By the rule that ends the transcription's loop these lengths take 4, 5, 6, 7, 8, 8, 13 and
    // 14 passes, so both even and odd counts occur.
    for (int frames : {480, 1000, 1536, 2047, 2049, 2560, 5000, 5500}) {
        std::vector<float> input = noise(frames, 0.05f, unsigned(frames));
        const std::vector<float> music = tones(frames, 440, 950, 3100);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] += music[i];
        for (AudioTool tool : allAudioTools()) {
            for (bool mono : {false, true}) {
                // No echo is given to the transcription, so for Remove Echo the job must find none
                // in inputs this short.
                const reference::Result expected = reference::separate(input, tool, mono, std::nullopt);
                LocalMediaJob job;
                const QString path = file(input);
                const std::string name = toString(tool).toStdString() + (mono ? " mono, " : ", ") + std::to_string(frames);
                const LocalMediaJob::Separation result = job.separate(path, tool, mono);
                const std::vector<float> output = readSamples(path);
                ASSERT_EQ(output.size(), expected.samples.size()) << name;
                float worst = 0;
                for (std::size_t i = 0; i < output.size(); ++i)
                    worst = std::max(worst, std::fabs(output[i] - expected.samples[i]));
                EXPECT_LT(worst, 2e-6f) << name;
                EXPECT_NEAR(result.gain, std::min(0.98f / expected.peak, 1.0f), 1e-5) << name;
            }
        }
    }
}

namespace {

// A sample file that grows while it is processed, as the export's decode writes it: it starts
// with a piece smaller than the shortest accepted input, and every wait appends the next piece,
// of a size that splits frames, until the end has been given.
class GrowingFeed final : public sampleio::Feed {
public:
    // The default sizes are 125 frames and one byte, then 1543 frames and one byte, so nearly
    // every piece ends inside a sample. Opening with O_TRUNC discards what an earlier run left
    // under the same name.
    GrowingFeed(const QString& path, QByteArray bytes, qsizetype first = 1001, qsizetype piece = 12345)
        : m_bytes(std::move(bytes))
        , m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
        , m_piece(piece)
    {
        append(first);
    }
    ~GrowingFeed() override { ::close(m_fd); }

    // Once `at` bytes have been given, the next wait cancels `job`.
    void cancelAt(LocalMediaJob& job, qsizetype at)
    {
        m_job = &job;
        m_cancelAt = at;
    }

    // Returns true after more bytes were written, and false once the whole input had already been
    // given. The cancellation is asked for first, so it takes effect even at a call that adds
    // nothing.
    bool waitForMore() override
    {
        if (m_job && m_given >= m_cancelAt)
            m_job->cancel();
        if (m_given == m_bytes.size())
            return false;
        append(m_piece);
        return true;
    }

private:
    void append(qsizetype size)
    {
        // The last piece is shortened to what remains. The offset m_given is where the input ends
        // so far, whatever the job has meanwhile rewritten at the front.
        size = std::min(size, m_bytes.size() - m_given);
        // At the input's end: the processing rewrites the file from its start, never past it.
        EXPECT_EQ(::pwrite(m_fd, m_bytes.constData() + m_given, std::size_t(size), off_t(m_given)), ssize_t(size));
        m_given += size;
    }

    const QByteArray m_bytes;
    const int m_fd;
    const qsizetype m_piece;
    // Not owned; while it is null the feed never cancels. The job must outlive the waits.
    LocalMediaJob* m_job = nullptr;
    qsizetype m_cancelAt = 0;
    qsizetype m_given = 0;
};

QByteArray bytesOf(const std::vector<float>& samples)
{
    // This constructor copies the bytes, so the result does not depend on the vector staying
    // alive.
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(float)));
}

// The process may write files no larger than `bytes` while it lives; a larger write fails with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        // Only the soft limit is lowered. The hard one stays, so that an ordinary process may
        // raise the soft one again afterwards.
        const rlimit limit {bytes, m_previous.rlim_max};
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Restores the limit before the signal handler, so that no write over the limit can meet the
    // default action, which ends the process.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_signal);
    }
    bool set() const { return m_set; }

private:
    rlimit m_previous {};
    void (*m_signal)(int) = nullptr;
    bool m_set = false;
};

} // namespace

// The stages on two or three threads give the bytes and gain of one thread, for every tool, on
// a whole file and on one still being written, at the lengths where the last hops end in every
// way, and on one long enough for the hops in flight to wrap around many times.
TEST_F(Separation, TwoThreadsGiveTheBytesOfOne)
{
    // The longest input spans 587 hops, the last of them partial; the others are the lengths of
    // the test before.
    for (int frames : {480, 1000, 1536, 2047, 2049, 2560, 5000, 5500, 300000 + 77}) {
        std::vector<float> input = noise(frames, 0.05f, unsigned(frames));
        const std::vector<float> music = tones(frames, 440, 950, 3100);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] += music[i];
        // An echo Remove Echo finds, where the file is long enough to find one.
        for (int i = frames - 1; i >= 7000; --i)
            for (int c = 0; c < 2; ++c)
                input[std::size_t(2 * i + c)] += 0.4f * input[std::size_t(2 * (i - 7000) + c)];
        for (AudioTool tool : allAudioTools()) {
            for (bool mono : {false, true}) {
                QByteArray expected;
                LocalMediaJob::Separation first;
                // Zero further threads comes first, because its run on a whole file sets the bytes
                // and the gain that the five others are measured by.
                for (int threads : {0, 1, 2}) {
                    for (bool growing : {false, true}) {
                        const std::string name = toString(tool).toStdString() + (mono ? " mono, " : ", ")
                            + std::to_string(frames) + " frames, " + std::to_string(threads) + " more threads"
                            + (growing ? ", still being written" : "");
                        const QString path = dir.file(QStringLiteral("working.f32"));
                        LocalMediaJob job;
                        job.setStageThreads(threads);
                        LocalMediaJob::Separation result;
                        if (growing) {
                            GrowingFeed feed(path, bytesOf(input));
                            result = job.separate(path, tool, mono, &feed);
                        } else {
                            writeSamples(path, input);
                            result = job.separate(path, tool, mono);
                        }
                        const QByteArray output = testsupport::readAll(path);
                        if (expected.isNull()) {
                            expected = output;
                            first = result;
                            ASSERT_EQ(expected.size(), qsizetype(frames) * result.channels * 4) << name;
                            continue;
                        }
                        EXPECT_EQ(result.channels, first.channels) << name;
                        EXPECT_EQ(result.gain, first.gain) << name;
                        // Compared inside EXPECT_TRUE so that a mismatch prints the case's name
                        // and not two files of samples.
                        EXPECT_TRUE(output == expected) << name;
                    }
                }
            }
        }
    }
}

// On one thread a failed write ends the processing where it happens, before anything after
// it; on two threads the same failure is what comes out, whatever the reading did meanwhile.
TEST_F(Separation, AFailedWriteWinsInTheOrderOfTheHops)
{
    // Identity factors give one hop per transform; output frames 512·(h − 3) are written after
    // hop h, so the second chunk of 64 KiB, after hop 35, is the first one past the limit.
    constexpr int failingHop = 35;
    // 938 hops in all, so a run that stops near hop 35 is easily told from one that reads on to
    // the end.
    const int frames = 48000 * 10;
    const std::vector<float> input = noise(frames, 0.5f, 9);
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG)) + QLatin1Char('.');
    for (bool single : {true, false}) {
        for (bool cancelAtTheFailingHop : {false, true}) {
            const std::string name = std::string(single ? "one thread" : "two threads")
                + (cancelAtTheFailingHop ? ", cancelled at the failing hop" : "");
            const QString path = file(input);
            LocalMediaJob job;
            job.setSingleThreaded(single);
            int hops = 0;
            job.setBinRule([&](int bin, float&, float&) {
                // With the cancellation in the very hop whose write fails, the write error must
                // still be what the caller gets.
                if (bin == 0 && ++hops == failingHop && cancelAtTheFailingHop)
                    job.cancel();
            });
            QString outcome;
            {
                // Set after the input was written, as that file is far longer. The limit applies
                // to where a write lands, so the first 64 KiB can be rewritten in the long file.
                // After hop 19 there are 512 × 16 frames of 8 bytes, exactly that chunk; the next
                // is full after hop 35.
                const FileSizeLimit limit(65536);
                ASSERT_TRUE(limit.set());
                outcome = outcomeOf([&] { job.separate(path, AudioTool::removeEcho, false); });
            }
            EXPECT_EQ(outcome, tooLarge) << name;
            if (single) {
                EXPECT_EQ(hops, failingHop) << name;
            }
            // The reading stops soon after the failure instead of going on to the end.
            EXPECT_GE(hops, failingHop) << name;
            EXPECT_LT(hops, frames / 512 / 2) << name;
            // What was written before it is in place.
            const std::vector<float> output = readSamples(path);
            ASSERT_EQ(output.size(), input.size()) << name;
            float worst = 0;
            // 16384 floats are the 64 KiB that were written before the failure.
            for (std::size_t i = 0; i < 16384; ++i)
                worst = std::max(worst, std::fabs(output[i] - input[i]));
            EXPECT_LT(worst, 2e-6f) << name;
        }
    }
}


// Remove Echo with its own rule, whose transforms run on a thread each: a failed write and a
// cancellation in the middle of the file end it as on one thread, with what was written before
// a failure in place, and every thread gone (the sanitizers find any left behind).
TEST_F(Separation, RemoveEchoOnEveryNumberOfThreadsFailsAndStopsAsOnOne)
{
    const int frames = 48000 * 12;
    std::vector<float> input = noise(frames, 0.3f, 12);
    for (int i = frames - 1; i >= 9000; --i)
        for (int c = 0; c < 2; ++c)
            input[std::size_t(2 * i + c)] += 0.4f * input[std::size_t(2 * (i - 9000) + c)];
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG)) + QLatin1Char('.');
    // The undisturbed result of one thread, by which the part written before a failure is judged
    // byte for byte.
    QByteArray whole;
    {
        const QString path = file(input);
        LocalMediaJob job;
        job.setSingleThreaded(true);
        job.separate(path, AudioTool::removeEcho, false);
        whole = testsupport::readAll(path);
        ASSERT_EQ(whole.size(), qsizetype(frames) * 8);
    }
    for (int threads : {0, 1, 2}) {
        const std::string name = std::to_string(threads) + " more threads";
        {
            const QString path = file(input);
            LocalMediaJob job;
            job.setStageThreads(threads);
            QString outcome;
            {
                const FileSizeLimit limit(65536 * 3);
                ASSERT_TRUE(limit.set());
                outcome = outcomeOf([&] { job.separate(path, AudioTool::removeEcho, false); });
            }
            EXPECT_EQ(outcome, tooLarge) << name;
            // Three whole chunks of output fit under the limit; the input follows them.
            const QByteArray output = testsupport::readAll(path);
            ASSERT_EQ(output.size(), whole.size()) << name;
            EXPECT_TRUE(output.left(65536 * 3) == whole.left(65536 * 3)) << name;
            // Behind the three chunks the file must still hold the input unchanged: neither cut
            // off nor partly overwritten.
            EXPECT_TRUE(output.mid(65536 * 3) == bytesOf(input).mid(65536 * 3)) << name;
        }
        {
            const QString path = dir.file(QStringLiteral("working.f32"));
            LocalMediaJob job;
            job.setStageThreads(threads);
            // By then Remove Echo's estimate has been read, and the processing is in the middle
            // of the file.
            GrowingFeed feed(path, bytesOf(input), 65536, 65536);
            // Three quarters are 3,456,000 of 4,608,000 bytes. In pieces of 65536 bytes that is
            // passed with the 53rd of 71, so the next wait cancels while input is still to come.
            feed.cancelAt(job, qsizetype(frames) * 8 * 3 / 4);
            EXPECT_EQ(outcomeOf([&] { job.separate(path, AudioTool::removeEcho, false, &feed); }), "<cancelled>")
                << name;
        }
    }
}

TEST(AudioTools, NamesTitlesAndTraits)
{
    const QStringList names = {"removeVocals", "extractVocals", "extractVoice", "removeEcho"};
    const QStringList titles = {"Remove Vocals", "Extract Vocals", "Extract Voice", "Remove Echo"};
    ASSERT_EQ(allAudioTools().size(), 4);
    for (int i = 0; i < 4; ++i) {
        const AudioTool tool = allAudioTools()[i];
        EXPECT_EQ(toString(tool), names[i]);
        EXPECT_EQ(title(tool), titles[i]);
        EXPECT_EQ(audioToolFromString(names[i]), tool);
        // A tool hashes like its name, seed included, so the two can stand for each other in a
        // hash.
        EXPECT_EQ(qHash(tool, 7), qHash(names[i], 7));
    }
    // Only the identifier is understood; the title shown to users is not accepted in its place.
    EXPECT_FALSE(audioToolFromString(QStringLiteral("Remove Vocals")).has_value());
    EXPECT_EQ(stereoRequired(AudioTool::removeVocals) + stereoRequired(AudioTool::extractVocals)
                  + stereoRequired(AudioTool::extractVoice) + stereoRequired(AudioTool::removeEcho),
              2);
    EXPECT_TRUE(monoOutput(AudioTool::extractVocals));
    EXPECT_TRUE(monoOutput(AudioTool::extractVoice));
    EXPECT_FALSE(monoOutput(AudioTool::removeVocals));
    EXPECT_FALSE(monoOutput(AudioTool::removeEcho));
}
