#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// Every panel and alert the main window and the delegate run goes through this interface,
// so tests answer them instead of blocking on a modal dialog.
class Dialogs {
public:
    struct Question {
        QString title;
        QString text;
        QString informative;
        // Buttons in display order.
        QStringList buttons;
        // The index Escape or closing the dialog answers; -1 for none.
        int cancel = -1;
        // The index Return answers.
        int defaultButton = 0;
        // The index of a button that destroys something, drawn as such; -1 for none.
        int destructive = -1;
    };

    virtual ~Dialogs() = default;

    // An open panel for one existing file; `filters` are name filters such as "Text (*.txt)".
    virtual std::optional<QString> openFile(QWidget* parent, const QStringList& filters) = 0;
    // A save panel with the file name preset.
    virtual std::optional<QString> saveFile(QWidget* parent, const QString& name, const QStringList& filters) = 0;
    // A folder chooser starting in `start`, whose accept button reads `prompt`.
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& start, const QString& prompt) = 0;
    // A modal question; the index of the chosen button, or `cancel` when dismissed.
    virtual int ask(QWidget* parent, const Question& question) = 0;
    // A window-modal message that does not block; `done` runs once when it is dismissed.
    virtual void inform(QWidget* parent, const QString& title, const QString& text, std::function<void()> done) = 0;
};

// The real panels and alerts (QFileDialog, QMessageBox), window-modal over `parent`. File
// panels start in the folder last used through them, or in the home folder; the folder
// chooser in the nearest existing folder of its start, never in the working folder.
class QtDialogs : public Dialogs {
public:
    // Where the next open or save panel starts.
    QString startFolder() const;
    // `path` when it is a folder, else its nearest existing parent, else the home folder.
    static QString nearestFolder(const QString& path);

    std::optional<QString> openFile(QWidget* parent, const QStringList& filters) override;
    std::optional<QString> saveFile(QWidget* parent, const QString& name, const QStringList& filters) override;
    std::optional<QString> chooseFolder(QWidget* parent, const QString& start, const QString& prompt) override;
    int ask(QWidget* parent, const Question& question) override;
    void inform(QWidget* parent, const QString& title, const QString& text, std::function<void()> done) override;

private:
    std::optional<QString> remember(const std::optional<QString>& file);

    QString m_lastFolder;
};
