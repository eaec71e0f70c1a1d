/*
 * Passes links and files to the desktop's default applications, shows items in the file manager
 * over D-Bus, and reads and writes the clipboard. `reveal` and `showFolder` ask the file manager
 * first and fall back to `open` when it answers false. `m_calls` ties late answers to the
 * service's lifetime: it goes with each file-manager call, and `open` watches it to see whether
 * the service still exists.
 */
#include "ui/DesktopService.h"

#include "platform/FileManager.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

DesktopService::DesktopService(const QDBusConnection& bus) : m_bus(bus), m_calls(std::make_unique<QObject>()) {}

DesktopService::~DesktopService() = default;

void DesktopService::open(const QUrl& url, Done done)
{
    if (!done)
        done = [](bool) {};
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        done(QDesktopServices::openUrl(url));
        return;
    }
    // The opener is not parented: the application it starts may outlive this service, and a
    // QProcess that goes kills its child. Its answer is dropped once the service is gone.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QPointer<QObject> alive(m_calls.get());
    QObject::connect(process, &QProcess::finished, process,
                     [process, alive, done](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (alive)
                             done(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, alive, done](QProcess::ProcessError error) {
        // A process that fails to start never emits `finished`, so this handler must clean up and
        // answer. After a crash `finished` still comes, and answering here too would call `done`
        // twice.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (alive)
            done(false);
    });
    process->start();
}

void DesktopService::reveal(const QString& file, Done done)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file).absolutePath());
    platform::FileManager(m_bus).showItem(file, m_calls.get(), [this, folder, done](bool shown) {
        if (shown) {
            if (done)
                done(true);
            return;
        }
        open(folder, done);
    });
}

void DesktopService::showFolder(const QString& folder, Done done)
{
    // Also false for a path that exists but is a plain file, so neither the file manager nor the
    // opener is asked.
    if (!QFileInfo(folder).isDir()) {
        if (done)
            done(false);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(folder);
    platform::FileManager(m_bus).showFolder(folder, m_calls.get(), [this, url, done](bool shown) {
        if (shown) {
            if (done)
                done(true);
            return;
        }
        open(url, done);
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
