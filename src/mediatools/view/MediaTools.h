#pragma once

#include "mediatools/AudioTool.h"
#include "mediatools/LocalMediaJob.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class DesktopService;
class Dialogs;
class Switch;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace mediaview {
class ToolTile;
class CopyChoice;
class SaveButton;
class Spinner;
class ElidedLabel;
} // namespace mediaview

// The sheet in which the user makes a new file from a saved or local media file: a trimmed
// MP4 clip, an MP3, or a 24-bit FLAC made by one of the four audio tools. It probes the file
// when it first appears, offers what the file's tracks allow, and runs one LocalMediaJob at
// a time on a worker thread.
class MediaTools : public QWidget {
    Q_OBJECT

public:
    // What the sheet reaches the outside world through; tests replace each part.
    struct Environment {
        // Where ffmpeg and ffprobe are looked for; empty: the platform's tool folders.
        QStringList toolFolders;
        // The process arguments; none: QCoreApplication::arguments().
        std::optional<QStringList> arguments;
        // The folder panel; none: the real one.
        std::shared_ptr<Dialogs> dialogs;
        // "Show in Finder"; none: the real desktop.
        std::shared_ptr<DesktopService> desktop;
    };

    struct Range {
        double start = 0;
        double end = 0;
        bool operator==(const Range&) const = default;
    };

    using Saved = std::function<void(const QUrl& output, const QString& label)>;

    MediaTools(const QUrl& source, std::function<void()> close, Saved onSaved, Environment environment = {},
               QWidget* parent = nullptr);
    // Cancels a running job; its late result is dropped.
    ~MediaTools() override;

    static const QColor& accent();
    static const QColor& background();

    // State.
    const QUrl& source() const { return m_source; }
    std::optional<AudioTool> selected() const { return m_selected; }
    LocalMediaJob* job() const { return m_job.get(); }
    bool busy() const { return m_job != nullptr; }
    const std::optional<LocalMediaJob::Info>& info() const { return m_info; }
    bool audioOnly() const { return m_audioOnly; }
    bool trim() const { return m_trim; }
    void setTrim(bool on);
    const QString& start() const { return m_start; }
    void setStart(const QString& text);
    const QString& end() const { return m_end; }
    void setEnd(const QString& text);
    const std::optional<QUrl>& directory() const { return m_directory; }
    const std::optional<QUrl>& output() const { return m_output; }
    const QString& warning() const { return m_warning; }
    bool stopping() const { return m_stopping; }

    // The folder an export goes to: the chosen one, else the one holding the source.
    QUrl destination() const;
    // The trim range an export would use, or none when the fields do not make one.
    std::optional<Range> range() const;

    // Operations.
    // Probes the source unless a job runs or the facts are known.
    void inspect();
    // Exports a copy with the current choice; nothing happens without a valid range.
    void save();
    // The folder panel; a chosen folder becomes the destination.
    void choose();
    // A tile (with its tool) or a copy button (no tool, its own kind).
    void select(std::optional<AudioTool> tool, bool audio);
    // The footer's Cancel: stops the job; while the file is still being read it also closes.
    void cancelRunning();
    // The footer's Done.
    void done();
    // The application is about to end: the job is cancelled and its clean-up awaited, so no
    // ffmpeg and no hidden work folder outlives the run.
    void applicationWillTerminate();

    // Derived texts and rules of the choices.
    static QString description(AudioTool tool);
    static QString symbolName(AudioTool tool);
    bool enabled(AudioTool tool) const;
    QString help(AudioTool tool) const;
    bool copyEnabled(bool mp3) const;
    bool copySelected(bool mp3) const;
    QString note() const;
    QString formatLine() const;
    QString folderText() const;
    QString saveLabel() const;
    QString footerText() const;
    // The label of what `save()` makes now, as recorded for the processed item.
    QString kindLabel() const;

signals:
    void stateChanged();
    void busyChanged(bool busy);

protected:
    void showEvent(QShowEvent* event) override;
    // Watches the application's quit request, which comes before its windows are closed.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class T>
    void run(std::function<T(LocalMediaJob&)> work, std::function<void(const T&)> receive);
    struct Running;

    bool selfTest() const;
    void setBusy(const std::shared_ptr<LocalMediaJob>& job, const std::shared_ptr<Running>& running);
    void build();
    QWidget* buildHeader();
    QWidget* buildOptions();
    QWidget* buildFooter();
    void refresh();
    // "Show in Finder"; when neither the file manager nor the folder opens, the warning says so.
    void reveal();

    const QUrl m_source;
    const std::function<void()> m_close;
    const Saved m_onSaved;
    Environment m_environment;

    std::optional<AudioTool> m_selected;
    std::shared_ptr<LocalMediaJob> m_job;
    std::shared_ptr<Running> m_running;
    std::optional<LocalMediaJob::Info> m_info;
    bool m_audioOnly = false;
    bool m_trim = false;
    QString m_start = QStringLiteral("0");
    QString m_end;
    std::optional<QUrl> m_directory;
    std::optional<QUrl> m_output;
    QString m_warning;
    bool m_stopping = false;
    bool m_appeared = false;
    bool m_refreshing = false;
    bool m_quitting = false;

    // The body.
    QLabel* m_duration = nullptr;
    QWidget* m_options = nullptr;
    QList<mediaview::ToolTile*> m_tiles;
    mediaview::CopyChoice* m_clip = nullptr;
    mediaview::CopyChoice* m_mp3 = nullptr;
    QLabel* m_note = nullptr;
    Switch* m_trimSwitch = nullptr;
    QWidget* m_trimRow = nullptr;
    QLineEdit* m_startField = nullptr;
    QLineEdit* m_endField = nullptr;
    QLabel* m_selection = nullptr;
    QLabel* m_format = nullptr;
    mediaview::ElidedLabel* m_folder = nullptr;
    QPushButton* m_change = nullptr;
    QWidget* m_outputRow = nullptr;
    mediaview::ElidedLabel* m_outputName = nullptr;
    QPushButton* m_showInFinder = nullptr;
    QLabel* m_warningLabel = nullptr;
    mediaview::Spinner* m_spinner = nullptr;
    QLabel* m_footerText = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_done = nullptr;
    mediaview::SaveButton* m_save = nullptr;
    QShortcut* m_escape = nullptr;
};
