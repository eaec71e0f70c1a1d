#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <ostream>

// Lets GoogleTest print texts in failure messages instead of their bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace testsupport {

// A temporary folder removed with the object; never inside the user's real home folders.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Writes bytes to a file below the folder (parents created); returns its path.
    QString write(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
};

// Runs the event loop until `done` holds or `timeoutMs` passed; returns whether it holds.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000);

QByteArray readAll(const QString& path);

// Path of a program built into the fakes folder of the build tree.
QString fakeTool(const QString& name);

} // namespace testsupport
