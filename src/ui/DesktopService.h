#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

// What the views hand to the desktop: default applications, the file manager and the
// clipboard. The real desktop by default; tests derive from it and answer themselves.
// The opener and the file manager answer later, so `open`, `reveal` and `showFolder` return
// at once and tell `done` on the main thread; answers still due when the service goes are
// dropped.
class DesktopService {
public:
    // Whether the desktop took the request.
    using Done = std::function<void(bool)>;

    // `bus` is where the file manager is asked.
    explicit DesktopService(const QDBusConnection& bus = QDBusConnection::sessionBus());
    virtual ~DesktopService();
    DesktopService(const DesktopService&) = delete;
    DesktopService& operator=(const DesktopService&) = delete;

    // A file with its default application, a link in the browser. `done` learns whether an
    // application really took it: the desktop's opener is asked and its exit status read,
    // since merely starting the opener says nothing.
    virtual void open(const QUrl& url, Done done);
    // Shows `file` selected in the file manager, or else opens its folder.
    virtual void reveal(const QString& file, Done done);
    // Opens the folder `folder` in the file manager, or else with the default application.
    virtual void showFolder(const QString& folder, Done done);
    // Replaces the clipboard's content with `text`.
    virtual void copy(const QString& text);
    // The clipboard's text; empty when there is none.
    virtual QString clipboardText() const;

private:
    QDBusConnection m_bus;
    // Owns the pending file-manager calls, so they end with the service.
    std::unique_ptr<QObject> m_calls;
};
