/*
 * Runs the file panels and message boxes and turns their results into optional paths, button
 * indices or a callback. The open and save panels start at `startFolder` and pass their result
 * through `firstFile` and then `remember`, which sets where the next one starts. The folder
 * chooser neither reads nor changes that folder. All but `inform` block the caller in a nested
 * event loop until the user answers.
 */
#include "ui/Dialogs.h"

#include "ui/Theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

std::optional<QString> firstFile(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // An accepted panel can still yield no usable name, which counts as a cancel.
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}

} // namespace

QString QtDialogs::nearestFolder(const QString& path)
{
    // The path is made absolute and cleaned first, so each step of the loop climbs one real level:
    // with only /home/a present, "/home/a/x/../gone/f" becomes "/home/a/gone/f", then
    // "/home/a/gone", then "/home/a".
    QString folder = path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        // The root is its own parent, so without this check the loop could not end there.
        if (parent == folder)
            break;
        folder = parent;
    }
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

QString QtDialogs::startFolder() const
{
    return m_lastFolder.isEmpty() ? QDir::homePath() : nearestFolder(m_lastFolder);
}

std::optional<QString> QtDialogs::remember(const std::optional<QString>& file)
{
    // A cancelled panel leaves the last folder as it was.
    if (file)
        m_lastFolder = QFileInfo(*file).absolutePath();
    return file;
}

std::optional<QString> QtDialogs::openFile(QWidget* parent, const QStringList& filters)
{
    QFileDialog dialog(parent);
    // Set before `exec`, which would otherwise make the dialog modal to the whole application.
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(filters);
    dialog.setDirectory(startFolder());
    return remember(firstFile(dialog));
}

// The suffix comes from the preset name: with "clip.mp4", typing "holiday" gives "holiday.mp4".
std::optional<QString> QtDialogs::saveFile(QWidget* parent, const QString& name, const QStringList& filters)
{
    QFileDialog dialog(parent);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    // The file keeps the type it is saved as, even when the name is typed without it.
    dialog.setDefaultSuffix(QFileInfo(name).suffix());
    dialog.setDirectory(startFolder());
    dialog.selectFile(name);
    return remember(firstFile(dialog));
}

std::optional<QString> QtDialogs::chooseFolder(QWidget* parent, const QString& start, const QString& prompt)
{
    QFileDialog dialog(parent);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(nearestFolder(start));
    dialog.setLabelText(QFileDialog::Accept, prompt);
    return firstFile(dialog);
}

int QtDialogs::ask(QWidget* parent, const Question& question)
{
    QMessageBox box(parent);
    box.setWindowModality(Qt::WindowModal);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(question.title);
    box.setText(question.text);
    box.setInformativeText(question.informative);
    // The message box may arrange buttons by role in the platform's order, so this list keeps the
    // indices of `question.buttons`.
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < question.buttons.size(); ++i) {
        const QMessageBox::ButtonRole role =
            i == question.cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        QPushButton* button = box.addButton(question.buttons.at(i), role);
        buttons.append(button);
        // An index of -1 matches no button, since `i` starts at 0.
        if (i == question.defaultButton)
            box.setDefaultButton(button);
        if (i == question.destructive) {
            button->setObjectName(QStringLiteral("destructive"));
            button->setStyleSheet(theme::destructiveButtonStyle());
        }
        if (i == question.cancel)
            box.setEscapeButton(button);
    }
    box.exec();
    // With buttons "Keep" and "Delete", clicking "Delete" gives 1. No clicked button gives -1
    // here, which is answered with `cancel`.
    const int chosen = int(buttons.indexOf(box.clickedButton()));
    return chosen < 0 ? question.cancel : chosen;
}

void QtDialogs::inform(QWidget* parent, const QString& title, const QString& text, std::function<void()> done)
{
    // On the heap because `open` below returns while the box is still showing; it deletes itself
    // once closed.
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(text);
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // Any way of dismissing it counts as the answer.
    QObject::connect(box, &QMessageBox::finished, box, [done = std::move(done)] {
        if (done)
            done();
    });
    box->open();
}
