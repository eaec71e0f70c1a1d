#include "ui/DesktopService.h"

#include "platform/FileManager.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

bool DesktopService::open(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void DesktopService::reveal(const QString& file, Done done)
{
    const bool shown = platform::FileManager().showItem(file)
                       || open(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
    if (done)
        done(shown);
}

void DesktopService::showFolder(const QString& folder, Done done)
{
    const bool shown = QFileInfo(folder).isDir()
                       && (platform::FileManager().showFolder(folder) || open(QUrl::fromLocalFile(folder)));
    if (done)
        done(shown);
}

void DesktopService::copy(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

QString DesktopService::clipboardText() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}
