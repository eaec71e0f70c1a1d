#pragma once

#include "library/Item.h"
#include "settings/SettingsPage.h"
#include "ui/Dialogs.h"
#include "window/Views.h"

#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class DesktopService;
class Library;
class QDialog;
class Sheet;
class SubscriptionMonitor;
class OneLineLabel;
class QPushButton;
class QVBoxLayout;
class WindowHeader;
class Composer;
class LowerPane;

// Where a text handed to `DownloadWindow::add` came from. Only a paste may start at once.
enum class LinkSource { paste, browser, file };

// The root view of the main window: header, composer, status line and lower pane (the
// download list or the service browser), the sheets over them, and the hooks that save the
// history file and restart the queue when options or preferences change.
class DownloadWindow : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        // The process arguments; empty: QCoreApplication::arguments().
        std::optional<QStringList> arguments;
        // Panels and alerts; none: the real ones.
        std::shared_ptr<Dialogs> dialogs;
        // Default applications, file manager and clipboard; none: the desktop's.
        std::shared_ptr<DesktopService> desktop;
        // The views' timers; none: the event loop's.
        std::shared_ptr<Clock> clock;
        // The subscription monitor the window hands the library to; none: no monitor.
        SubscriptionMonitor* monitor = nullptr;
        // Names of the missing download tools; empty: what `tools` found.
        std::function<QStringList()> missingTools;
        // The check of the download tools; none: the shared one of the tool folders.
        ToolCheck* tools = nullptr;
        // Hands the library to the subscription monitor; empty: the monitor's own sync.
        std::function<void(Library*)> syncMonitor;
        // The application's quit request (the walkthrough's "Cancel"); empty: none.
        std::function<void()> quit;
        // The views of the lower pane and the sheets.
        ViewFactories views;
    };

    DownloadWindow(Library* model, Environment environment, QWidget* parent = nullptr);
    ~DownloadWindow() override;

    Library* model() const { return m_model; }
    // What every view of this window is built with.
    const ViewContext& context() const { return m_context; }

    // View state.
    const QString& links() const { return m_links; }
    void setLinks(const QString& links);
    const QStringList& tools() const { return m_tools; }
    bool queue() const { return m_queue; }
    void setQueue(bool queue);
    const QUuid& listID() const { return m_listID; }
    bool settings() const { return m_settings; }
    const QString& section() const { return m_section; }
    // Opens the settings sheet on a page (or switches an open one to it). A title that is not
    // one of the pages opens nothing.
    void openSettings(SettingsPage page);
    void openSettings(const QString& section);
    void closeSettings();
    bool intro() const { return m_intro; }
    void closeIntro();
    const std::optional<Item>& media() const { return m_media; }
    void setMedia(const std::optional<Item>& item);
    bool confirmPlaylist() const { return m_confirmPlaylist; }
    bool focused() const { return m_focused; }
    void setFocused(bool focused);

    // Link operations.
    QList<Item> active() const;
    // How many jobs are busy; cheap enough to ask on every progress event.
    int activeCount() const;
    void add(const QString& text, LinkSource source);
    void download();
    void startDownload();
    void importLinks();
    void exportLinks(bool json);
    void openLocal();
    void choose();
    void openFolder(const QString& path);
    // "Paste Link": the clipboard's text handed to `add` as a paste.
    void paste();

    // Links handed over by the lower pane.
    void browserDownload(const QString& link);
    void channelDownload(const QString& address);
    void savedMedia(const QString& output, const QString& label);

    // The status line.
    QString statusText() const;
    QString statusButtonText() const;
    void statusButtonClicked();

    // The parts, for the self-test picture and tests.
    WindowHeader* header() const { return m_header; }
    Composer* composer() const { return m_composer; }
    OneLineLabel* statusLabel() const { return m_statusLabel; }
    QPushButton* statusButton() const { return m_statusButton; }
    // The view the lower pane shows; asking for it builds it when the window has not yet.
    QWidget* lowerPane();
    bool selfTest() const;

signals:
    void stateChanged();
    void sectionChanged(const QString& section);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void appear();
    void refresh();
    void refreshStatus();
    void rebuildLowerPane();
    void preferencesChanged();
    void optionsChanged();
    void showError();
    void settingsRequested(const QString& name);
    void presentSheets();
    Sheet* presentSheet(QWidget* content, bool dismissable);
    void settingsDismissed();
    void introDismissed();
    void handOver(const QString& link, bool playlist, const QString& refusal);
    void syncMonitor();
    QStringList missingTools() const;

    Library* m_model;
    Environment m_environment;
    ViewContext m_context;
    QStringList m_arguments;

    QString m_links;
    QStringList m_tools;
    bool m_queue = false;
    QUuid m_listID;
    bool m_settings = false;
    QString m_section;
    bool m_intro = false;
    std::optional<Item> m_media;
    bool m_confirmPlaylist = false;
    bool m_focused = false;

    bool m_appeared = false;
    bool m_alertShown = false;
    QString m_alertText;
    QPointer<Sheet> m_settingsSheet;
    QPointer<QWidget> m_settingsView;
    QPointer<Sheet> m_introSheet;
    QPointer<Sheet> m_mediaSheet;

    WindowHeader* m_header = nullptr;
    Composer* m_composer = nullptr;
    OneLineLabel* m_statusLabel = nullptr;
    QPushButton* m_statusButton = nullptr;
    LowerPane* m_pane = nullptr;
    bool m_paneBuilt = false;
    QVBoxLayout* m_layout = nullptr;
};
