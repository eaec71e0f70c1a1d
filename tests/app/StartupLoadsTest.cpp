// What the real program loads on its way to the first window: nothing it does not draw. The
// logo, the window icon and the menu bar's pictures are PNG files read as PNG by name; none of
// them may load the image-format plugins or the JPEG library, which Qt loads all at once
// whenever it is left to guess a file's format.
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "support/RealProgram.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

// A history whose window shows the list: finished jobs and waiting ones.
QByteArray history()
{
    Library::Session session;
    session.preferences.accepted = true;
    session.preferences.tour = true;
    for (int i = 0; i < 40; ++i) {
        Item item;
        item.id = QUuid::createUuid();
        item.link = QStringLiteral("https://www.youtube.com/watch?v=v%1").arg(i, 10, 10, QLatin1Char('0'));
        item.title = QStringLiteral("A finished video %1").arg(i);
        item.phase = i < 30 ? Phase::saved : Phase::waiting;
        item.detail = i < 30 ? QStringLiteral("Saved") : QStringLiteral("In queue");
        item.count = 1;
        session.items.append(item);
    }
    return historyfile::encode(session);
}

// The shared objects mapped into a process whose path contains any of `names`.
QStringList mapped(qint64 pid, const QStringList& names)
{
    QStringList found;
    const QByteArray maps = testsupport::readAll(QStringLiteral("/proc/%1/maps").arg(pid));
    for (const QByteArray& line : maps.split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        for (const QString& name : names)
            if (path.contains(name) && !found.contains(path))
                found.append(path);
    }
    return found;
}

TEST(StartupLoads, TheShownWindowHasLoadedNoImageFormatPlugin)
{
    const TempDir home;
    home.write(QStringLiteral(".local/share/Ostrel Video Downloader/history.json"), history());
    const QString runtime = testsupport::runtimeFolder(home.path() + QStringLiteral("/run"));
    QProcessEnvironment e = testsupport::offscreenEnvironment(home.path(), runtime);
    e.insert(QStringLiteral("OSTREL_STARTUP_PROBE"), QStringLiteral("stay"));
    e.remove(QStringLiteral("QT_PLUGIN_PATH"));

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    testsupport::startProgram(program, e);
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray said;
    const bool shown = testsupport::readUntil(program, said, "\n", 30000);
    const QStringList loaded = mapped(program.processId(), {QStringLiteral("/imageformats/"), QStringLiteral("libjpeg")});
    program.terminate();
    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    ASSERT_TRUE(shown) << "the program said nothing";
    ASSERT_EQ(said, "shown\n");
    EXPECT_TRUE(loaded.isEmpty()) << qPrintable(loaded.join(QLatin1Char(' ')));
    EXPECT_TRUE(ended) << "the program did not end on SIGTERM";
}

} // namespace
