#include "platform/Tool.h"

#include "platform/ToolFolders.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace std::chrono_literals;
using platform::Tool;

namespace {

// Three tool folders, searched in order, beside a folder for link targets.
class ToolFind : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"first", "second", "third", "elsewhere"})
            QDir().mkpath(m_dir.file(QLatin1String(name)));
        m_folders = {folder("first"), folder("second"), folder("third")};
    }

    QString folder(const char* name) const { return m_dir.file(QLatin1String(name)); }

    QString file(const char* where, const char* name, bool executable = true) const
    {
        const QString path = m_dir.write(QLatin1String(where) + QLatin1Char('/') + QLatin1String(name),
                                         "#!/bin/sh\nexit 0\n");
        QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (executable)
            permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        QFile::setPermissions(path, permissions);
        return path;
    }

    std::optional<QString> found(const QString& name, Tool::Path path = Tool::Path::InFolder) const
    {
        const std::optional<Tool> tool = Tool::find(name, m_folders, path);
        return tool ? std::optional(tool->path()) : std::nullopt;
    }

    testsupport::TempDir m_dir;
    QStringList m_folders;
};

// A tool folder holding small shell scripts as tools.
class ToolRun : public ::testing::Test {
protected:
    Tool script(const QByteArray& body) const
    {
        const QString path = m_dir.write(QStringLiteral("tool"), "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const std::optional<Tool> tool = Tool::find(QStringLiteral("tool"), {m_dir.path()});
        EXPECT_TRUE(tool);
        return *tool;
    }
    bool marked(const char* name) const { return QFile::exists(m_dir.file(QLatin1String(name))); }

    testsupport::TempDir m_dir;
};

QStringList sortedLines(const QByteArray& text)
{
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

} // namespace

TEST_F(ToolFind, TheFirstFolderHoldingAnExecutableFileWins)
{
    EXPECT_FALSE(found(QStringLiteral("ffmpeg")));

    file("third", "ffmpeg");
    const QString second = file("second", "ffmpeg");
    EXPECT_EQ(found(QStringLiteral("ffmpeg")), second);

    // Passed over: a file that may not be executed, and a folder of the tool's name.
    file("first", "ffprobe", false);
    const QString third = file("third", "ffprobe");
    EXPECT_EQ(found(QStringLiteral("ffprobe")), third);
    QDir().mkpath(folder("first") + QStringLiteral("/deno"));
    QFile::setPermissions(folder("first") + QStringLiteral("/deno"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(found(QStringLiteral("deno")));
}

TEST_F(ToolFind, ALinkCountsByItsTargetAndIsKnownByTheChosenPath)
{
    const QString target = file("elsewhere", "real-yt-dlp");
    const QString link = folder("second") + QStringLiteral("/yt-dlp");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(found(QStringLiteral("yt-dlp")), link);
    EXPECT_EQ(found(QStringLiteral("yt-dlp"), Tool::Path::Target), QFileInfo(target).canonicalFilePath());

    // Whichever path is asked for, a dangling link, a link to a file that may not be executed
    // and a link to a folder are passed over alike.
    ASSERT_TRUE(QFile::link(m_dir.file(QStringLiteral("nowhere")), folder("first") + QStringLiteral("/ffmpeg")));
    ASSERT_TRUE(QFile::link(file("elsewhere", "plain", false), folder("second") + QStringLiteral("/ffmpeg")));
    ASSERT_TRUE(QFile::link(folder("elsewhere"), folder("third") + QStringLiteral("/ffmpeg")));
    for (const Tool::Path path : {Tool::Path::InFolder, Tool::Path::Target})
        EXPECT_FALSE(found(QStringLiteral("ffmpeg"), path));
}

TEST_F(ToolFind, NoFoldersMeansThePlatformsToolFolders)
{
    EXPECT_EQ(Tool::find(QStringLiteral("yt-dlp"), m_folders), std::nullopt);
    file("first", "yt-dlp");
    EXPECT_EQ(Tool::find(QStringLiteral("yt-dlp"), m_folders)->folders(), m_folders);
    // ffmpeg is installed in a system folder wherever these tests run.
    const std::optional<Tool> system = Tool::find(QStringLiteral("ffmpeg"));
    ASSERT_TRUE(system);
    EXPECT_EQ(system->folders(), platform::toolFolders());
    EXPECT_TRUE(platform::toolFolders().contains(QFileInfo(system->path()).path()));
}

// Children run in the temporary folder and make their files there, so it must be a folder
// whatever TMPDIR says; Qt alone gives an empty path for one that does not exist.
TEST(TemporaryFolder, IsTheFolderTMPDIRNamesOrElseTmp)
{
    testsupport::TempDir dir;
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QFile::link(real, dir.file(QStringLiteral("link"))));
    const QString tmp = QFileInfo(QStringLiteral("/tmp")).canonicalFilePath();
    struct Case {
        std::optional<QString> tmpdir;
        QString folder;
    };
    const Case cases[] = {
        {real, real},
        {dir.file(QStringLiteral("link")), real},
        {dir.file(QStringLiteral("missing")), tmp},
        {dir.write(QStringLiteral("file"), "x"), tmp},
        {QString(), tmp},
        {std::nullopt, tmp},
    };
    const QByteArray saved = qgetenv("TMPDIR");
    for (const Case& c : cases) {
        if (c.tmpdir)
            qputenv("TMPDIR", QFile::encodeName(*c.tmpdir));
        else
            qunsetenv("TMPDIR");
        EXPECT_EQ(platform::temporaryFolder(), c.folder) << c.tmpdir.value_or(QStringLiteral("<unset>")).toStdString();
    }
    qputenv("TMPDIR", saved);
}

// Each kind of environment is all the child sees: nothing of this program's passes on.
TEST_F(ToolRun, TheChildSeesExactlyTheEnvironmentOfItsKind)
{
    qputenv("OSTREL_SECRET_TEST_VARIABLE", "leak");
    // The real env program, not a shell, which would add variables of its own.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/env"), m_dir.file(QStringLiteral("env"))));
    const Tool env = *Tool::find(QStringLiteral("env"), {m_dir.path()});
    const QString path = platform::childPath(env.folders());
    struct Case {
        Tool::Environment kind;
        QStringList variables;
    };
    const Case cases[] = {
        {Tool::Environment::System, {"LANG=en_US.UTF-8", "PATH=/usr/bin:/bin"}},
        {Tool::Environment::Home, {"HOME=" + QDir::homePath(), "LANG=en_US.UTF-8", "PATH=" + path}},
        {Tool::Environment::HomeAndFiles,
         {"HOME=" + QDir::homePath(), "LANG=en_US.UTF-8", "PATH=" + path, "PYTHONUTF8=1",
          "TMPDIR=" + platform::temporaryFolder()}},
    };
    for (const Case& c : cases) {
        Tool::Run run;
        run.environment = c.kind;
        const Tool::Result result = env.run(run);
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(sortedLines(result.output), c.variables);
    }
    qunsetenv("OSTREL_SECRET_TEST_VARIABLE");
    EXPECT_TRUE(path.startsWith(m_dir.path() + QLatin1Char(':')));
}

TEST_F(ToolRun, ArgumentsFolderAndStreamsAreAsAsked)
{
    const Tool tool = script("pwd -P; readlink /proc/$$/fd/0; for a in \"$@\"; do echo \"[$a]\"; done;"
                             " echo err >&2; exit 3");
    Tool::Run run;
    run.arguments = {QStringLiteral("a b; $(x)"), QStringLiteral("")};
    run.workingDirectory = QDir::tempPath();
    const Tool::Result merged = tool.run(run);
    EXPECT_TRUE(merged.ran());
    EXPECT_FALSE(merged.succeeded());
    EXPECT_EQ(merged.status, 3);
    const QString temp = QFileInfo(QDir::tempPath()).canonicalFilePath();
    EXPECT_EQ(QString::fromUtf8(merged.output), temp + QStringLiteral("\n/dev/null\n[a b; $(x)]\n[]\nerr\n"));

    run.mergeChannels = false;
    EXPECT_FALSE(tool.run(run).output.contains("err"));
}

// Past the limit the output is cut; the excess decides whether the tool still runs to its end.
TEST_F(ToolRun, OutputPastTheLimitIsCut)
{
    // Writes $1 bytes, then stays until it is ended, unless told to finish at once.
    const Tool tool = script("trap ': > \"$(dirname \"$0\")/terminated\"; exit 7' TERM\n"
                             "head -c \"$1\" /dev/zero | tr '\\0' x\n"
                             "[ \"$2\" = stay ] && { sleep 30 & wait; }\n"
                             "exit 0");
    struct Case {
        qsizetype size;
        Tool::Excess excess;
        bool cut;
        bool terminated;
    };
    const qsizetype limit = 200000;
    const Case cases[] = {
        {limit, Tool::Excess::EndsTheRun, false, false},
        {limit + 1, Tool::Excess::Dropped, true, false},
        {4 * limit, Tool::Excess::Dropped, true, false},
        {4 * limit, Tool::Excess::EndsTheRun, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QFile::remove(m_dir.file(QStringLiteral("terminated")));
        Tool::Run run;
        run.arguments = {QString::number(c.size), c.terminated ? QStringLiteral("stay") : QString()};
        run.outputLimit = limit;
        run.excess = c.excess;
        // The shell reports its ended pipeline on standard error, which must not reach the
        // closed output: the pipe would end it before its trap could mark the request.
        run.mergeChannels = false;
        // Only bounds the test: a tool that was not ended is killed, and leaves no mark.
        run.watchdog = 20s;
        run.watchdogKills = true;
        const Tool::Result result = tool.run(run);
        EXPECT_EQ(result.cut, c.cut);
        EXPECT_EQ(result.output, QByteArray(std::min(c.size, limit), 'x'));
        EXPECT_EQ(marked("terminated"), c.terminated);
        EXPECT_EQ(result.status, c.terminated ? 7 : 0);
        EXPECT_EQ(result.succeeded(), !c.cut);
    }

    // Without a limit everything is kept, far more than a pipe holds.
    Tool::Run all;
    all.arguments = {QStringLiteral("4000000")};
    EXPECT_EQ(tool.run(all).output.size(), 4000000);
}

TEST_F(ToolRun, LinesAreHandedOverWithTheUnfinishedRest)
{
    const Tool tool = script("printf 'one\\r\\ntwo\\n\\nlast'");
    QStringList lines;
    const Tool::Result result = tool.run({}, [&lines](const QString& line) { lines.append(line); });
    EXPECT_TRUE(result.succeeded());
    EXPECT_TRUE(result.output.isEmpty());
    EXPECT_EQ(lines, (QStringList{"one", "two", "", "last"}));
}

TEST_F(ToolRun, AStopInForceRefusesTheRunAndNothingStarts)
{
    const Tool tool = script(": > \"$(dirname \"$0\")/started\"");
    Tool::Run run;
    run.stop = std::make_shared<platform::ChildStop>();
    bool told = false;
    run.started = [&told] { told = true; };
    EXPECT_TRUE(tool.run(run).ran());
    EXPECT_TRUE(told);
    EXPECT_TRUE(marked("started"));

    QFile::remove(m_dir.file(QStringLiteral("started")));
    told = false;
    run.stop->stop();
    const Tool::Result refused = tool.run(run);
    EXPECT_EQ(refused.start, Tool::Result::Start::Refused);
    EXPECT_FALSE(told);
    EXPECT_FALSE(marked("started"));
}

TEST_F(ToolRun, AProgramTheSystemCannotStartFails)
{
    const QString path = m_dir.write(QStringLiteral("broken"), QByteArray("\x7f" "ELF garbage", 12));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const Tool::Result result = Tool::find(QStringLiteral("broken"), {m_dir.path()})->run({});
    EXPECT_EQ(result.start, Tool::Result::Start::Failed);
    EXPECT_FALSE(result.succeeded());
}

TEST_F(ToolRun, TheWatchdogEndsAHangingTool)
{
    const Tool tool = script("trap '' TERM; echo begun; while :; do sleep 0.05; done");
    Tool::Run run;
    run.watchdog = 100ms;
    run.watchdogKills = true;
    const Tool::Result result = tool.run(run);
    EXPECT_TRUE(result.ran());
    EXPECT_EQ(result.output, "begun\n");
    EXPECT_EQ(result.status, -1);
}
