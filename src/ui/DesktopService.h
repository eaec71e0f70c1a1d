#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// What the views hand to the desktop: default applications, the file manager and the
// clipboard. The real desktop by default; tests derive from it and answer themselves.
class DesktopService {
public:
    // Whether the desktop took the request.
    using Done = std::function<void(bool)>;

    virtual ~DesktopService() = default;

    // A file with its default application, a link in the browser; false when nothing took it.
    virtual bool open(const QUrl& url);
    // Shows `file` selected in the file manager, or else opens its folder.
    virtual void reveal(const QString& file, Done done);
    // Opens the folder `folder` in the file manager, or else with the default application.
    virtual void showFolder(const QString& folder, Done done);
    // Replaces the clipboard's content with `text`.
    virtual void copy(const QString& text);
    // The clipboard's text; empty when there is none.
    virtual QString clipboardText() const;
};
