#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

ProgramRun runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

TEST(SelfTest, ChecksPrintResourceAndToolLines)
{
    const ProgramRun run = runProgram(QStringLiteral(OSTREL_PROGRAM), {QStringLiteral("--check")});
    EXPECT_EQ(run.status, 0);
    const QList<QByteArray> lines = run.out.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(0), "PASS Mac resources");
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
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    const ProgramRun run = runProgram(copy, {QStringLiteral("--check")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.isEmpty());
}

TEST(SelfTest, RendersHomeAndCompactAsPng)
{
    struct Case {
        QStringList arguments;
        QSize size;
    };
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
        EXPECT_EQ(image.size(), c.size);
    }
}

TEST(SelfTest, NoPictureUnlessRenderIsLast)
{
    const ProgramRun run = runProgram(QStringLiteral(OSTREL_PROGRAM),
                                      {QStringLiteral("--check"), QStringLiteral("Library"), QStringLiteral("x")});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.isEmpty());
    EXPECT_EQ(run.out.count('\n'), 2);
}
