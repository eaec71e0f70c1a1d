/*
 * Gives tests temporary folders, whole-file reads and writes, waiting with a running event loop,
 * and the paths of built fakes.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace testsupport {

TempDir::TempDir()
    : m_dir(QDir::tempPath() + QStringLiteral("/ostrel-test-XXXXXX"))
{
}

QString TempDir::write(const QString& name, const QByteArray& bytes) const
{
    const QString path = file(name);
    // QFile creates the file but not its folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(bytes);
    return path;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

QByteArray readAll(const QString& path)
{
    QFile in(path);
    // A file that cannot be opened reads as empty bytes, the same as an empty file.
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

} // namespace testsupport

namespace testsupport {

QString fakeTool(const QString& name)
{
    return QStringLiteral(OSTREL_TESTSUPPORT_FAKES) + QLatin1Char('/') + name;
}

} // namespace testsupport
