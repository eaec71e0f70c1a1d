// The link operations of the main window: intake, download, link files, local media, the
// save folder.
#include "window/DownloadWindow.h"

#include <algorithm>

#include "engine/Transfer.h"
#include "library/Library.h"
#include "library/LinkFiles.h"
#include "library/MediaFacts.h"
#include "platform/TextRules.h"
#include "ui/DesktopService.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// The limit is also written out in the text of kBadLines; change both together. A text of 1,000
// lines passes and one of 1,001 is refused.
constexpr int kMaxLines = 1000;

const QString kBadLines =
    QStringLiteral("Use a supported public HTTPS video URL, one per line. A batch can include up to 1,000 links.");
const QString kBadFile = QStringLiteral("Choose a UTF-8 TXT or JSON file up to 2 MB.");
const QString kBadJson = QStringLiteral("Choose a JSON array of public video links.");
const QString kSeparator = QStringLiteral("   ·   ");

} // namespace

// Copies every busy item. Where only the number matters, activeCount() counts in place without
// copying.
QList<Item> DownloadWindow::active() const
{
    QList<Item> busy;
    for (const Item& item : m_model->items())
        if (isBusy(item.phase))
            busy.append(item);
    return busy;
}

int DownloadWindow::activeCount() const
{
    const QList<Item>& items = m_model->items();
    return int(std::count_if(items.cbegin(), items.cend(), [](const Item& item) { return isBusy(item.phase); }));
}

void DownloadWindow::paste()
{
    add(m_environment.desktop->clipboardText(), LinkSource::paste);
}

// Takes all of the text or none of it: every line is checked before m_links changes, so one bad
// line among twenty leaves the field as it was and sets an error.
void DownloadWindow::add(const QString& text, LinkSource source)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        m_model->setError(QStringLiteral("Copy a public video link first."));
        return;
    }
    const QStringList lines = splitLines(trimmed);
    if (lines.size() > kMaxLines) {
        m_model->setError(kBadLines);
        return;
    }
    for (const QString& line : lines) {
        // The spaces and tabs are trimmed for the check only; the text stored below keeps its
        // inner lines as they came.
        if (!Transfer::validLink(platform::text::trimSpacesAndTabs(line))) {
            m_model->setError(kBadLines);
            return;
        }
    }

    // Has to be read before setLinks(), after which the field is no longer empty.
    const bool wasEmpty = m_links.isEmpty();
    const bool smart = m_model->preferences().smart;
    const bool playlist = m_model->options().playlist;
    // New links go below the old ones: a field with "a" that receives "b" holds "a", a line break
    // and "b".
    setLinks(wasEmpty ? trimmed : m_links + QLatin1Char('\n') + trimmed);

    // Starts at once only for a single pasted link in an empty field, with the smart preference on
    // and the playlist option off. In the other cases the links wait in the focused field.
    if (lines.size() == 1 && source == LinkSource::paste && smart && wasEmpty && !playlist)
        download();
    else
        setFocused(true);
}

void DownloadWindow::download()
{
    // The snapshot may be old by now, so the tools are looked up again before anything starts. If
    // one is missing the settings open and the links stay in the field for another try.
    m_tools = missingTools();
    refreshStatus();
    if (!m_tools.isEmpty()) {
        openSettings(SettingsPage::general);
        return;
    }
    if (m_model->options().playlist) {
        // Mirrors the question while it is on screen, for listeners of stateChanged.
        m_confirmPlaylist = true;
        emit stateChanged();
        Dialogs::Question question;
        question.title = QStringLiteral("Download the full playlist or channel?");
        question.text = QStringLiteral("Download the full playlist or channel?");
        question.informative =
            QStringLiteral("This can save many files to the selected folder. Each source decides which items are available.");
        question.buttons = {QStringLiteral("Download all available items"), QStringLiteral("Cancel")};
        // The index of "Cancel" in the buttons above. Index 0 is the one answer that starts the
        // download, so keep both numbers in step with the order of the buttons.
        question.cancel = 1;
        // The window may be destroyed while the question is open, so self is tested before any
        // member is touched again.
        QPointer<DownloadWindow> self(this);
        const int answer = m_environment.dialogs->ask(this, question);
        if (!self)
            return;
        m_confirmPlaylist = false;
        emit stateChanged();
        if (answer == 0)
            startDownload();
        return;
    }
    startDownload();
}

void DownloadWindow::startDownload()
{
    // A refused enqueue leaves the links in the field. They are cleared only after it succeeds,
    // because the call reads them from m_links.
    if (!m_model->enqueue(m_links, m_model->options(), false))
        return;
    setLinks(QString());
    m_listID = QUuid::createUuid();
    setFocused(false);
    // The new list ID needs a new list view, and setQueue(true) alone would do nothing if the list
    // is already chosen.
    if (m_queue)
        rebuildLowerPane();
    else
        setQueue(true);
    emit stateChanged();
}

void DownloadWindow::importLinks()
{
    const auto path = m_environment.dialogs->openFile(
        this, {QStringLiteral("Text or JSON links (*.txt *.text *.json *.TXT *.JSON)"), QStringLiteral("All files (*)")});
    // No path, or an empty one, counts as a cancelled dialog and is no error.
    if (!path || path->isEmpty())
        return;
    const linkfiles::Import import = linkfiles::read(*path);
    switch (import.refusal) {
    case linkfiles::Refusal::unreadable:
        m_model->setError(kBadFile);
        return;
    case linkfiles::Refusal::notLinkArray:
        m_model->setError(kBadJson);
        return;
    case linkfiles::Refusal::none:
        break;
    }
    // With file as the source, even a single link does not start by itself.
    add(import.text, LinkSource::file);
}

void DownloadWindow::exportLinks(bool json)
{
    const QString name = json ? QStringLiteral("Video links.json") : QStringLiteral("Video links.txt");
    const QStringList filters = json ? QStringList{QStringLiteral("JSON (*.json)")}
                                     : QStringList{QStringLiteral("Plain text (*.txt)")};
    const auto path = m_environment.dialogs->saveFile(this, name, filters);
    if (!path || path->isEmpty())
        return;
    // The items are read after the dialog has closed, so the file holds the library as it is then
    // and not as it was when the dialog opened.
    const QByteArray bytes = linkfiles::encode(linkfiles::exportable(m_model->items()), json);
    if (!linkfiles::write(*path, bytes))
        m_model->setError(QStringLiteral("Could not export these links."));
}

void DownloadWindow::openLocal()
{
    const auto path = m_environment.dialogs->openFile(
        this, {QStringLiteral("Video or audio (*.mp4 *.mkv *.mp3 *.m4a *.flac *.wav *.opus)")});
    if (!path || path->isEmpty())
        return;
    // The dialog's filter goes by file name only; this check decides whether the file is accepted.
    if (!MediaFacts::playable(*path)) {
        m_model->setError(QStringLiteral("Choose a supported local video or audio file."));
        return;
    }
    // The item is not enqueued. It only carries the file into the media sheet, which needs
    // lastFile to build its tools; the library hears of it when savedMedia() records a result.
    Item item = Item::queued({}, QFileInfo(*path).fileName(), m_model->options(), std::nullopt);
    item.lastFile = *path;
    setMedia(item);
}

void DownloadWindow::choose()
{
    const auto path =
        m_environment.dialogs->chooseFolder(this, m_model->options().directory, QStringLiteral("Save here"));
    if (!path || path->isEmpty())
        return;
    // The options are copied, changed in one field and set as a whole, so the other choices are
    // kept. cleanPath() turns a path such as "/a/b/../c/" into "/a/c".
    TransferOptions options = m_model->options();
    options.directory = QDir::cleanPath(*path);
    m_model->setOptions(options);
}

void DownloadWindow::openFolder(const QString& path)
{
    // Only the save folder is created when it is absent, as mkpath() runs just for that path; it
    // also succeeds if the folder exists. Other paths go straight to the file manager.
    if (path == m_model->options().directory && !QDir().mkpath(path)) {
        m_model->setError(QStringLiteral("Could not open this folder. Choose another location."));
        return;
    }
    // The library outlives the window, so a late answer of the file manager still lands.
    Library* library = m_model;
    m_environment.desktop->showFolder(path, [library](bool opened) {
        if (!opened)
            library->setError(QStringLiteral("Finder could not open that folder."));
    });
}

void DownloadWindow::handOver(const QString& link, bool playlist, const QString& refusal)
{
    // Other links in the field are never overwritten. The same link passes, so a download that
    // stopped at the tools check can be asked for again.
    if (!m_links.isEmpty() && m_links != link) {
        m_model->setError(refusal);
        return;
    }
    setLinks(link);
    TransferOptions options = m_model->options();
    // The choice is stored in the library's options, where download() reads it, so it must be set
    // before that call. It is not put back afterwards.
    options.playlist = playlist;
    m_model->setOptions(options);
    download();
}

void DownloadWindow::browserDownload(const QString& link)
{
    handOver(link, false, QStringLiteral("Download or clear the URL above first. Your current selection is unchanged."));
}

void DownloadWindow::channelDownload(const QString& address)
{
    // With playlist on, download() asks for confirmation before it enqueues the channel.
    handOver(address, true, QStringLiteral("Save or clear your current links before selecting a channel."));
}

QString DownloadWindow::statusText() const
{
    // A storage warning takes the place of the whole summary.
    if (m_model->storageWarning())
        return *m_model->storageWarning();
    const TransferOptions& options = m_model->options();
    const Tuning tune = options.tune();
    const bool video = !options.mp3;
    // Parts at their default are left out. A video with codec "Auto", 60 fps, spatial "Any",
    // embedded "en" subtitles and nothing else set reads "Single item   ·   ≤60 fps   ·   EN
    // embedded".
    QStringList parts;
    parts << (options.playlist ? QStringLiteral("Full playlist") : QStringLiteral("Single item"));
    if (video) {
        if (tune.codec != QLatin1String("Auto"))
            parts << tune.codec;
        if (tune.fps >= 1)
            parts << QStringLiteral("≤") + QString::number(tune.fps) + QStringLiteral(" fps");
        if (tune.spatial != QLatin1String("Any"))
            parts << tune.spatial;
    }
    // Extra tracks count for video only. With mp3 on, the branch below is used instead, so
    // language "de" gives "DE audio" even when extra tracks are set.
    if (tune.extraTracks && video)
        parts << QStringLiteral("All audio streams");
    else if (!tune.language.isEmpty())
        parts << tune.language.toUpper() + QStringLiteral(" audio");
    if (!options.subtitles.isEmpty())
        parts << options.subtitles.toUpper() + (tune.embed && video ? QStringLiteral(" embedded") : QStringLiteral(" SRT"));
    if (tune.rate >= 1)
        parts << QString::number(tune.rate) + QStringLiteral(" Mbps");
    if (m_model->paused())
        parts << QStringLiteral("Queue paused");
    return parts.join(kSeparator);
}

QString DownloadWindow::statusButtonText() const
{
    if (!m_tools.isEmpty())
        return QStringLiteral("Set up download tools");
    // The number shown stops at 8: a preference of 12 reads as 8, one of 3 as 3.
    return QString::number(qMin<qint64>(m_model->preferences().parallel, 8)) + QStringLiteral(" simultaneous downloads");
}

void DownloadWindow::statusButtonClicked()
{
    // With tools missing this opens the same page as download() does; otherwise the button leads
    // to the advanced page.
    openSettings(m_tools.isEmpty() ? SettingsPage::advanced : SettingsPage::general);
}
