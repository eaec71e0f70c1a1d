#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>

class QObject;

namespace platform {

// Shows files and folders in the desktop's file manager through the freedesktop
// FileManager1 interface. Every call returns at once; `done` runs later on the thread of
// `context` with false when no file manager took the request (no session bus, no such
// service, an error or no answer in time), so the caller can fall back to opening the folder
// itself. Nothing runs once `context` is gone.
class FileManager {
public:
    using Done = std::function<void(bool)>;

    explicit FileManager(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                         int timeoutMs = 3000);

    // Opens the folder holding `file` with the file selected.
    void showItem(const QString& file, QObject* context, Done done) const;
    // Opens the folder itself.
    void showFolder(const QString& folder, QObject* context, Done done) const;

private:
    void call(const QString& method, const QString& path, QObject* context, Done done) const;

    QDBusConnection m_bus;
    int m_timeoutMs;
};

} // namespace platform
