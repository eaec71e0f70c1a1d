#pragma once

#include "platform/LoginItem.h"
#include "settings/NotificationPermission.h"
#include "settings/PreferencesView.h"
#include "subscriptions/SubscriptionMonitor.h"
#include "ui/Controls.h"
#include "ui/FormRows.h"
#include "window/WindowFixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <deque>

// The main window over a library in a temporary folder, with the real settings sheet in its
// settings slot and every outside interface of the sheet answered by the test: the missing
// tools, the preferred languages, an autostart folder of its own, a notification permission
// whose answers the test gives, and a monitor whose listing finds nothing.
struct SettingsFixture : WindowFixture {
    testsupport::TempDir config;
    QStringList languages{QStringLiteral("en-US")};
    std::shared_ptr<platform::LoginItem> login = std::make_shared<platform::LoginItem>(
        config.path() + QStringLiteral("/autostart"), QStringLiteral("/opt/Ostrel Video/ostrel-video-downloader"));
    // The questions asked of the desktop, oldest first; `answer` gives the reply.
    std::deque<std::function<void(bool)>> asked;
    NotificationPermission* permission = nullptr;
    SubscriptionMonitor monitor{[](const QString&) { return std::optional<QStringList>(); }};
    QPointer<PreferencesView> view;
    int opened = 0;

    explicit SettingsFixture(const std::optional<Library::Session>& session = std::nullopt)
        : WindowFixture(session)
    {
        permission = new NotificationPermission(
            library.get(), [this](QObject*, std::function<void(bool)> reply) { asked.push_back(std::move(reply)); },
            library.get());
        window = std::make_unique<DownloadWindow>(library.get(), settingsWindowEnvironment());
        window->resize(1060, 720);
    }

    // The window's outside interfaces with the monitor and the real settings sheet.
    DownloadWindow::Environment settingsWindowEnvironment()
    {
        DownloadWindow::Environment environment = windowEnvironment();
        environment.monitor = &monitor;
        environment.views.settings = [this](const ViewContext& context, const SettingsHooks& hooks,
                                            QWidget* parent) -> QWidget* {
            ++opened;
            view = new PreferencesView(context, hooks, settingsEnvironment(), parent);
            return view;
        };
        return environment;
    }

    PreferencesView::Environment settingsEnvironment()
    {
        PreferencesView::Environment environment;
        environment.arguments = QStringList{QStringLiteral("ostrel-video-downloader")};
        environment.missingTools = [this] { return missing; };
        environment.preferredLanguages = [this] { return languages; };
        environment.loginItem = login;
        environment.permission = permission;
        return environment;
    }

    // Opens the sheet on a page through the window, as its openers do.
    PreferencesView* open(const QString& section)
    {
        window->openSettings(section);
        return view;
    }

    void answer(bool granted)
    {
        ASSERT_FALSE(asked.empty());
        auto reply = std::move(asked.front());
        asked.pop_front();
        reply(granted);
    }

    std::optional<Library::Session> saved() const
    {
        return historyfile::decode(testsupport::readAll(library->file()));
    }
};

template <typename T>
T* findByText(QWidget* root, const QString& text)
{
    for (T* widget : root->findChildren<T*>())
        if (widget->text() == text)
            return widget;
    return nullptr;
}

inline SwitchRow* switchRow(QWidget* root, const QString& label)
{
    for (SwitchRow* row : root->findChildren<SwitchRow*>())
        if (row->label()->text() == label)
            return row;
    return nullptr;
}

inline PickerField* picker(QWidget* root, const QString& title)
{
    for (PickerField* field : root->findChildren<PickerField*>())
        if (field->title() == title)
            return field;
    return nullptr;
}

// Every text the page shows, notes included, in widget order.
inline QStringList pageTexts(QWidget* root)
{
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (auto* note = qobject_cast<NoteText*>(label))
            texts.append(note->text());
        else
            texts.append(label->text());
    }
    return texts;
}
