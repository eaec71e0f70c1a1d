/*
 * Runs the built program with --check and different arguments, and checks the exit code, the text
 * lines and the PNG on standard error. Most tests go through runProgram(); the last one sets up
 * its own process because it has to change HOME. Where resources must be absent or broken, a test
 * copies the program into a temporary folder and writes beside it just the resources it wants
 * found. The expected exit codes are 0 for a completed run, 2 without the logo and 6 when the
 * Library picture has no usable sample.
 */
#include "engine/Transfer.h"
#include "support/FakeTools.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct ProgramRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// With an empty `temp` the program inherits this process's environment unchanged. Otherwise its
// temporary files go to a folder that the caller can look through once the run is over.
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& temp = {})
{
    QProcess process;
    if (!temp.isEmpty()) {
        // The picture's library lives in the temporary folder; an early exit leaves it there.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temp);
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    process.waitForFinished(60000);
    // The values go in by field order. `out` and `err` have the same type, so swapping them would
    // still compile.
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

TEST(SelfTest, ChecksPrintResourceAndToolLines)
{
    const ProgramRun run = runProgram(QStringLiteral(OSTREL_PROGRAM), {QStringLiteral("--check")});
    EXPECT_EQ(run.status, 0);
    const QList<QByteArray> lines = run.out.split('\n');
    // at(1) below needs a second entry, so a shorter output must end the test here.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(0), "PASS Mac resources");
    // Either form passes, because the tools found depend on the machine that runs the test.
    EXPECT_TRUE(lines.at(1) == "PASS local download tools found"
                || lines.at(1).startsWith("Missing download tools: "))
        << lines.at(1).constData();
    EXPECT_TRUE(run.err.isEmpty());
}

TEST(SelfTest, MissingLogoExitsWithTwo)
{
    // A copy of the program in a folder without resources/ finds no logo.
    testsupport::TempDir dir;
    const QString copy = dir.file(QStringLiteral("ostrel-video-downloader"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(OSTREL_PROGRAM), copy));
    // The copy must be executable by its owner, or the run would fail to start instead of exiting
    // with 2.
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    const ProgramRun run = runProgram(copy, {QStringLiteral("--check")});
    EXPECT_EQ(run.status, 2);
    // Not even the first check line may appear: the missing logo has to end the run before
    // anything is printed.
    EXPECT_TRUE(run.out.isEmpty());
}

TEST(SelfTest, RendersHomeAndCompactAsPng)
{
    struct Case {
        QStringList arguments;
        QSize size;
    };
    // The first row names no view and is expected at Home's 1060 by 720, like the second row.
    const Case cases[] = {
        {{QStringLiteral("--check"), QStringLiteral("--render")}, {1060, 720}},
        {{QStringLiteral("--check"), QStringLiteral("Home"), QStringLiteral("--render")}, {1060, 720}},
        {{QStringLiteral("--check"), QStringLiteral("Compact"), QStringLiteral("--render")}, {890, 620}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = runProgram(QStringLiteral(OSTREL_PROGRAM), c.arguments);
        EXPECT_EQ(run.status, 0);
        const QList<QByteArray> lines = run.out.split('\n');
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.at(2), "PASS Qt Widgets rendering and resource check");
        EXPECT_TRUE(run.err.startsWith("\x89PNG\r\n\x1a\n")) << "standard error holds only the picture";
        const QImage image = QImage::fromData(run.err, "PNG");
        // Data that does not decode gives an image of 0 by 0, so this comparison catches a broken
        // picture as well as a wrong size.
        EXPECT_EQ(image.size(), c.size);
    }
}

TEST(SelfTest, LibraryPictureNeedsAProbedSample)
{
    {
        testsupport::TempDir temp;
        const ProgramRun run = runProgram(QStringLiteral(OSTREL_PROGRAM),
                                          {QStringLiteral("--check"), QStringLiteral("Library"), QStringLiteral("--render")},
                                          temp.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(QImage::fromData(run.err, "PNG").size(), QSize(1060, 720));
        // Qt may keep its own runtime folder there; the library's folder is named by a UUID.
        for (const QString& name : QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            EXPECT_TRUE(QUuid::fromString(name).isNull()) << "a successful render removes its folder";
    }
    // A copy of the program whose resources hold the logo but no playable sample.
    struct Case {
        const char* name;
        // nullopt writes no file at all, while a value becomes the whole content of the sample
        // file. That keeps a missing sample and an unreadable one apart.
        std::optional<QByteArray> sample;
    };
    const Case cases[] = {{"sample missing", std::nullopt}, {"sample not a video", QByteArray("not a video\n")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        testsupport::TempDir temp;
        const QString copy = dir.file(QStringLiteral("ostrel-video-downloader"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(OSTREL_PROGRAM), copy));
        QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
        // The copy needs the real logo beside it. Without it the run would stop with 2 at the logo
        // check and never get as far as the sample.
        const QString mark = QFileInfo(QStringLiteral(OSTREL_PROGRAM)).absolutePath() + QStringLiteral("/resources/Mark.png");
        dir.write(QStringLiteral("resources/Mark.png"), testsupport::readAll(mark));
        if (c.sample)
            dir.write(QStringLiteral("resources/Ostrel-Sample.mp4"), *c.sample);
        const ProgramRun run = runProgram(
            copy, {QStringLiteral("--check"), QStringLiteral("Library"), QStringLiteral("--render")}, temp.path());
        // 6 tells a failed sample from a missing logo, which gives 2.
        EXPECT_EQ(run.status, 6);
        EXPECT_EQ(run.out.count('\n'), 2) << "the two check lines, then nothing";
        EXPECT_TRUE(run.err.isEmpty());
    }
}

TEST(SelfTest, NoPictureUnlessRenderIsLast)
{
    // A view name alone asks for no picture. With x in the last place this is a plain check, so it
    // ends with 0 after the two check lines.
    const ProgramRun run = runProgram(QStringLiteral(OSTREL_PROGRAM),
                                      {QStringLiteral("--check"), QStringLiteral("Library"), QStringLiteral("x")});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.isEmpty());
    EXPECT_EQ(run.out.count('\n'), 2);
}

// Pixels of the Media Tools accent inside `area`: the duration and the chosen copy button.
static int accentPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence <=.
    // QRect(500, 0, 140, 70) covers x 500 to 639 and y 0 to 69. The image's own size is a second
    // limit, so a smaller or null image yields a lower count or 0 instead of reads outside it.
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // Green has to be bright and clearly ahead of the other two channels. (120, 200, 80)
            // counts, since 200 is above 150, above 120 + 60 and above 80 + 100. White and greys
            // have equal channels and never count.
            if (colour.green() > 150 && colour.green() > colour.red() + 60 && colour.green() > colour.blue() + 100)
                ++count;
        }
    return count;
}

TEST(SelfTest, MediaPictureShowsTheProbedSample)
{
    const QStringList arguments = {QStringLiteral("--check"), QStringLiteral("Media"), QStringLiteral("--render")};
    const ProgramRun run = runProgram(QStringLiteral(OSTREL_PROGRAM), arguments);
    EXPECT_EQ(run.status, 0);
    // value(2) returns an empty array when the output is too short, so the comparison fails
    // cleanly where at(2) would be out of range.
    EXPECT_EQ(run.out.split('\n').value(2), "PASS Qt Widgets rendering and resource check");
    const QImage image = QImage::fromData(run.err, "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 640);
    // The probed duration sits at the header's right end; the tiles and the options below.
    EXPECT_GT(accentPixels(image, QRect(500, 0, 140, 70)), 20);
    EXPECT_GT(image.height(), 400);

    // Without a readable sample the sheet has no facts: no duration, no options.
    testsupport::TempDir dir;
    const QString copy = dir.file(QStringLiteral("ostrel-video-downloader"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(OSTREL_PROGRAM), copy));
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    const QString resources = QFileInfo(QStringLiteral(OSTREL_PROGRAM)).absolutePath() + QStringLiteral("/resources/");
    dir.write(QStringLiteral("resources/Mark.png"), testsupport::readAll(resources + QStringLiteral("Mark.png")));
    dir.write(QStringLiteral("resources/Ostrel-Sample.mp4"), "not a video\n");
    const ProgramRun bare = runProgram(copy, arguments);
    // Unlike Library, which exits with 6 on the same unreadable sample, Media still draws its
    // picture and ends with 0.
    EXPECT_EQ(bare.status, 0);
    const QImage empty = QImage::fromData(bare.err, "PNG");
    // A null image would have no accent pixels and a height of 0, and so would pass the next two
    // checks. The width rules that out.
    EXPECT_EQ(empty.width(), 640);
    EXPECT_EQ(accentPixels(empty, QRect(500, 0, 140, 70)), 0);
    // The limit follows the full picture instead of a fixed height: if that one were 600 tall, the
    // bare one would have to stay under 400.
    EXPECT_LT(empty.height(), image.height() - 200);
}

// A yt-dlp too old for the job's options counts as missing, in the line's own form; why goes
// to standard error. The fake in ~/.local/bin answers as Debian's 2023.03.04 or a current one.
TEST(SelfTest, AnOutdatedYtDlpIsReportedMissing)
{
    struct Row {
        const char* scenario;
        QByteArray line;
        QByteArray err;
    };
    // Both texts are compared whole. The first row allows yt-dlp as the only missing tool, and the
    // second expects silence on standard error.
    const Row rows[] = {
        {"outdated", "Missing download tools: yt-dlp",
         "The installed yt-dlp is too old for Ostrel Video Downloader and must be updated. Run pipx upgrade "
         "yt-dlp, then retry. It answered: no such option: --no-remote-components.\n"},
        {"single", "PASS local download tools found", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        testsupport::TempDir home;
        const QString bin = home.file(QStringLiteral(".local/bin"));
        ASSERT_TRUE(testsupport::installFake(QStringLiteral("fake-yt-dlp"), bin + QStringLiteral("/yt-dlp")));
        // The scenario file lies beside the fake and holds the row's name, which selects how the
        // fake answers.
        home.write(QStringLiteral(".local/bin/scenario"), QByteArray(row.scenario) + '\n');
        // Looks only in the system folders, where the fake is not. A missing yt-dlp is fine there,
        // since the fake takes its place. Another missing tool would show up in the program's line
        // and break the exact comparison, so the test is skipped, including the rows still to
        // come.
        const QStringList others = Transfer::missingTools({QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")});
        if (!others.isEmpty() && others != QStringList{QStringLiteral("yt-dlp")})
            GTEST_SKIP() << "not installed: " << others.join(QLatin1Char(' ')).toStdString();

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The program finds ~/.local/bin through HOME, so this puts the fake in its path without
        // touching the real home folder or this process's environment.
        environment.insert(QStringLiteral("HOME"), home.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(OSTREL_PROGRAM), {QStringLiteral("--check")});
        ASSERT_TRUE(process.waitForFinished(60000));
        // A missing or outdated tool is reported but is no failure: both rows expect 0.
        EXPECT_EQ(process.exitCode(), 0);
        const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines.at(1), row.line);
        EXPECT_EQ(process.readAllStandardError(), row.err);
    }
}
