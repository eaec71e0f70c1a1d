#pragma once

#include "library/Library.h"
#include "ui/Dialogs.h"
#include "window/DownloadWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include <QMainWindow>
class QMenuBar;
class QSystemTrayIcon;
class QSettings;

// The application delegate: owns the one library and the main window, installs the
// menus, and decides what closing the window and quitting do while jobs are busy.
class OstrelVideoDownloaderApp : public QObject {
    Q_OBJECT

public:
    struct Environment {
        // The history file; empty: "Ostrel Video Downloader/history.json" in the XDG data folder.
        QString historyFile;
        Library::Environment library;
        // Where the window frame is remembered; none: the application's QSettings.
        std::shared_ptr<QSettings> settings;
        std::shared_ptr<Dialogs> dialogs;
        // Whether the desktop shows tray icons; empty: what QSystemTrayIcon finds.
        std::function<bool()> trayAvailable;
        // The main window and its views; `quit` empty: this delegate's quit.
        DownloadWindow::Environment window;
        // Called once the menus are in and before the window's first text is laid out, which
        // may wait there for the fonts being readied; empty: nothing to wait for.
        std::function<void()> beforeText;
    };

    explicit OstrelVideoDownloaderApp(Environment environment = {}, QObject* parent = nullptr);
    ~OstrelVideoDownloaderApp() override;

    static QString defaultHistoryFile();

    Library* model() const { return m_model.get(); }
    QMainWindow* window() const { return m_window; }
    DownloadWindow* downloadWindow() const { return m_view; }
    bool confirmedStop() const { return m_confirmedStop; }
    // The tray icon that stands for a hidden window; null until the window is first hidden
    // on a desktop with a tray.
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    bool terminated() const { return m_terminated; }

    // Installs the menu bar and creates, places and shows the main window.
    void finishLaunching();
    // "Settings…": brings the window back and asks it for its settings.
    void openSettings();
    // The one way the window is shown again (a second launch, the tray's "Show", the Settings
    // command): restores it, brings it and any open sheet to the front and gives the sheet,
    // else the window, the keyboard.
    void reopen();
    // The close rule; true lets the window close.
    bool windowShouldClose();
    // The quit rule; true when the application may end now (the library is shut down).
    bool shouldTerminate();
    // Quit: asks the quit rule and ends the event loop when allowed.
    void terminate();
    // The system ends the process: shut down without asking.
    void forceTerminate();

signals:
    // The application may end; the event loop is asked to quit.
    void terminating();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool canQuit();
    void installMenus(QMenuBar* bar);
    void saveGeometry();
    void endEventLoop();
    void bringToFront();
    void shutdownOnce();
    // Takes the window off the screen while jobs go on: into the tray, or, where the desktop
    // has none, minimised, so it never disappears without a trace.
    void putAway();
    void refreshTray();

    Environment m_environment;
    std::unique_ptr<Library> m_model;
    QPointer<QMainWindow> m_window;
    DownloadWindow* m_view = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    bool m_confirmedStop = false;
    bool m_terminated = false;
    // Until the window manager's frame around the window is known.
    bool m_fitWithFrame = false;
};
