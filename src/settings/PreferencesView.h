#pragma once

#include "library/Preferences.h"
#include "library/Tuning.h"
#include "settings/SettingsPage.h"
#include "window/Views.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class Library;
class NotificationPermission;
class NoteText;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SubscriptionMonitor;
class ToolCheck;
class SwitchRow;

namespace platform {
class LoginItem;
} // namespace platform

// The settings sheet: a sidebar of its pages, a header with the page title and a close
// button, the selected page in a scrolling area, and a one-line feedback area under it.
//
// Controls save nothing themselves: they write the library's preferences or options and
// the main window saves and reacts to every such change.
class PreferencesView : public QWidget {
    Q_OBJECT
    // The window sets this when it opens the sheet on another page.
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)

public:
    struct Page {
        SettingsPage page;
        QString title;
        QString symbol;
    };

    struct Environment {
        // The process arguments; none: QCoreApplication::arguments().
        std::optional<QStringList> arguments;
        // Names of the missing download tools; empty: what the context's check found.
        std::function<QStringList()> missingTools;
        // The user's preferred languages, most preferred first; empty: the system's.
        std::function<QStringList()> preferredLanguages;
        // The login item; none: the application's autostart entry.
        std::shared_ptr<platform::LoginItem> loginItem;
        // The notification switches, shared by every sheet of the library; none: the library's
        // own, asking the session's notification server.
        NotificationPermission* permission = nullptr;
    };

    // `hooks.select` hears of a page chosen in the sidebar; `hooks.close` ends the sheet.
    PreferencesView(const ViewContext& context, const SettingsHooks& hooks, Environment environment,
                    QWidget* parent = nullptr);
    ~PreferencesView() override;

    // The sidebar rows, in the order of the page table.
    static const QList<Page>& pages();
    // Whether notes show in Roman Urdu: chosen outright, or "System" with an Urdu first
    // preferred language.
    static bool urdu(const QString& uiLanguage, const QStringList& preferredLanguages);
    bool urdu() const;

    QString section() const { return m_section; }
    void setSection(const QString& section);
    QString feedback() const { return m_feedback; }
    bool login() const { return m_login; }
    Library* model() const { return m_model; }

    // The parts, for tests and the self-test picture.
    QWidget* sidebar() const { return m_sidebar; }
    // The sidebar rows in page order; the selected one is checked.
    const QList<QAbstractButton*>& sidebarRows() const { return m_sidebarRows; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* feedbackLabel() const { return m_feedbackLabel; }
    QWidget* page() const { return m_page; }
    QScrollArea* scrollArea() const { return m_scroll; }

signals:
    void sectionChanged(const QString& section);
    void feedbackChanged(const QString& feedback);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildSidebar();
    void markSidebar();
    void rebuildPage();
    void refresh();
    void setFeedback(const QString& feedback);
    void readLogin();
    void writeLogin(bool on);
    bool selfTest() const;

    // The content of the page shown: one builder per row of the page table, each in its page's
    // own file; each adds its refreshers.
    QWidget* build(SettingsPage page);
#define OSTREL_SETTINGS_PAGE_BUILDER(name, title, symbol, builder) QWidget* builder();
    OSTREL_SETTINGS_PAGES(OSTREL_SETTINGS_PAGE_BUILDER)
#undef OSTREL_SETTINGS_PAGE_BUILDER

    // What the pages are made of.
    SwitchRow* row(const QString& label, std::function<bool()> read, const std::function<void(bool)>& write);
    SwitchRow* preference(const QString& label, bool Preferences::*field);
    SwitchRow* tuning(const QString& label, bool Tuning::*field);
    SwitchRow* permission(const QString& label, bool Preferences::*field);
    NoteText* hint(const QString& english, const QString& romanUrdu);
    void fillTools(QWidget* holder, const QStringList& missing);
    QStringList missingTools() const;

    Library* m_model;
    SubscriptionMonitor* m_monitor;
    QPointer<ToolCheck> m_tools;
    QString m_section;
    // The page `m_section` names; none for a title that is no page.
    std::optional<SettingsPage> m_shown;
    std::function<void(const QString&)> m_select;
    std::function<void()> m_close;
    QAbstractButton* m_closeButton = nullptr;
    Environment m_environment;
    QString m_feedback;
    bool m_login = false;
    std::shared_ptr<platform::LoginItem> m_loginItem;
    QPointer<NotificationPermission> m_permission;

    QWidget* m_sidebar = nullptr;
    QList<QAbstractButton*> m_sidebarRows;
    QLabel* m_title = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_feedbackLabel = nullptr;
    QWidget* m_page = nullptr;
    QList<std::function<void()>> m_refreshers;
};
