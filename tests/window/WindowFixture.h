/*
 * Builds a real library and main window over a temporary folder, with scripted dialogs and a
 * recording desktop standing in for the user and the system. A session from startedSession, filled
 * with items from finishedItem, goes to the fixture's constructor, which writes it to disk before
 * opening the library and then the window on it. Tests then steer and inspect the window through
 * the shared dialogs and desktop.
 */
#pragma once

#include "library/HistoryFile.h"
#include "engine/RealParts.h"
#include "library/Library.h"
#include "support/IdleTransfer.h"
#include "support/TestSupport.h"
#include "support/ui/RecordingDesktop.h"
#include "support/ui/ScriptedDialogs.h"
#include "window/DownloadWindow.h"

#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

// A library in a temporary folder and a main window over it, with every outside
// interface answered by the test.
struct WindowFixture {
    testsupport::TempDir dir;
    std::shared_ptr<testsupport::ScriptedDialogs> dialogs = std::make_shared<testsupport::ScriptedDialogs>();
    std::shared_ptr<testsupport::RecordingDesktop> desktop = std::make_shared<testsupport::RecordingDesktop>();
    QStringList missing;
    // These references alias fields of the desktop object, so desktop must be declared before
    // them.
    QString& clipboard = desktop->clipboard;
    QStringList& revealed = desktop->folders;
    bool& revealWorks = desktop->folderWorks;
    std::unique_ptr<Library> library;
    // Holds a raw pointer to the library; being declared later, the window is destroyed first.
    std::unique_ptr<DownloadWindow> window;
    QStringList settingsOpened;

    explicit WindowFixture(const std::optional<Library::Session>& session = std::nullopt)
    {
        const QString file = dir.file(QStringLiteral("history.json"));
        // With no session no history file is written, unlike an empty session, which still writes
        // one.
        if (session)
            dir.write(QStringLiteral("history.json"), historyfile::encode(*session));
        Library::Environment environment;
        environment.make = testsupport::idleFactory();
        environment.probe = engine::mediaProbe();
        library = std::make_unique<Library>(file, environment);
        window = std::make_unique<DownloadWindow>(library.get(), windowEnvironment());
        window->resize(1060, 720);
    }

    DownloadWindow::Environment windowEnvironment()
    {
        DownloadWindow::Environment environment;
        environment.arguments = QStringList{QStringLiteral("ostrel-video-downloader")};
        environment.dialogs = dialogs;
        // Reads the list at call time, so a test can change it after construction. Capturing this
        // means the fixture must not be moved.
        environment.missingTools = [this] { return missing; };
        environment.desktop = desktop;
        return environment;
    }

    // The check is needed because last() requires a non-empty list.
    QString lastMessage() const { return dialogs->messages.isEmpty() ? QString() : dialogs->messages.last(); }
};

inline Item finishedItem(const QString& link, const QString& title = QStringLiteral("Video"))
{
    Item item;
    // A fresh id keeps two items with the same link distinct.
    item.id = QUuid::createUuid();
    item.link = link;
    item.title = title;
    item.phase = Phase::saved;
    item.detail = QStringLiteral("Saved");
    item.count = 1;
    return item;
}

// A history past the first start's walkthrough, holding `items`: the window opens as it does in
// everyday use.
inline Library::Session startedSession(const QList<Item>& items = {})
{
    Library::Session session;
    session.preferences.accepted = true;
    session.preferences.tour = true;
    session.items = items;
    return session;
}
