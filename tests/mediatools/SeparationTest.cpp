#include "MediaTestSupport.h"

#include "mediatools/LocalMediaJob.h"

#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <unistd.h>

using mediatest::readSamples;
using mediatest::writeSamples;
using testsupport::TempDir;

namespace {

constexpr double pi = 3.14159265358979323846;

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
    const std::size_t from = frames / 4, to = frames * 3 / 4;
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double x = samples[i * std::size_t(channels) + std::size_t(channel)];
        re += x * std::cos(2 * pi * frequency * double(i) / 48000.0);
        im += x * std::sin(2 * pi * frequency * double(i) / 48000.0);
    }
    return 2 * std::hypot(re, im) / double(to - from);
}

QString outcomeOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const LocalMediaJob::Failure& failure) {
        return failure.message();
    } catch (const LocalMediaJob::Cancelled&) {
        return QStringLiteral("<cancelled>");
    }
    return QStringLiteral("<ok>");
}

const QString tooShort = QStringLiteral("Choose at least 0.01 seconds of audio.");
const QString noStereo = QStringLiteral("The channels have no usable stereo separation. Try Extract Voice for speech.");
const QString nothingLeft = QStringLiteral("No usable audio remained. Try another section.");

class Separation : public ::testing::Test {
protected:
    QString file(const std::vector<float>& samples)
    {
        const QString path = dir.file(QStringLiteral("working.f32"));
        writeSamples(path, samples);
        return path;
    }
    // Each factor forced to 1: the output must be the input.
    static void identity(LocalMediaJob& job)
    {
        job.setBinRule([](int, float& u, float& t) { u = 1.0f; t = 1.0f; });
    }

    TempDir dir;
};

} // namespace

TEST_F(Separation, UnitFactorsReproduceTheInputFrameForFrame)
{
    // Lengths around the edges of the hop and ring sizes, and one that spans several chunks.
    for (int frames : {480, 511, 2047, 2048, 2049, 40000 + 3}) {
        const std::vector<float> input = noise(frames, 0.5f, unsigned(frames));
        for (AudioTool tool : {AudioTool::removeVocals, AudioTool::extractVoice}) {
            const QString path = file(input);
            LocalMediaJob job;
            identity(job);
            const LocalMediaJob::Separation result = job.separate(path, tool, false);
            const int channels = tool == AudioTool::extractVoice ? 1 : 2;
            ASSERT_EQ(result.channels, channels);
            const std::vector<float> output = readSamples(path);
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
    const QString refused = file(noise(479, 0.5f, 1));
    LocalMediaJob job;
    EXPECT_EQ(outcomeOf([&] { job.separate(refused, AudioTool::removeEcho, false); }), tooShort);
    EXPECT_EQ(QFileInfo(refused).size(), 479 * 8);

    // A trailing partial frame is ignored, not refused or half-read.
    std::vector<float> input = noise(480, 0.5f, 2);
    input.push_back(0.25f);
    const QString accepted = file(input);
    identity(job);
    EXPECT_EQ(outcomeOf([&] { job.separate(accepted, AudioTool::removeEcho, false); }), "<ok>");
    EXPECT_EQ(QFileInfo(accepted).size(), 480 * 8);
}

TEST_F(Separation, VocalToolsNeedDistinctChannels)
{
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
        const QString path = file(std::vector<float>(3000 * 2, 0.0f));
        EXPECT_EQ(outcomeOf([&] { job.separate(path, tool, false); }), nothingLeft) << toString(tool).toStdString();
    }
}

TEST_F(Separation, SamplesThatAreNotNumbersCountAsSilence)
{
    std::vector<float> clean = noise(5000, 0.5f, 4);
    std::vector<float> broken = clean;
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
        EXPECT_EQ(testsupport::readAll(brokenPath), testsupport::readAll(cleanPath)) << toString(tool).toStdString();
    }
}

TEST_F(Separation, GainNeverAmplifies)
{
    struct Case {
        float peak;
        float gain;
    };
    for (const Case c : {Case {0.49f, 1.0f}, Case {1.96f, 0.5f}, Case {0.98f, 1.0f}}) {
        std::vector<float> input = noise(4000, 0.2f, 5);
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
    const auto mono = monoJob.separate(monoPath, AudioTool::removeEcho, true);
    EXPECT_EQ(stereo.channels, 2);
    EXPECT_EQ(mono.channels, 1);
    const std::vector<float> both = readSamples(stereoPath);
    const std::vector<float> left = readSamples(monoPath);
    ASSERT_EQ(left.size(), 9000u);
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], both[2 * i]) << i;
}

// The tools do what they are for, on tones placed in the centre or on one side.
TEST_F(Separation, ToolsSeparateCentreAndSides)
{
    const int frames = 24000;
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
    ASSERT_EQ(vocals.size(), std::size_t(frames));
    EXPECT_GT(amplitude(vocals, 1, 0, 300), 0.8 * centre);
    EXPECT_LT(amplitude(vocals, 1, 0, 1000), 0.1 * side);

    // Extract Voice keeps the speech band and drops what lies far below it.
    std::vector<float> speech = tones(frames, 2000, 0, 0);
    const std::vector<float> hum = tones(frames, 30, 0, 0);
    for (std::size_t i = 0; i < speech.size(); ++i)
        speech[i] += hum[i];
    LocalMediaJob voicing;
    const QString voiced = file(speech);
    voicing.separate(voiced, AudioTool::extractVoice, false);
    const std::vector<float> voice = readSamples(voiced);
    EXPECT_GT(amplitude(voice, 1, 0, 2000), 0.3 * 0.3);
    EXPECT_LT(amplitude(voice, 1, 0, 30), 0.05 * 0.3);
}

TEST_F(Separation, RemoveEchoCancelsTheEchoItFinds)
{
    const int frames = 96000, lag = 4800;
    std::vector<float> input = noise(frames, 0.3f, 6);
    for (int i = frames - 1; i >= lag; --i)
        for (int c = 0; c < 2; ++c)
            input[std::size_t(2 * i + c)] += 0.5f * input[std::size_t(2 * (i - lag) + c)];
    const QString path = file(input);
    LocalMediaJob job;
    job.separate(path, AudioTool::removeEcho, false);

    LocalMediaJob again;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(again.estimateEcho(fd).has_value());
    ::close(fd);
}

TEST_F(Separation, CancelStopsBeforeTheFirstHopAndAfterAnyHop)
{
    const std::vector<float> input = noise(20000, 0.5f, 7);
    {
        const QString path = file(input);
        LocalMediaJob job;
        job.cancel();
        EXPECT_EQ(outcomeOf([&] { job.separate(path, AudioTool::extractVoice, false); }), "<cancelled>");
        EXPECT_EQ(readSamples(path), input);
    }
    {
        LocalMediaJob job;
        int hops = 0;
        job.setBinRule([&](int bin, float&, float&) {
            if (bin == 0 && ++hops == 3)
                job.cancel();
        });
        EXPECT_EQ(outcomeOf([&] { job.separate(file(input), AudioTool::removeVocals, false); }), "<cancelled>");
        EXPECT_EQ(hops, 3);
    }
}

TEST_F(Separation, FileErrorsArePassedOn)
{
    LocalMediaJob job;
    const QString outcome = outcomeOf([&] { job.separate(dir.file(QStringLiteral("absent.f32")), AudioTool::removeEcho, false); });
    EXPECT_EQ(outcome, QString::fromLocal8Bit(std::strerror(ENOENT)) + QLatin1Char('.'));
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
        EXPECT_EQ(qHash(tool, 7), qHash(names[i], 7));
    }
    EXPECT_FALSE(audioToolFromString(QStringLiteral("Remove Vocals")).has_value());
    EXPECT_EQ(stereoRequired(AudioTool::removeVocals) + stereoRequired(AudioTool::extractVocals)
                  + stereoRequired(AudioTool::extractVoice) + stereoRequired(AudioTool::removeEcho),
              2);
    EXPECT_TRUE(monoOutput(AudioTool::extractVocals));
    EXPECT_TRUE(monoOutput(AudioTool::extractVoice));
    EXPECT_FALSE(monoOutput(AudioTool::removeVocals));
    EXPECT_FALSE(monoOutput(AudioTool::removeEcho));
}
