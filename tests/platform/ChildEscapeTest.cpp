// Descendants that leave the child's process group and session, with the parent that knew
// them gone: none outlives the child's end, however it ends.
#include "platform/ChildProcess.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>

using platform::ChildProcess;
using platform::ChildSpec;

namespace {

// Live sleepers whose command line holds `marker`.
int liveWith(const QByteArray& marker)
{
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!stat.open(QIODevice::ReadOnly) || !command.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0 || text.size() <= close + 2 || text.at(close + 2) == 'Z')
            continue;
        const QByteArray line = command.readAll();
        if (line.startsWith(QByteArray("/bin/sleep\0", 11)) && line.contains(marker))
            ++count;
    }
    return count;
}

// A shell that starts two sleepers in sessions of their own (setsid forks them away) that
// ignore SIGTERM, says so, and then waits or ends as `then` says.
// `release`, once made, ends a child that waits for it.
ChildSpec escaping(const QByteArray& marker, const char* then, const QByteArray& release)
{
    ChildSpec spec;
    spec.program = QStringLiteral("/bin/sh");
    const QString script = QStringLiteral(
        "trap '' TERM; setsid -f /bin/sleep 300 %1; setsid -f /bin/sh -c 'trap \"\" TERM; /bin/sleep 300 %1' ; "
        "echo started; %2").arg(QString::fromLatin1(marker), QString::fromLatin1(then));
    spec.arguments = {QStringLiteral("-c"), script, QString::fromLocal8Bit(release)};
    spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    spec.workingDirectory = QStringLiteral("/");
    return spec;
}

QByteArray freshMarker()
{
    return QByteArray::number(QUuid::createUuid().data1 % 100000 + 1) + ".5";
}

} // namespace

TEST(ChildEscape, NothingThatLeftTheGroupOutlivesTheChild)
{
    struct Case {
        const char* what;
        const char* then;
        void (*end)(ChildProcess&);
    };
    const Case cases[] = {
        {"the child ends on its own", "while [ ! -e \"$0\" ]; do sleep 0.05; done; exit 0", [](ChildProcess&) {}},
        {"the child is asked to end", "exec /bin/sleep 300",
         [](ChildProcess& child) { child.control()->terminate(std::chrono::milliseconds(200)); }},
        {"the child is killed", "exec /bin/sleep 300", [](ChildProcess& child) { child.control()->kill(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray marker = freshMarker();
        testsupport::TempDir dir;
        const QString release = dir.file(QStringLiteral("release"));
        ChildProcess child;
        ASSERT_TRUE(child.start(escaping(marker, c.then, QFile::encodeName(release))));
        QByteArray said;
        while (!said.contains("started")) {
            const QByteArray piece = child.read();
            if (piece.isEmpty())
                break;
            said += piece;
        }
        ASSERT_TRUE(said.contains("started"));
        ASSERT_TRUE(testsupport::waitFor([&] { return liveWith(marker) >= 2; }, 5000));
        dir.write(QStringLiteral("release"), "");
        c.end(child);
        child.closeOutput();
        child.wait();
        EXPECT_TRUE(testsupport::waitFor([&] { return liveWith(marker) == 0; }, 3000))
            << liveWith(marker) << " escaped descendants live on";
    }
}
