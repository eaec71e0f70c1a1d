/*
 * Feeds synthetic noise with a known repeat to LocalMediaJob::estimateEcho and checks the lag and
 * gain it reports. Samples go from echoed() through a temporary file of floats into a read-only
 * descriptor, and the fixture notes where that descriptor's offset stands afterwards, even when
 * the call throws. The cases cover echoes that must be found, inputs that must give no result, and
 * a job cancelled beforehand.
 */
#include "MediaTestSupport.h"

#include "mediatools/LocalMediaJob.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

using testsupport::TempDir;

namespace {

// White noise plus one copy of itself `lag` frames later at `level`, in both channels.
std::vector<float> echoed(int frames, int lag, float level, unsigned seed = 11)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    std::vector<float> dry(static_cast<std::size_t>(frames));
    for (float& x : dry)
        x = gauss(random);
    std::vector<float> samples(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // The first `lag` frames have no copy yet. For white noise the correlation at the lag is
        // level / (1 + level²), so 0.5 gives 0.5 / 1.25 = 0.4.
        const float x = dry[std::size_t(i)] + (i >= lag ? level * dry[std::size_t(i - lag)] : 0.0f);
        samples[std::size_t(2 * i)] = x;
        samples[std::size_t(2 * i + 1)] = x;
    }
    return samples;
}

class EchoEstimate : public ::testing::Test {
protected:
    std::optional<LocalMediaJob::Echo> estimate(const std::vector<float>& samples, LocalMediaJob& job)
    {
        const QString path = dir.file(QStringLiteral("working.f32"));
        mediatest::writeSamples(path, samples);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        EXPECT_GE(fd, 0);
        std::optional<LocalMediaJob::Echo> result;
        try {
            result = job.estimateEcho(fd);
        } catch (...) {
            // Read the offset before closing, since a closed descriptor has none to report.
            position = ::lseek(fd, 0, SEEK_CUR);
            ::close(fd);
            throw;
        }
        position = ::lseek(fd, 0, SEEK_CUR);
        ::close(fd);
        return result;
    }
    std::optional<LocalMediaJob::Echo> estimate(const std::vector<float>& samples)
    {
        LocalMediaJob job;
        return estimate(samples, job);
    }

    TempDir dir;
    off_t position = -1;
};

} // namespace

TEST_F(EchoEstimate, FindsAHalfLevelEcho)
{
    const auto echo = estimate(echoed(48000 * 3, 4800, 0.5f));
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->lag, 4800);
    // The whitening leaves the correlation near 0.39 rather than the textbook 0.4.
    EXPECT_GE(echo->gain, 0.46f);
    // Solving r = g / (1 + g²) for r = 0.39 gives g of about 0.48, inside this window.
    EXPECT_LE(echo->gain, 0.50f);
    EXPECT_EQ(position, 0);
}

TEST_F(EchoEstimate, FullLevelEchoIsLimited)
{
    const auto echo = estimate(echoed(48000 * 3, 9000, 1.0f));
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->lag, 9000);
    // At level 1 the correlation peaks at 0.5, which solves to a gain of 1, yet the reported gain
    // stops at 0.78.
    EXPECT_FLOAT_EQ(echo->gain, 0.78f);
}

TEST_F(EchoEstimate, InvertedEchoGivesNegativeGain)
{
    const auto echo = estimate(echoed(48000 * 2, 2400, -0.5f));
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->lag, 2400);
    EXPECT_LE(echo->gain, -0.46f);
}

TEST_F(EchoEstimate, NothingToFind)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
    };
    // At 48000 frames a second, 9600 frames are 0.2 s, a lag of 24000 is 500 ms and one of 600 is
    // 12.5 ms. Level 0 leaves the noise without a copy.
    const Case cases[] = {
        {"0.2 seconds", echoed(9600, 4800, 0.5f)},
        {"silence", std::vector<float>(48000 * 2 * 2, 0.0f)},
        {"plain noise", echoed(48000 * 2, 4800, 0.0f)},
        {"echo later than 450 ms", echoed(48000 * 3, 24000, 0.5f)},
        {"echo sooner than 25 ms", echoed(48000 * 2, 600, 0.5f)},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(estimate(c.samples).has_value()) << c.name;
        EXPECT_EQ(position, 0) << c.name;
    }
}

TEST_F(EchoEstimate, CancelledBeforeReading)
{
    LocalMediaJob job;
    job.cancel();
    EXPECT_THROW(estimate(echoed(48000, 4800, 0.5f), job), LocalMediaJob::Cancelled);
}
