/*
 * Builds the main window's parts, connects them to the library's signals, and runs the view state:
 * link text, list or browser, and which sheets are up. State comes first and widgets follow:
 * m_settings, m_intro and m_media say which sheets are wanted, and presentSheets() creates those
 * not yet there. Closing through the window clears the flag before it finishes the sheet, so the
 * sheet's own finished handler finds nothing left to do. The first show that the program itself
 * causes runs appear(), which picks walkthrough, list or browser before the lower pane is built.
 * Changed options and preferences are persisted here before the parts refresh.
 */
#include "window/DownloadWindow.h"

#include "engine/ToolCheck.h"
#include "engine/Transfer.h"
#include "library/Library.h"
#include "library/view/DownloadList.h"
#include "subscriptions/SubscriptionMonitor.h"
#include "ui/Controls.h"
#include "ui/DesktopService.h"
#include "ui/LowerPane.h"
#include "ui/Sheet.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"
#include "window/Composer.h"
#include "window/NotificationCenter.h"
#include "window/WindowHeader.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

DownloadWindow::DownloadWindow(Library* model, Environment environment, QWidget* parent)
    : QWidget(parent), m_model(model), m_environment(std::move(environment)), m_listID(QUuid::createUuid()),
      m_section(toString(SettingsPage::general))
{
    // Only an unset optional falls back to the process arguments; an empty list that was given
    // stays empty.
    m_arguments = m_environment.arguments.value_or(QCoreApplication::arguments());
    // Both defaults are filled in before anything else uses them, because later code calls dialogs
    // and desktop without a null check.
    if (!m_environment.dialogs)
        m_environment.dialogs = std::make_shared<QtDialogs>();
    if (!m_environment.desktop)
        m_environment.desktop = std::make_shared<DesktopService>();
    m_context.library = m_model;
    m_context.dialogs = m_environment.dialogs;
    m_context.desktop = m_environment.desktop;
    m_context.monitor = m_environment.monitor;
    m_context.clock = m_environment.clock;
    // Asking yt-dlp whether it is current takes a process run: the status line starts with the
    // folder lookup and follows the check's answers. Pictures keep the lookup alone.
    if (!m_environment.missingTools && !selfTest()) {
        m_context.tools = m_environment.tools ? m_environment.tools : ToolCheck::shared();
        // Connected before refresh() is called below, so that an answer given during that call is
        // heard too.
        connect(m_context.tools, &ToolCheck::checked, this, [this] {
            m_tools = missingTools();
            refreshStatus();
        });
        m_context.tools->refresh();
    }
    // Has to follow the block above: missingTools() picks its source by whether m_context.tools is
    // set.
    m_tools = missingTools();
    // Matters for self-test runs, where appear() returns early and leaves this value alone:
    // "--check" with "Library" shows the list, "--check" without it the browser. In a normal start
    // the value is false until appear() decides.
    m_queue = m_arguments.contains(QStringLiteral("--check")) && m_arguments.contains(QStringLiteral("Library"));

    setAutoFillBackground(false);
    // A click on the bare window surface takes the focus out of the link field, while the window
    // itself stays out of the Tab order.
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(890, 620);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::ink());
    palette.setColor(QPalette::WindowText, theme::white());
    palette.setColor(QPalette::Highlight, theme::lime());
    setPalette(palette);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(22, 17, 22, 21);
    m_layout->setSpacing(16);

    m_header = new WindowHeader(this);
    m_layout->addWidget(m_header);

    m_composer = new Composer(this);
    m_layout->addWidget(m_composer);

    auto* status = new QWidget(this);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(3, 0, 3, 0);
    m_statusLabel = new OneLineLabel(status);
    m_statusLabel->setFont(theme::font(12));
    QPalette mutedPalette = m_statusLabel->palette();
    mutedPalette.setColor(QPalette::WindowText, theme::muted());
    m_statusLabel->setPalette(mutedPalette);
    statusRow->addWidget(m_statusLabel, 1);
    m_statusButton = new QPushButton(status);
    m_statusButton->setFlat(true);
    m_statusButton->setFont(theme::font(12));
    m_statusButton->setCursor(Qt::PointingHandCursor);
    m_statusButton->setFocusPolicy(Qt::TabFocus);
    connect(m_statusButton, &QPushButton::clicked, this, &DownloadWindow::statusButtonClicked);
    statusRow->addWidget(m_statusButton, 0);
    m_layout->addWidget(status);

    m_pane = new LowerPane(this);
    // The stretch of 1 gives the pane the spare height; the rows above were added without one.
    m_layout->addWidget(m_pane, 1);

    // Options and preferences go through handlers that also save. The paused state and the storage
    // warning show up in the status text, so refreshing that line is enough for them.
    connect(m_model, &Library::optionsChanged, this, &DownloadWindow::optionsChanged);
    connect(m_model, &Library::preferencesChanged, this, &DownloadWindow::preferencesChanged);
    connect(m_model, &Library::pausedChanged, this, &DownloadWindow::refreshStatus);
    connect(m_model, &Library::storageWarningChanged, this, &DownloadWindow::refreshStatus);
    connect(m_model, &Library::errorChanged, this, &DownloadWindow::showError);
    connect(m_model, &Library::itemsInserted, this, &DownloadWindow::refresh);
    connect(m_model, &Library::itemsRemoved, this, &DownloadWindow::refresh);
    // A change inside one item goes to the header alone: statusText() reads nothing from the
    // items.
    connect(m_model, &Library::itemChanged, m_header, &WindowHeader::refresh);
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            &DownloadWindow::settingsRequested);

    // The lower pane is built when it is first needed (the window shown, or the pane asked
    // for): the appear hook decides between list and browser, and a start with history then
    // never builds the browser only to replace it.
    refresh();
    // An error set before the connections above were made sent no signal to this window, so it is
    // looked up once here.
    if (m_model->error())
        showError();
}

DownloadWindow::~DownloadWindow()
{
    // The children outlive this destructor: the link field loses the focus and the sheets
    // close while the base class tears them down, and none of that may reach this window.
    m_composer->detach();
    // An entry is null when its sheet was never opened or is already deleted. Disconnecting by
    // receiver drops the finished handlers, which would otherwise read m_settings and m_media
    // after those members are destroyed.
    for (Sheet* sheet : {m_settingsSheet.data(), m_introSheet.data(), m_mediaSheet.data()}) {
        if (sheet)
            sheet->disconnect(this);
    }
}

bool DownloadWindow::selfTest() const
{
    return m_arguments.contains(QStringLiteral("--check"));
}

// Looks the tools up at the time of the call, from the first source there is: the environment's
// function, the tool check, or the plain lookup when a self-test has left the check out. m_tools
// is a snapshot of this result, and the status line shows the snapshot, so store a new result
// there before calling refreshStatus().
QStringList DownloadWindow::missingTools() const
{
    if (m_environment.missingTools)
        return m_environment.missingTools();
    return m_context.tools ? m_context.tools->missing() : Transfer::missingTools();
}

// Qt sends ActivationChange both when the window gains and when it loses activation;
// isActiveWindow() keeps only the gain. The result comes back later through the checked connection
// made in the constructor.
void DownloadWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A tool may have been updated while the window was in the background.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_context.tools)
        m_context.tools->refresh();
}

QWidget* DownloadWindow::lowerPane()
{
    if (!m_paneBuilt)
        rebuildLowerPane();
    return m_pane->content();
}

// The early return also ends an echo: a refresh that led back here with the same text would stop
// at once.
void DownloadWindow::setLinks(const QString& links)
{
    if (links == m_links)
        return;
    m_links = links;
    m_composer->refresh();
    emit stateChanged();
}

// Before the pane exists only the flag is stored, and the first build then reads it. With history,
// appear() sets true here and showEvent() builds the list straight away.
void DownloadWindow::setQueue(bool queue)
{
    if (queue == m_queue)
        return;
    m_queue = queue;
    if (m_paneBuilt)
        rebuildLowerPane();
    m_header->refresh();
    emit stateChanged();
}

// The field's real focus and m_focused are compared separately. A call that leaves the flag
// unchanged can therefore still move a focus that has drifted from it.
void DownloadWindow::setFocused(bool focused)
{
    if (focused && !m_composer->linkField()->hasFocus())
        m_composer->linkField()->setFocus(Qt::OtherFocusReason);
    else if (!focused && m_composer->linkField()->hasFocus())
        // The window itself takes the focus, invisibly: with none at all, the next activation
        // of the window would hand it to the first control of the header.
        setFocus(Qt::OtherFocusReason);
    if (focused == m_focused)
        return;
    m_focused = focused;
    m_composer->refresh();
    emit stateChanged();
}

void DownloadWindow::openSettings(SettingsPage page)
{
    openSettings(toString(page));
}

void DownloadWindow::openSettings(const QString& section)
{
    // Every opener names one of the pages; a title that is none of them is a caller's mistake,
    // not a request for the General page.
    if (!settingsPageFromString(section)) {
        qWarning("No settings page is titled \"%s\"", qUtf8Printable(section));
        return;
    }
    // m_section changes before the view is told, so a select hook called in reply finds the same
    // page and emits no second sectionChanged. It must also be set before presentSheets(), which
    // hands it to a new view as the starting page.
    if (section != m_section) {
        m_section = section;
        emit sectionChanged(section);
        if (m_settingsView)
            m_settingsView->setProperty("section", section);
    }
    // With the sheet already wanted, the property set above has switched the page and no second
    // sheet is made.
    if (!m_settings) {
        m_settings = true;
        presentSheets();
    }
    emit stateChanged();
}

void DownloadWindow::closeSettings()
{
    if (!m_settings)
        return;
    // Cleared before finish(): the finished handler tests this flag, and with it still set
    // settingsDismissed() could run twice for one closing.
    m_settings = false;
    if (m_settingsSheet)
        m_settingsSheet->finish();
    settingsDismissed();
    emit stateChanged();
}

// The walkthrough sheet is not dismissable and has no finished handler, so this is where m_intro
// goes back to false. The flag must be down before introDismissed(), which does the monitor sync
// that preferencesChanged() holds back while the walkthrough is up.
void DownloadWindow::closeIntro()
{
    if (!m_intro)
        return;
    m_intro = false;
    if (m_introSheet)
        m_introSheet->finish();
    introDismissed();
    emit stateChanged();
}

void DownloadWindow::setMedia(const std::optional<Item>& item)
{
    if (m_mediaSheet) {
        // Forget the sheet first so its closing does not clear the new value.
        Sheet* old = m_mediaSheet;
        m_mediaSheet = nullptr;
        old->finish();
    }
    // Going from one item to another closes the old sheet above, stores the new item and builds a
    // fresh sheet. An empty item ends with the closing.
    m_media = item;
    if (item)
        presentSheets();
    emit stateChanged();
}

void DownloadWindow::refresh()
{
    m_header->refresh();
    m_composer->refresh();
    refreshStatus();
}

void DownloadWindow::refreshStatus()
{
    m_statusLabel->setText(statusText());
    m_statusLabel->setToolTip(statusText());
    const bool missing = !m_tools.isEmpty();
    m_statusButton->setText(statusButtonText());
    m_statusButton->setIcon(missing ? QIcon() : symbol::icon(QStringLiteral("slider.horizontal.3"), theme::muted(), 14));
    QPalette palette = m_statusButton->palette();
    palette.setColor(QPalette::ButtonText, missing ? theme::orange() : theme::muted());
    m_statusButton->setPalette(palette);
    m_statusButton->setStyleSheet(missing ? theme::textButtonStyle(theme::orange(), theme::orangeHover())
                                          : theme::textButtonStyle(theme::muted(), theme::white()));
}

void DownloadWindow::rebuildLowerPane()
{
    // Set before the view is made, so that a call to lowerPane() during its construction does not
    // begin a second build.
    m_paneBuilt = true;
    // Stays null when the browser is wanted but the environment has no factory for it; the pane is
    // then handed that null.
    QWidget* content = nullptr;
    if (m_queue) {
        ListHooks hooks;
        // Most hooks hold a bare this because the view is a child of the pane and goes down with
        // the window. The folder hook is the exception, as its call can come later.
        hooks.paste = [this] { paste(); };
        hooks.show = [this](const QString& title) { openSettings(title); };
        // The file manager's answer, and so a fall-back to the folder, may come after this
        // window is gone.
        QPointer<DownloadWindow> self(this);
        hooks.openFolder = [self](const QString& path) {
            if (self)
                self->openFolder(path);
        };
        hooks.media = [this](const Item& item) { setMedia(item); };
        hooks.channel = [this](const QString& address) { channelDownload(address); };
        // Replaces the very view that the call comes from, as the browser's onClose does in the
        // other direction.
        hooks.browser = [this] { setQueue(false); };
        content = new DownloadList(m_context, hooks, m_pane);
    } else if (m_environment.views.browser) {
        BrowserHooks hooks;
        // Choosing only puts the link into the field, since add() starts nothing for a browser
        // source. The download hook below goes on to download().
        hooks.choose = [this](const QString& link) { add(link, LinkSource::browser); };
        hooks.onDownload = [this](const QString& link) { browserDownload(link); };
        hooks.onClose = [this] { setQueue(true); };
        content = m_environment.views.browser(m_context, hooks, m_pane);
    }
    m_pane->setContent(content);
}

void DownloadWindow::optionsChanged()
{
    m_model->persist();
    refresh();
}

void DownloadWindow::preferencesChanged()
{
    m_model->persist();
    // The preferences hold the number of parallel downloads, so a change can make room for another
    // waiting one.
    m_model->startNext();
    // The monitor waits until the terms are accepted and the walkthrough is closed;
    // introDismissed() catches up on the sync skipped here.
    if (m_model->preferences().accepted && !m_intro)
        syncMonitor();
    refresh();
}

void DownloadWindow::syncMonitor()
{
    if (m_environment.syncMonitor)
        m_environment.syncMonitor(m_model);
    else if (m_environment.monitor)
        m_environment.monitor->sync(m_model);
}

void DownloadWindow::showError()
{
    const std::optional<QString>& error = m_model->error();
    // The signal may also report that the error was cleared, which needs no alert. While an alert
    // is up a newer message is left in the model, and the closing callback picks it up.
    if (!error || m_alertShown)
        return;
    m_alertShown = true;
    m_alertText = *error;
    QPointer<DownloadWindow> self(this);
    m_environment.dialogs->inform(this, QStringLiteral("Ostrel Video Downloader"), *error, [self] {
        if (!self)
            return;
        // Must be reset before showError() is called again, or its guard would swallow the newer
        // message. If "A" is on screen when "B" arrives, closing "A" shows "B"; if the model still
        // holds "A", it is cleared.
        self->m_alertShown = false;
        // A newer message that arrived while this one was up gets its own alert.
        if (self->m_model->error() && *self->m_model->error() != self->m_alertText)
            self->showError();
        else
            self->m_model->setError(std::nullopt);
    });
}

void DownloadWindow::settingsRequested(const QString& name)
{
    if (name != QLatin1String(kOstrelSettings))
        return;
    // With the walkthrough or the media sheet up the request is dropped, not kept for later.
    if (m_intro || m_media)
        return;
    openSettings(SettingsPage::general);
}

void DownloadWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored, and do not count as the first appearance.
    if (!m_appeared && !event->spontaneous()) {
        m_appeared = true;
        appear();
    }
    // Comes after appear(), whose setQueue() decides which view gets built.
    if (!m_paneBuilt)
        rebuildLowerPane();
}

void DownloadWindow::appear()
{
    if (selfTest())
        return;
    const Preferences& preferences = m_model->preferences();
    // Both flags are needed to skip the walkthrough. While it is up the list-or-browser choice and
    // the monitor sync below are left out; introDismissed() later makes up for the sync only.
    if (!(preferences.tour && preferences.accepted)) {
        m_intro = true;
        presentSheets();
        emit stateChanged();
        return;
    }
    setQueue(!m_model->items().isEmpty());
    syncMonitor();
}

Sheet* DownloadWindow::presentSheet(QWidget* content, bool dismissable)
{
    auto* sheet = new Sheet(content, dismissable, this);
    sheet->present();
    return sheet;
}

// Can be called at any time: each block acts only if its sheet is wanted, is not there yet and has
// a factory. Without a factory the flag stays set and no sheet appears.
void DownloadWindow::presentSheets()
{
    const ViewFactories& views = m_environment.views;
    if (m_settings && !m_settingsSheet && views.settings) {
        SettingsHooks hooks;
        hooks.section = m_section;
        // The view has already changed its page when it calls this, so the choice is recorded and
        // announced but not sent back to it.
        hooks.select = [this](const QString& section) {
            if (section != m_section) {
                m_section = section;
                emit sectionChanged(section);
            }
        };
        hooks.close = [this] { closeSettings(); };
        if (QWidget* view = views.settings(m_context, hooks, nullptr)) {
            m_settingsView = view;
            m_settingsSheet = presentSheet(view, true);
            connect(m_settingsSheet, &QDialog::finished, this, [this] {
                // Still true only when the sheet closed by itself and not through closeSettings(),
                // so the dismissal work is done here instead.
                if (m_settings) {
                    m_settings = false;
                    settingsDismissed();
                    emit stateChanged();
                }
            });
        }
    }
    if (m_intro && !m_introSheet && views.walkthrough) {
        WalkthroughHooks hooks;
        hooks.close = [this] { closeIntro(); };
        hooks.quit = m_environment.quit;
        if (QWidget* view = views.walkthrough(m_context, hooks, nullptr))
            m_introSheet = presentSheet(view, false);
    }
    if (m_media && !m_mediaSheet && views.mediaTools) {
        // A copy, so that the path given to the factory stays valid even if m_media changes during
        // the call.
        const Item item = *m_media;
        QWidget* view = nullptr;
        if (item.lastFile) {
            MediaToolsHooks hooks;
            hooks.close = [this] { setMedia(std::nullopt); };
            hooks.onSaved = [this](const QString& output, const QString& label) { savedMedia(output, label); };
            view = views.mediaTools(m_context, *item.lastFile, hooks, nullptr);
            // A factory that has no view for this file leaves the place empty.
            if (!view)
                return;
        }
        // An item without a saved file still gets a sheet, with a blank view in it.
        if (!view)
            view = new QWidget;
        Sheet* sheet = presentSheet(view, true);
        m_mediaSheet = sheet;
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            // Tells a replaced sheet from the current one: setMedia() has already cleared or
            // changed the pointer when it closes the old sheet, and the new item must survive
            // that.
            if (m_mediaSheet != sheet)
                return;
            m_mediaSheet = nullptr;
            if (m_media) {
                m_media.reset();
                emit stateChanged();
            }
        });
    }
}

void DownloadWindow::settingsDismissed()
{
    // The tools may have changed while the settings were open, so the snapshot is taken again
    // before the status line is drawn.
    m_tools = missingTools();
    refreshStatus();
    // If the tour flag is off once the settings close, the walkthrough follows at once.
    if (!m_model->preferences().tour) {
        m_intro = true;
        presentSheets();
    }
}

void DownloadWindow::introDismissed()
{
    if (m_model->preferences().accepted)
        syncMonitor();
}

void DownloadWindow::savedMedia(const QString& output, const QString& label)
{
    if (m_media)
        m_model->recordProcessed(*m_media, output, label);
    m_listID = QUuid::createUuid();
    // setQueue(true) returns early when the list is already chosen, so in that case the rebuild is
    // called directly.
    if (m_queue)
        rebuildLowerPane();
    else
        setQueue(true);
    emit stateChanged();
}

void DownloadWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Automatic background filling is switched off in the constructor, so the whole area is
    // painted here.
    painter.fillRect(rect(), theme::ink());
}
