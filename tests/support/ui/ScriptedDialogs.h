#pragma once

#include "ui/Dialogs.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace testsupport {

// Answers panels and alerts from answers the test queued, never blocking, and records what
// was asked.
class ScriptedDialogs : public Dialogs {
public:
    // The answers of the open, save and folder panels, in the order they are asked; a panel
    // asked after they are used up is cancelled, unless `folder` answers it.
    std::deque<std::optional<QString>> files;
    // What every folder chooser answers once `files` is used up.
    std::optional<QString> folder;
    // The chosen button of each question in turn; once they are used up, its cancel button.
    std::deque<int> answers;
    // Runs on each question before it is answered, for what every question must hold.
    std::function<void(const Question&)> onAsk;
    // Whether a message is dismissed at once (its `done` runs) or stays up.
    bool dismissMessages = true;

    // Every question asked, oldest first, and the text of each.
    QList<Question> asked;
    QStringList questions;
    // The text of every message shown.
    QStringList messages;
    // The name the last save panel was preset with.
    QString savedName;
    // Where the last folder chooser started, and its accept button.
    QString folderStart;
    QString folderPrompt;

    std::optional<QString> openFile(QWidget* parent, const QStringList& filters) override;
    std::optional<QString> saveFile(QWidget* parent, const QString& name, const QStringList& filters) override;
    std::optional<QString> chooseFolder(QWidget* parent, const QString& start, const QString& prompt) override;
    int ask(QWidget* parent, const Question& question) override;
    void inform(QWidget* parent, const QString& title, const QString& text, std::function<void()> done) override;

private:
    std::optional<QString> nextFile();
};

} // namespace testsupport
