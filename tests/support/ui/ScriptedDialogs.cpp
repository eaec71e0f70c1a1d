/*
 * Replaces blocking dialogs with queued answers. Each call records what it was asked, then takes
 * the front of its queue or falls back to a default; the three panels share one queue, so a test
 * must fill it in the order they appear.
 */
#include "ScriptedDialogs.h"

namespace testsupport {

std::optional<QString> ScriptedDialogs::nextFile()
{
    if (files.empty())
        return std::nullopt;
    std::optional<QString> file;
    file.swap(files.front());
    files.pop_front();
    return file;
}

std::optional<QString> ScriptedDialogs::openFile(QWidget*, const QStringList&)
{
    return nextFile();
}

std::optional<QString> ScriptedDialogs::saveFile(QWidget*, const QString& name, const QStringList&)
{
    savedName = name;
    return nextFile();
}

std::optional<QString> ScriptedDialogs::chooseFolder(QWidget*, const QString& start, const QString& prompt)
{
    folderStart = start;
    folderPrompt = prompt;
    // Only an empty queue falls back to `folder`; a queued nullopt still cancels the chooser.
    if (files.empty())
        return folder;
    return nextFile();
}

int ScriptedDialogs::ask(QWidget*, const Question& question)
{
    asked.append(question);
    questions.append(question.text);
    // Runs before the queue is read, so it can still add the answer to this very question.
    if (onAsk)
        onAsk(question);
    if (answers.empty())
        return question.cancel;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

void ScriptedDialogs::inform(QWidget*, const QString&, const QString& text, std::function<void()> done)
{
    messages.append(text);
    if (dismissMessages && done)
        done();
}

} // namespace testsupport
