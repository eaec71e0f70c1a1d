#pragma once

#include "library/HistoryFile.h"
#include "engine/RealParts.h"
#include "library/Library.h"
#include "support/TestSupport.h"
#include "ui/DesktopService.h"
#include "ui/Dialogs.h"
#include "window/DownloadWindow.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>

// Answers panels and alerts from queued answers and records what was asked.
class ScriptedDialogs : public Dialogs {
public:
    std::deque<std::optional<QString>> files;
    std::deque<int> answers;
    QStringList questions;
    QStringList messages;
    bool dismissMessages = true;

    std::optional<QString> next()
    {
        if (files.empty())
            return std::nullopt;
        std::optional<QString> file;
        file.swap(files.front());
        files.pop_front();
        return file;
    }
    std::optional<QString> openFile(QWidget*, const QStringList&) override { return next(); }
    std::optional<QString> saveFile(QWidget*, const QString& name, const QStringList&) override
    {
        savedName = name;
        return next();
    }
    std::optional<QString> chooseFolder(QWidget*, const QString&, const QString& prompt) override
    {
        folderPrompt = prompt;
        return next();
    }
    int ask(QWidget*, const Question& question) override
    {
        questions.append(question.text);
        if (answers.empty())
            return question.cancel;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void inform(QWidget*, const QString&, const QString& text, std::function<void()> done) override
    {
        messages.append(text);
        if (dismissMessages && done)
            done();
    }

    QString savedName;
    QString folderPrompt;
};

// The desktop as a test sees it: folders it was asked to show, and a clipboard of its own.
class RecordingDesktop : public DesktopService {
public:
    QStringList folders;
    bool folderWorks = true;
    QString clipboard;

    void showFolder(const QString& folder, Done done) override
    {
        folders.append(folder);
        if (done)
            done(folderWorks);
    }
    QString clipboardText() const override { return clipboard; }
};

// A transfer that starts and then waits for ever, so its job stays busy.
class IdleTransfer : public RunningTransfer {
public:
    void start() override {}
    void cancel() override {}
};

inline TransferFactory idleFactory()
{
    return [](const QString&, const TransferOptions&, TransferCallback) {
        return std::make_shared<IdleTransfer>();
    };
}

// A library in a temporary folder and a main window over it, with every outside
// interface answered by the test.
struct WindowFixture {
    testsupport::TempDir dir;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    QStringList missing;
    QString& clipboard = desktop->clipboard;
    QStringList& revealed = desktop->folders;
    bool& revealWorks = desktop->folderWorks;
    std::unique_ptr<Library> library;
    std::unique_ptr<DownloadWindow> window;
    QStringList settingsOpened;

    explicit WindowFixture(const std::optional<Library::Session>& session = std::nullopt)
    {
        const QString file = dir.file(QStringLiteral("history.json"));
        if (session)
            dir.write(QStringLiteral("history.json"), historyfile::encode(*session));
        Library::Environment environment;
        environment.make = idleFactory();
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
        environment.missingTools = [this] { return missing; };
        environment.desktop = desktop;
        return environment;
    }

    QString lastMessage() const { return dialogs->messages.isEmpty() ? QString() : dialogs->messages.last(); }
};

inline Item finishedItem(const QString& link, const QString& title = QStringLiteral("Video"))
{
    Item item;
    item.id = QUuid::createUuid();
    item.link = link;
    item.title = title;
    item.phase = Phase::saved;
    item.detail = QStringLiteral("Saved");
    item.count = 1;
    return item;
}
