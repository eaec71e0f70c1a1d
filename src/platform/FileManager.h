#pragma once

#include <QDBusConnection>
#include <QString>

namespace platform {

// Shows files and folders in the desktop's file manager through the freedesktop
// FileManager1 interface. Each call answers false when no file manager takes the request
// (no session bus, no such service, an error or no answer in time), so the caller can fall
// back to opening the folder itself.
class FileManager {
public:
    explicit FileManager(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                         int timeoutMs = 3000);

    // Opens the folder holding `file` with the file selected.
    bool showItem(const QString& file) const;
    // Opens the folder itself.
    bool showFolder(const QString& folder) const;

private:
    bool call(const QString& method, const QString& path) const;

    QDBusConnection m_bus;
    int m_timeoutMs;
};

} // namespace platform
