#include "ui/DesktopService.h"

#include "platform/FileManager.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

DesktopService::DesktopService(const QDBusConnection& bus) : m_bus(bus), m_calls(std::make_unique<QObject>()) {}

DesktopService::~DesktopService() = default;

bool DesktopService::open(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void DesktopService::reveal(const QString& file, Done done)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file).absolutePath());
    platform::FileManager(m_bus).showItem(file, m_calls.get(), [this, folder, done](bool shown) {
        if (!shown)
            shown = open(folder);
        if (done)
            done(shown);
    });
}

void DesktopService::showFolder(const QString& folder, Done done)
{
    if (!QFileInfo(folder).isDir()) {
        if (done)
            done(false);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(folder);
    platform::FileManager(m_bus).showFolder(folder, m_calls.get(), [this, url, done](bool shown) {
        if (!shown)
            shown = open(url);
        if (done)
            done(shown);
    });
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
