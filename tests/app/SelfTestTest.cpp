#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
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
