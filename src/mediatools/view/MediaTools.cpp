#include "mediatools/view/MediaTools.h"

#include "platform/ToolFolders.h"
#include "ui/DesktopService.h"
#include "ui/Dialogs.h"
#include "ui/Sheet.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QShowEvent>
#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <variant>

using namespace Qt::Literals::StringLiterals;

// Lets the sheet wait for its worker when the application ends, so the export's clean-up
// (ffmpeg ended, work folder removed) has happened before the process exits.
struct MediaTools::Running {
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;

    void finish()
    {
        {
            std::lock_guard guard(lock);
            finished = true;
        }
        changed.notify_all();
    }

    bool waitFor(std::chrono::milliseconds limit)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [this] { return finished; });
    }
};

namespace {

QString seconds(double value)
{
    return QString::asprintf("%.3f", value);
}

// A trim field as a number: white space around it is ignored and a comma counts as the
// decimal point; anything else that is not a whole number gives none.
std::optional<double> number(const QString& text)
{
    QString cleaned = text.trimmed();
    cleaned.replace(u',', u'.');
    bool ok = false;
    const double value = cleaned.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// What the sheet shows of each tool: its tile's symbol and description, and the note under
// the choices while it is selected.
struct ToolLook {
    QString symbol;
    QString description;
    QString note;
};

const QHash<AudioTool, ToolLook>& looks()
{
    static const QString stereo =
        u"Stereo filter · Other centered instruments can be affected, and vocals mixed to the sides may remain."_s;
    static const QHash<AudioTool, ToolLook> table = {
        {AudioTool::removeVocals, {u"mic.slash.fill"_s, u"Reduce centered singing for a backing track."_s, stereo}},
        {AudioTool::extractVocals, {u"music.mic"_s, u"Isolate centered vocals from stereo music."_s, stereo}},
        {AudioTool::extractVoice,
         {u"person.wave.2.fill"_s, u"Bring speech forward and reduce steady noise."_s,
          u"Speech filter · Music and voices sharing the same frequencies can still be audible."_s}},
        {AudioTool::removeEcho,
         {u"waveform.path"_s, u"Reduce short repeats and room reflections."_s,
          u"Reduces short repeats and fading room sound. Strong or changing echoes may remain."_s}},
    };
    return table;
}

} // namespace

MediaTools::MediaTools(const QUrl& source, std::function<void()> close, Saved onSaved, Environment environment,
                       QWidget* parent)
    : QWidget(parent)
    , m_source(source)
    , m_close(close ? std::move(close) : [] {})
    , m_onSaved(onSaved ? std::move(onSaved) : [](const QUrl&, const QString&) {})
    , m_environment(std::move(environment))
{
    // The sheet holds the focus while no control is picked out (on opening, while a job
    // runs); a listener then hears which sheet this is.
    setAccessibleName(u"Media Tools"_s);
    if (m_environment.toolFolders.isEmpty())
        m_environment.toolFolders = platform::toolFolders();
    if (!m_environment.arguments)
        m_environment.arguments = QCoreApplication::arguments();
    if (!m_environment.dialogs)
        m_environment.dialogs = std::make_shared<QtDialogs>();
    if (!m_environment.desktop)
        m_environment.desktop = std::make_shared<DesktopService>();

    // The self-test picture shows the probed facts, and it never runs an event loop.
    if (selfTest()) {
        try {
            LocalMediaJob probe(m_environment.toolFolders);
            m_info = probe.probe(m_source);
            m_end = seconds(m_info->duration);
        } catch (const std::exception&) {
            m_info.reset();
        }
    }

    // Quitting closes every window first, and this sheet refuses to close while it works;
    // the quit request itself is the moment to stop, so the quit goes through.
    if (auto* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
        connect(application, &QCoreApplication::aboutToQuit, this, &MediaTools::applicationWillTerminate);
    }

    build();
    refresh();
}

MediaTools::~MediaTools()
{
    if (m_job)
        m_job->cancel();
}

const QColor& MediaTools::accent()
{
    return theme::lime();
}

const QColor& MediaTools::background()
{
    return theme::panel();
}

bool MediaTools::selfTest() const
{
    return m_environment.arguments->size() >= 2 && m_environment.arguments->at(1) == "--check"_L1;
}

void MediaTools::setTrim(bool on)
{
    if (m_trim == on)
        return;
    m_trim = on;
    refresh();
}

void MediaTools::setStart(const QString& text)
{
    if (m_start == text)
        return;
    m_start = text;
    refresh();
}

void MediaTools::setEnd(const QString& text)
{
    if (m_end == text)
        return;
    m_end = text;
    refresh();
}

QUrl MediaTools::destination() const
{
    if (m_directory)
        return *m_directory;
    return QUrl::fromLocalFile(QFileInfo(m_source.toLocalFile()).absolutePath());
}

std::optional<MediaTools::Range> MediaTools::range() const
{
    if (!m_info)
        return std::nullopt;
    const double duration = m_info->duration;
    if (!m_trim)
        return Range {0, duration};
    const std::optional<double> start = number(m_start);
    const std::optional<double> end = number(m_end);
    if (!start || !end)
        return std::nullopt;
    const double s = *start;
    const double e = *end;
    // The export applies the same tests, so a range accepted here is never refused there.
    if (!std::isfinite(s) || !std::isfinite(e) || s < 0 || s >= duration || s >= e || e > duration + 0.0005)
        return std::nullopt;
    return Range {s, std::min(e, duration)};
}

template <class T>
void MediaTools::run(std::function<T(LocalMediaJob&)> work, std::function<void(const T&)> receive)
{
    auto job = std::make_shared<LocalMediaJob>(m_environment.toolFolders);
    auto running = std::make_shared<Running>();
    m_warning.clear();
    m_output.reset();
    m_quitting = false;
    // The controls are about to be disabled or hidden; the sheet keeps the focus itself
    // rather than letting it jump to whatever control comes next.
    if (QWidget* focused = focusWidget(); focused && focused != this)
        setFocus(Qt::OtherFocusReason);
    setBusy(job, running);

    struct Cancelled {};
    using Outcome = std::variant<T, QString, Cancelled>;
    QPointer<MediaTools> self(this);
    QThreadPool::globalInstance()->start([self, job, running, work = std::move(work), receive = std::move(receive)] {
        Outcome outcome = Cancelled {};
        try {
            outcome = work(*job);
        } catch (const LocalMediaJob::Cancelled&) {
            outcome = Cancelled {};
        } catch (const LocalMediaJob::Failure& failure) {
            outcome = failure.errorDescription();
        } catch (const std::exception& error) {
            outcome = QString::fromLocal8Bit(error.what());
        }
        // The application object outlives every sheet; the sheet itself may be gone by now.
        // A job that outlives the application too has no one left to tell.
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) {
            running->finish();
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [self, job, outcome = std::move(outcome), receive] {
                // A replaced job's late result, or one for a sheet that was closed, is dropped.
                if (!self || self->m_job != job)
                    return;
                self->setBusy(nullptr, nullptr);
                self->m_stopping = false;
                if (const T* value = std::get_if<T>(&outcome)) {
                    receive(*value);
                } else if (std::holds_alternative<Cancelled>(outcome)) {
                    self->m_warning = u"Export cancelled."_s;
                } else {
                    self->m_warning = std::get<QString>(outcome);
                }
                if (self)
                    self->refresh();
            },
            Qt::QueuedConnection);
        running->finish();
    });
    refresh();
}

void MediaTools::setBusy(const std::shared_ptr<LocalMediaJob>& job, const std::shared_ptr<Running>& running)
{
    const bool was = busy();
    m_job = job;
    m_running = running;
    if (was != busy())
        emit busyChanged(busy());
}

void MediaTools::inspect()
{
    if (m_job || m_info)
        return;
    const QUrl source = m_source;
    run<LocalMediaJob::Info>([source](LocalMediaJob& job) { return job.probe(source); },
                             [this](const LocalMediaJob::Info& info) {
                                 m_info = info;
                                 // A file without real video starts on the MP3.
                                 m_audioOnly = !info.video;
                                 m_end = seconds(info.duration);
                             });
}

void MediaTools::save()
{
    if (m_job)
        return;
    const std::optional<Range> chosen = range();
    if (!chosen)
        return;
    const QUrl source = m_source;
    const QUrl folder = destination();
    const bool audioOnly = m_audioOnly;
    const std::optional<AudioTool> tool = m_selected;
    const QString label = kindLabel();
    const Range span = *chosen;
    run<QUrl>(
        [=](LocalMediaJob& job) { return job.exportCopy(source, folder, audioOnly, span.start, span.end, tool); },
        [this, label](const QUrl& saved) {
            // The caller learns of the file only once the sheet shows it.
            m_output = saved;
            refresh();
            m_onSaved(saved, label);
        });
}

void MediaTools::choose()
{
    const std::optional<QString> folder =
        m_environment.dialogs->chooseFolder(this, destination().toLocalFile(), u"Save here"_s);
    if (!folder || folder->isEmpty())
        return;
    m_directory = QUrl::fromLocalFile(*folder);
    m_output.reset();
    refresh();
}

void MediaTools::select(std::optional<AudioTool> tool, bool audio)
{
    m_selected = tool;
    m_audioOnly = audio;
    m_output.reset();
    m_warning.clear();
    refresh();
}

void MediaTools::cancelRunning()
{
    if (!m_job || m_stopping)
        return;
    m_stopping = true;
    m_job->cancel();
    refresh();
    // Without facts there is nothing to show: the sheet goes away with the probe.
    if (!m_info)
        m_close();
}

void MediaTools::done()
{
    m_close();
}

bool MediaTools::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        applicationWillTerminate();
    return QWidget::eventFilter(watched, event);
}

void MediaTools::applicationWillTerminate()
{
    m_quitting = true;
    if (!m_job)
        return;
    m_job->cancel();
    // A tool that ignores the terminate request is killed after 2.0 s, so this is bounded.
    if (m_running)
        m_running->waitFor(std::chrono::seconds(5));
}

void MediaTools::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_appeared && !event->spontaneous()) {
        m_appeared = true;
        // Escape and the close button leave the sheet alone while a job runs.
        if (Sheet* sheet = Sheet::enclosing(this)) {
            QPointer<MediaTools> self(this);
            sheet->setBusy([self] { return self && self->busy() && !self->m_quitting; });
        }
        // No control is picked out before the user picks one.
        setFocus(Qt::OtherFocusReason);
        inspect();
    }
}

void MediaTools::reveal()
{
    if (!m_output)
        return;
    // The file manager answers later, maybe after the sheet is gone.
    QPointer<MediaTools> self(this);
    m_environment.desktop->reveal(m_output->toLocalFile(), [self](bool shown) {
        if (shown || !self)
            return;
        self->m_warning = u"Finder could not open that folder."_s;
        self->refresh();
    });
}

bool MediaTools::enabled(AudioTool tool) const
{
    if (!m_info || !m_info->audio)
        return false;
    return !stereoRequired(tool) || m_info->channels == 2;
}

QString MediaTools::description(AudioTool tool)
{
    return looks().value(tool).description;
}

QString MediaTools::symbolName(AudioTool tool)
{
    return looks().value(tool).symbol;
}

QString MediaTools::help(AudioTool tool) const
{
    if (enabled(tool))
        return description(tool);
    if (!m_info || !m_info->audio)
        return u"No audio track"_s;
    return u"Two distinct stereo channels required"_s;
}

bool MediaTools::copyEnabled(bool mp3) const
{
    return m_info && (mp3 ? m_info->audio : m_info->video);
}

bool MediaTools::copySelected(bool mp3) const
{
    return !m_selected && m_audioOnly == mp3;
}

QString MediaTools::note() const
{
    if (m_selected)
        return looks().value(*m_selected).note;
    if (m_info && m_info->audio && m_info->channels == 2)
        return u"Choose a filter for 24-bit FLAC audio, or export an MP4 or MP3 copy."_s;
    if (m_info && m_info->audio)
        return u"Vocal separation needs stereo. Voice and echo processing also work on mono."_s;
    return u"This file has no audio track. You can still save a video clip."_s;
}

QString MediaTools::formatLine() const
{
    if (m_selected)
        return u"First audio track · 24-bit FLAC · 48 kHz · Processed on this Mac"_s;
    if (m_audioOnly)
        return u"First audio track · MP3 · 192 kbps"_s;
    return u"H.264 video with the first audio track when available."_s;
}

QString MediaTools::folderText() const
{
    if (selfTest())
        return u"Movies / Ostrel Video Downloader"_s;
    const QString path = QDir::cleanPath(destination().toLocalFile());
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path == home)
        return u"~"_s;
    if (path.startsWith(home + u'/'))
        return u"~"_s + path.mid(home.size());
    return path;
}

QString MediaTools::saveLabel() const
{
    if (m_selected)
        return u"Save FLAC"_s;
    return m_audioOnly ? u"Save MP3"_s : u"Save MP4"_s;
}

QString MediaTools::footerText() const
{
    if (!m_job)
        return u"Your original stays unchanged."_s;
    if (m_stopping)
        return u"Stopping…"_s;
    return m_info ? u"Exporting a copy…"_s : u"Reading file…"_s;
}

QString MediaTools::kindLabel() const
{
    if (m_selected)
        return title(*m_selected);
    return m_audioOnly ? u"Extract MP3"_s : u"Save Video Clip"_s;
}
