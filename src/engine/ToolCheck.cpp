#include "ToolCheck.h"

#include "Transfer.h"
#include "platform/ChildProcess.h"
#include "platform/ToolFolders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

ToolCheck::ToolCheck(QStringList folders, QObject* parent)
    : QObject(parent), m_folders(folders.isEmpty() ? platform::toolFolders() : std::move(folders)),
      m_watcher(new QFileSystemWatcher(this)), m_stop(std::make_shared<platform::ChildStop>())
{
    // The application object waits for its worker threads when it goes, so a yt-dlp that
    // does not answer would keep the process, and the single-instance socket, for up to the
    // run's 20 seconds after the window has gone. It ends as a cancelled transfer does.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                [stop = m_stop] { stop->stop(std::chrono::milliseconds(2000)); });
    // A tool installed, removed or replaced changes its folder; the answer may change with it.
    // Other files of the folders change too (and may do so on every run), so only a change of
    // the tools themselves counts.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        watch();
        const QString now = fingerprint();
        if (now == m_fingerprint)
            return;
        m_fingerprint = now;
        emit checked();
        refresh();
    });
    watch();
    m_fingerprint = fingerprint();
}

QString ToolCheck::fingerprint() const
{
    QString text;
    for (const QString& name : {QStringLiteral("yt-dlp"), QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"),
                                QStringLiteral("deno")}) {
        const std::optional<QString> path = Transfer::executable(name, m_folders);
        if (!path)
            continue;
        const QFileInfo info(*path);
        text += *path + QLatin1Char('>') + info.canonicalFilePath() + QLatin1Char(' ')
            + QString::number(info.size()) + QLatin1Char(' ')
            + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('\n');
    }
    return text;
}

ToolCheck::~ToolCheck() = default;

ToolCheck* ToolCheck::shared()
{
    static QPointer<ToolCheck> check;
    if (!check)
        check = new ToolCheck({}, QCoreApplication::instance());
    return check;
}

void ToolCheck::watch()
{
    QStringList present;
    for (const QString& folder : m_folders)
        if (QFileInfo(folder).isDir())
            present.append(folder);
    const QStringList watched = m_watcher->directories();
    for (const QString& folder : present)
        if (!watched.contains(folder))
            m_watcher->addPath(folder);
}

QStringList ToolCheck::missing() const
{
    QStringList names = Transfer::missingTools(m_folders);
    if (m_outdated && !names.contains(QStringLiteral("yt-dlp")))
        names.prepend(QStringLiteral("yt-dlp"));
    return names;
}

void ToolCheck::refresh()
{
    if (m_running) {
        m_again = true;
        return;
    }
    m_running = true;
    m_again = false;
    QPointer<ToolCheck> self(this);
    QThreadPool::globalInstance()->start([self, folders = m_folders, stop = m_stop] {
        std::optional<bool> outdated = Transfer::outdatedTool(folders, stop).has_value();
        if (stop->stopped())
            outdated.reset();
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, outdated] {
                if (self)
                    self->answered(outdated);
            },
            Qt::QueuedConnection);
    });
}

void ToolCheck::answered(std::optional<bool> outdated)
{
    m_running = false;
    // Ended unanswered: what the last answer said stands, and nothing is asked again.
    if (!outdated)
        return;
    m_outdated = *outdated;
    if (m_again)
        refresh();
    emit checked();
}
