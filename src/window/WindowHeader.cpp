/*
 * Builds the header row and keeps its Browser / Downloads switch in step with the window. Clicks
 * go straight to the DownloadWindow, which holds the state; refresh() reads that state back into
 * colours, badge and accessible name. Nothing here listens for changes, so refresh() has to be
 * called whenever the shown view or the number of active jobs changes.
 */
#include "window/WindowHeader.h"

#include "library/Library.h"
#include "ui/Controls.h"
#include "window/DownloadWindow.h"
#include "ui/OstrelMark.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>

// The window has to answer queue() and activeCount() already, because the constructor ends with
// refresh().
WindowHeader::WindowHeader(DownloadWindow* window) : QWidget(window), m_window(window)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    row->addWidget(new OstrelMark(32, this), 0, Qt::AlignVCenter);

    m_title = new QLabel(QStringLiteral("Ostrel Video Downloader"), this);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = theme::font(19, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(theme::whiteTextStyle());
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    // Takes up the spare width, which keeps the title at the left and the buttons at the right.
    row->addStretch(1);

    m_browser = new LabelButton(QStringLiteral("Browser"), QStringLiteral("globe"), this);
    connect(m_browser, &QAbstractButton::clicked, this, [this] { m_window->setQueue(false); });
    row->addWidget(m_browser, 0, Qt::AlignVCenter);

    m_downloads = new LabelButton(QStringLiteral("Downloads"), QStringLiteral("arrow.down.circle"), this);
    m_downloads->setSpacing(5);
    m_downloads->setInset(8);
    connect(m_downloads, &QAbstractButton::clicked, this, [this] { m_window->setQueue(true); });
    row->addWidget(m_downloads, 0, Qt::AlignVCenter);

    row->addWidget(new Divider(20, this), 0, Qt::AlignVCenter);

    m_folder = new SymbolButton(QStringLiteral("folder"), 19, QSize(28, 28), this);
    m_folder->setToolTip(QStringLiteral("Open save folder"));
    m_folder->setAccessibleName(QStringLiteral("Open save folder"));
    m_folder->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    // The directory is read at the click, so a changed save folder is followed without a refresh.
    connect(m_folder, &QAbstractButton::clicked, this,
            [this] { m_window->openFolder(m_window->model()->options().directory); });
    row->addWidget(m_folder, 0, Qt::AlignVCenter);

    m_settings = new SymbolButton(QStringLiteral("gearshape"), 19, QSize(28, 28), this);
    // The shortcut named here belongs to the Settings menu command; setting it on the button too
    // would make it ambiguous in Qt.
    m_settings->setToolTip(QStringLiteral("Settings · ⌘,"));
    m_settings->setAccessibleName(QStringLiteral("Settings"));
    connect(m_settings, &QAbstractButton::clicked, this,
            [this] { m_window->openSettings(SettingsPage::general); });
    row->addWidget(m_settings, 0, Qt::AlignVCenter);

    // Has to come after both switch buttons exist, as it writes to them.
    refresh();
}

void WindowHeader::refresh()
{
    const bool queue = m_window->queue();
    m_browser->setColour(queue ? theme::muted() : theme::lime());
    m_downloads->setColour(queue ? theme::lime() : theme::muted());
    const int busy = m_window->activeCount();
    m_downloads->setBadge(busy);
    // The badge is visual, so the count is also put into words: 2 jobs read as "Downloads, 2
    // active".
    m_downloads->setAccessibleName(busy > 0 ? QStringLiteral("Downloads, %1 active").arg(busy)
                                            : QStringLiteral("Downloads"));
}
