#include "OstrelVideoDownloaderApp.h"

#include "Assembly.h"
#include "ui/ModalKeyboard.h"
#include "ui/OstrelMark.h"
#include "ui/Sheet.h"
#include "ui/Theme.h"
#include "subscriptions/FeedSource.h"
#include "window/NotificationCenter.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

namespace {

const QString kTitle = QStringLiteral("Ostrel Video Downloader");
const QString kFrameKey = QStringLiteral("OstrelVideoDownloaderHome");

bool anyBusy(const Library& library)
{
    for (const Item& item : library.items())
        if (isBusy(item.phase))
            return true;
    return false;
}

// The window, frame included, fits the screen's usable area: larger than that, it is made
// smaller, down to its minimum size, and it is moved onto the screen. On a screen smaller than
// even the minimum, its top-left corner stays on the screen, so the title bar and the menus are
// within reach and only the far edges hang off.
void fitToScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen || window->isMinimized() || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect area = screen->availableGeometry();
    const QSize frameExtra = window->frameGeometry().size() - window->size();
    const QSize fitted = window->size().boundedTo(area.size() - frameExtra).expandedTo(window->minimumSize());
    if (fitted != window->size())
        window->resize(fitted);
    const QRect frame = window->frameGeometry();
    const QPoint place(std::max(std::min(frame.left(), area.left() + area.width() - frame.width()), area.left()),
                       std::max(std::min(frame.top(), area.top() + area.height() - frame.height()), area.top()));
    if (place != frame.topLeft())
        window->move(place);
}

// Edit commands go to whatever text control has the focus, as the responder chain would.
void sendToFocus(const char* slot)
{
    if (QWidget* focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

// The logo (read as PNG by name, so no image-format plugin is loaded for it); without the
// resource, the installed icon, and failing that a lime disc, so the tray never holds an
// empty place.
QIcon trayImage()
{
    const QImage mark = OstrelMark::image();
    if (!mark.isNull())
        return QIcon(QPixmap::fromImage(mark));
    const QIcon installed = QIcon::fromTheme(QStringLiteral("net.ostrelvideodownloader"));
    if (!installed.isNull())
        return installed;
    QPixmap disc(64, 64);
    disc.fill(Qt::transparent);
    QPainter painter(&disc);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::lime());
    painter.drawEllipse(QRectF(4, 4, 56, 56));
    return QIcon(disc);
}

} // namespace

QString OstrelVideoDownloaderApp::defaultHistoryFile()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Ostrel Video Downloader/history.json");
}

OstrelVideoDownloaderApp::OstrelVideoDownloaderApp(Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment))
{
    if (m_environment.historyFile.isEmpty())
        m_environment.historyFile = defaultHistoryFile();
    if (!m_environment.dialogs)
        m_environment.dialogs = std::make_shared<QtDialogs>();
    if (!m_environment.settings)
        m_environment.settings = std::make_shared<QSettings>();
    if (!m_environment.window.dialogs)
        m_environment.window.dialogs = m_environment.dialogs;
    if (!m_environment.window.quit)
        m_environment.window.quit = [this] { terminate(); };
    m_model = assembly::makeLibrary(m_environment.historyFile, m_environment.library);
}

OstrelVideoDownloaderApp::~OstrelVideoDownloaderApp()
{
    // The window sends events while it is torn down; this object must not see them.
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window;
    }
}

void OstrelVideoDownloaderApp::finishLaunching()
{
    if (m_window)
        return;
    m_window = new QMainWindow;
    new ModalKeyboard(m_window);
    m_window->setWindowTitle(kTitle);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->installEventFilter(this);
    installMenus(m_window->menuBar());

    if (m_environment.beforeText)
        m_environment.beforeText();
    m_view = new DownloadWindow(m_model.get(), m_environment.window, m_window);
    m_window->setCentralWidget(m_view);
    const int menus = m_window->menuBar()->sizeHint().height();
    m_window->setMinimumSize(890, 620 + menus);
    m_window->resize(1060, 720 + menus);
    if (QScreen* screen = m_window->screen()) {
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    const QByteArray saved = m_environment.settings->value(kFrameKey).toByteArray();
    if (!saved.isEmpty())
        m_window->restoreGeometry(saved);
    fitToScreen(m_window);
    // The frame a window manager puts around the window is known only once it has done so;
    // the window is fitted again then.
    m_fitWithFrame = true;
    // The window starts with nothing focused (the link field only takes the focus when the
    // user clicks it or a link is added), so no header button shows a focus ring at start.
    m_view->setFocusPolicy(Qt::ClickFocus);
    m_view->setFocus(Qt::OtherFocusReason);
    m_window->show();
    bringToFront();
}

void OstrelVideoDownloaderApp::bringToFront()
{
    m_window->raise();
    // An open sheet comes up with the window and keeps the keyboard, also where no window
    // manager keeps dialogs over their parent.
    Sheet::activate(m_window);
}

void OstrelVideoDownloaderApp::installMenus(QMenuBar* bar)
{
    auto add = [bar](const QString& title) { return bar->addMenu(title); };
    auto item = [this](QMenu* menu, const QString& title, const QString& keys, auto action) {
        QAction* entry = menu->addAction(title);
        if (!keys.isEmpty())
            entry->setShortcut(QKeySequence(keys));
        connect(entry, &QAction::triggered, this, action);
        return entry;
    };

    QMenu* app = add(kTitle);
    item(app, QStringLiteral("About Ostrel Video Downloader"), QString(), [this] {
        QMessageBox about(m_window);
        about.setWindowTitle(QStringLiteral("About Ostrel Video Downloader"));
        about.setTextFormat(Qt::PlainText);
        about.setText(kTitle + QStringLiteral("\nVersion ") + QApplication::applicationVersion());
        const QImage mark = OstrelMark::image();
        if (!mark.isNull())
            about.setIconPixmap(
                QPixmap::fromImage(mark).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        about.exec();
    });
    QAction* settings = item(app, QStringLiteral("Settings…"), QStringLiteral("Ctrl+,"), [this] { openSettings(); });
    settings->setMenuRole(QAction::PreferencesRole);
    // Commands of the window itself: a sheet over the window keeps their shortcuts.
    m_window->addAction(settings);
    item(app, QStringLiteral("Hide Ostrel Video Downloader"), QStringLiteral("Ctrl+H"), [this] {
        if (m_window)
            m_window->showMinimized();
    });
    QAction* quit = item(app, QStringLiteral("Quit Ostrel Video Downloader"), QStringLiteral("Ctrl+Q"),
                         [this] { terminate(); });
    quit->setMenuRole(QAction::QuitRole);
    m_window->addAction(quit);

    QMenu* edit = add(QStringLiteral("Edit"));
    item(edit, QStringLiteral("Undo"), QStringLiteral("Ctrl+Z"), [] { sendToFocus("undo"); });
    item(edit, QStringLiteral("Redo"), QStringLiteral("Ctrl+Shift+Z"), [] { sendToFocus("redo"); });
    item(edit, QStringLiteral("Cut"), QStringLiteral("Ctrl+X"), [] { sendToFocus("cut"); });
    item(edit, QStringLiteral("Copy"), QStringLiteral("Ctrl+C"), [] { sendToFocus("copy"); });
    item(edit, QStringLiteral("Paste"), QStringLiteral("Ctrl+V"), [] { sendToFocus("paste"); });
    item(edit, QStringLiteral("Select All"), QStringLiteral("Ctrl+A"), [] { sendToFocus("selectAll"); });

    QMenu* window = add(QStringLiteral("Window"));
    item(window, QStringLiteral("Minimize"), QStringLiteral("Ctrl+M"), [this] {
        if (m_window)
            m_window->showMinimized();
    });
    item(window, QStringLiteral("Close"), QStringLiteral("Ctrl+W"), [this] {
        if (m_window)
            m_window->close();
    });
}

void OstrelVideoDownloaderApp::putAway()
{
    if (!m_window)
        return;
    const bool tray = m_environment.trayAvailable ? m_environment.trayAvailable()
                                                  : QSystemTrayIcon::isSystemTrayAvailable();
    if (!tray) {
        m_window->showMinimized();
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setIcon(trayImage());
        auto* menu = new QMenu;
        menu->setObjectName(QStringLiteral("trayMenu"));
        connect(this, &QObject::destroyed, menu, [menu] { delete menu; });
        connect(menu->addAction(QStringLiteral("Show Ostrel Video Downloader")), &QAction::triggered, this,
                [this] { reopen(); });
        connect(menu->addAction(QStringLiteral("Quit Ostrel Video Downloader")), &QAction::triggered, this,
                [this] { terminate(); });
        m_tray->setContextMenu(menu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                reopen();
        });
        connect(m_model.get(), &Library::itemChanged, this, &OstrelVideoDownloaderApp::refreshTray);
        connect(m_model.get(), &Library::itemsInserted, this, &OstrelVideoDownloaderApp::refreshTray);
        connect(m_model.get(), &Library::itemsRemoved, this, &OstrelVideoDownloaderApp::refreshTray);
    }
    refreshTray();
    m_tray->show();
    m_window->hide();
}

void OstrelVideoDownloaderApp::refreshTray()
{
    if (!m_tray)
        return;
    const auto busy = std::count_if(m_model->items().cbegin(), m_model->items().cend(),
                                    [](const Item& item) { return isBusy(item.phase); });
    QString state;
    if (busy == 0)
        state = QStringLiteral("No downloads running");
    else if (busy == 1)
        state = QStringLiteral("1 download running");
    else
        state = QString::number(busy) + QStringLiteral(" downloads running");
    m_tray->setToolTip(kTitle + QLatin1Char('\n') + state);
}

void OstrelVideoDownloaderApp::reopen()
{
    if (m_tray)
        m_tray->hide();
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    bringToFront();
}

void OstrelVideoDownloaderApp::openSettings()
{
    reopen();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kOstrelSettings));
}

bool OstrelVideoDownloaderApp::canQuit()
{
    if (!m_model->preferences().confirm || m_confirmedStop || !anyBusy(*m_model))
        return true;
    Dialogs::Question question;
    question.title = kTitle;
    question.text = QStringLiteral("Stop downloads and quit Ostrel Video Downloader?");
    question.informative = QStringLiteral("You can retry interrupted downloads from history.");
    question.buttons = {QStringLiteral("Keep downloading"), QStringLiteral("Stop and quit")};
    question.cancel = 0;
    // Asked over the sheet when one is up, so the question is never hidden behind it.
    QWidget* over = Sheet::shownOver(m_window);
    m_confirmedStop = m_environment.dialogs->ask(over ? over : m_window.data(), question) == 1;
    return m_confirmedStop;
}

bool OstrelVideoDownloaderApp::windowShouldClose()
{
    const Preferences& preferences = m_model->preferences();
    if (!preferences.background)
        return canQuit();
    const bool following = preferences.interval > 0 && !preferences.subscriptions.isEmpty();
    if (anyBusy(*m_model) || following) {
        saveGeometry();
        putAway();
        return false;
    }
    return canQuit();
}

bool OstrelVideoDownloaderApp::shouldTerminate()
{
    if (m_terminated)
        return true;
    if (!canQuit())
        return false;
    shutdownOnce();
    return true;
}

void OstrelVideoDownloaderApp::shutdownOnce()
{
    if (m_terminated)
        return;
    m_terminated = true;
    saveGeometry();
    m_environment.settings->sync();
    m_model->shutdown();
    // A subscription listing in flight would otherwise keep the process alive until its
    // watchdog fires, holding the single-instance socket so that a new launch shows nothing.
    FeedSource::stopAll();
}

void OstrelVideoDownloaderApp::terminate()
{
    if (!shouldTerminate())
        return;
    emit terminating();
    endEventLoop();
}

void OstrelVideoDownloaderApp::forceTerminate()
{
    shutdownOnce();
    emit terminating();
    endEventLoop();
}

void OstrelVideoDownloaderApp::endEventLoop()
{
    // Not quit(): that first asks every window to close, and a sheet that may not be
    // dismissed (the walkthrough) refuses, which would keep the application running.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void OstrelVideoDownloaderApp::saveGeometry()
{
    if (m_window && m_window->isVisible())
        m_environment.settings->setValue(kFrameKey, m_window->saveGeometry());
}

bool OstrelVideoDownloaderApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Close: {
            if (m_terminated)
                return false;
            if (!windowShouldClose()) {
                event->ignore();
                return true;
            }
            saveGeometry();
            // The last window closing ends the application, which passes the quit rule
            // again; a confirmed stop is not asked twice.
            QTimer::singleShot(0, this, [this] { terminate(); });
            return false;
        }
        case QEvent::Move:
        case QEvent::Resize:
            if (m_fitWithFrame && m_window->isVisible() && m_window->frameGeometry() != m_window->geometry()) {
                m_fitWithFrame = false;
                fitToScreen(m_window);
            }
            if (m_window->isVisible() && !m_window->isMinimized())
                saveGeometry();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
