/*
 * Implements the strip above the download list and the filter row beneath it. Both turn user input
 * into signals and change what they show through setters, so the owner decides and then reports
 * the result back. A tab click doesn't check the tab: it emits tabClicked, and the selection moves
 * when setTab() is called. Programmatic changes are kept from echoing as user requests, by
 * blocking signals on tabs and by listening to textEdited on the search field. The filter row
 * keeps a flag for each reason to be on screen, and wanted() combines them.
 */
#include "library/view/DownloadListToolbar.h"

#include "ui/Controls.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int tabHeight = 48;
constexpr int markGap = 4;
constexpr int markSize = 11;

QFont tabFont(bool selected)
{
    return theme::font(13, selected ? QFont::DemiBold : QFont::Medium);
}

} // namespace

DownloadListTab::DownloadListTab(LibraryTab tab, QWidget* parent) : QAbstractButton(parent), m_tab(tab)
{
    setText(toString(tab));
    setObjectName(QStringLiteral("tab") + toString(tab));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCheckable(true);
    // Exclusive among the buttons of the same parent: checking one tab unchecks the one before it.
    setAutoExclusive(true);
}

bool DownloadListTab::marked() const
{
    return m_tab == LibraryTab::subscriptions || m_tab == LibraryTab::processed;
}

void DownloadListTab::setSelected(bool selected)
{
    if (isChecked() == selected)
        return;
    // Without this, checking the tab here would emit toggled, and the toolbar would take it for a
    // user's request and send tabClicked again.
    const QSignalBlocker quiet(this);
    setChoiceChecked(this, selected);
    updateGeometry();
    update();
}

QSize DownloadListTab::sizeHint() const
{
    // Sized for the semibold face so the strip does not shift when the selection moves.
    int width = QFontMetrics(tabFont(true)).horizontalAdvance(text());
    if (marked())
        width += markGap + markSize;
    return {width, tabHeight};
}

void DownloadListTab::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.72 : 1.0);

    const QFont font = tabFont(selected());
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(text());
    const int labelWidth = textWidth + (marked() ? markGap + markSize : 0);
    // Centres text and mark as one block. The unselected face can be narrower than the one
    // sizeHint() measures: a label of 71 in a tab of 75 starts at 2.
    const int left = (width() - labelWidth) / 2;

    QColor colour = selected() ? theme::white() : theme::muted();
    if (!selected() && underMouse())
        colour = colour.lighter(125);
    painter.setFont(font);
    painter.setPen(colour);
    // The text gets exactly its measured width, so the mark can follow it at a fixed gap.
    painter.drawText(QRect(left, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (marked()) {
        painter.setPen(theme::lime());
        symbol::draw(painter, QRect(left + textWidth + markGap, 0, markSize, height()), QStringLiteral("sparkles"),
                     markSize);
    }
    if (selected()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::lime());
        // Rests on the bottom edge and spans text and mark. The corner radius is half the height
        // of 2.5, which makes the ends fully round.
        const QRectF capsule(left, height() - 2.5, labelWidth, 2.5);
        painter.drawRoundedRect(capsule, 1.25, 1.25);
    }
    if (hasFocus() && m_keyboardFocus) {
        QColor ring = theme::lime();
        ring.setAlphaF(0.7f);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Reaches 4 beyond the label on either side; in a tab 48 high it runs from 12 to 36.
        painter.drawRoundedRect(QRectF(left - 4, 12, labelWidth + 8, height() - 24), 6, 6);
    }
}

void DownloadListTab::focusInEvent(QFocusEvent* event)
{
    // Tab and Shift+Tab count as the keyboard. Other reasons, such as the window becoming active
    // again, leave the ring off even though the tab has focus.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void DownloadListTab::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

DownloadListToolbar::DownloadListToolbar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("listToolbar"));
    auto* strip = new QHBoxLayout(this);
    strip->setContentsMargins(17, 0, 17, 0);
    strip->setSpacing(16);

    for (const LibraryTab tab : allLibraryTabs()) {
        auto* button = new DownloadListTab(tab, this);
        // Since nextCheckState() does nothing, a click leaves the check alone and toggled stays
        // silent, so one click gives one tabClicked.
        connect(button, &QAbstractButton::clicked, this, [this, tab] { emit tabClicked(tab); });
        // An assistive tool's Toggle checks the tab without a click: it asks as a click does,
        // and the strip then shows what the list chose (it may keep its tab).
        connect(button, &QAbstractButton::toggled, this, [this, tab](bool checked) {
            // The tab that loses its check toggles too; the one gaining it makes the request.
            if (!checked)
                return;
            emit tabClicked(tab);
            // A directly connected listener has already run inside the emit, so m_tab now holds
            // its decision. If it called setTab() with the new tab, this confirms it; if it did
            // nothing, m_tab is still the old tab and the check moves back there.
            setTab(m_tab);
        });
        m_tabs.append(button);
        strip->addWidget(button);
    }
    // Takes up the free width, so the tabs stay left and the count and buttons sit at the right
    // edge.
    strip->addStretch(1);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("rowCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(theme::font(11));
    QPalette countColours = m_count->palette();
    countColours.setColor(QPalette::WindowText, theme::muted());
    m_count->setPalette(countColours);
    strip->addWidget(m_count);

    m_search = new SymbolButton(QStringLiteral("magnifyingglass"), 17, {26, 26}, this);
    m_search->setObjectName(QStringLiteral("searchToggle"));
    m_search->setToolTip(QStringLiteral("Search downloads"));
    m_search->setAccessibleName(QStringLiteral("Search downloads"));
    // The shortcut clicks the button, so it ends in the same searchToggled signal as the mouse. On
    // macOS Qt maps CTRL to the Command key.
    m_search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_search->setPopupMode(QToolButton::DelayedPopup);
    connect(m_search, &QAbstractButton::clicked, this, &DownloadListToolbar::searchToggled);
    strip->addWidget(m_search);

    m_sortMenu = new QMenu(this);
    m_sortMenu->setObjectName(QStringLiteral("sortMenu"));
    m_sort = new SymbolButton(QStringLiteral("arrow.up.arrow.down"), 17, {26, 26}, this);
    m_sort->setObjectName(QStringLiteral("sortButton"));
    m_sort->setToolTip(QStringLiteral("Sort or filter downloads"));
    m_sort->setAccessibleName(QStringLiteral("Sort or filter downloads"));
    m_sort->setMenu(m_sortMenu);
    strip->addWidget(m_sort);

    m_queueMenu = new QMenu(this);
    m_queueMenu->setObjectName(QStringLiteral("queueMenu"));
    m_queue = new SymbolButton(QStringLiteral("ellipsis.circle"), 18, {26, 26}, this);
    m_queue->setObjectName(QStringLiteral("queueButton"));
    m_queue->setToolTip(QStringLiteral("Queue controls"));
    m_queue->setAccessibleName(QStringLiteral("Queue controls"));
    m_queue->setMenu(m_queueMenu);
    strip->addWidget(m_queue);

    setFixedHeight(tabHeight);
}

void DownloadListToolbar::setTab(LibraryTab tab)
{
    // Stored before the buttons change, as the toggled handler reads it back. No tabClicked
    // results from this call, because setSelected() blocks the signal of the tab being checked and
    // the handler ignores tabs being unchecked.
    m_tab = tab;
    for (DownloadListTab* button : std::as_const(m_tabs))
        button->setSelected(button->tab() == tab);
}

void DownloadListToolbar::setCount(int count)
{
    // 1 gives "1 item"; 0 and 2 give "0 items" and "2 items".
    m_count->setText(QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items")));
}

void DownloadListToolbar::setSearching(bool searching)
{
    m_search->setColour(searching ? theme::lime() : theme::muted());
}

void DownloadListToolbar::setFiltered(bool filtered)
{
    m_sort->setColour(filtered ? theme::lime() : theme::muted());
}

DownloadListTab* DownloadListToolbar::tabButton(LibraryTab tab) const
{
    for (DownloadListTab* button : m_tabs)
        if (button->tab() == tab)
            return button;
    // No button was made for this tab, so callers must be ready for null.
    return nullptr;
}

DownloadListFilterRow::DownloadListFilterRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("filterRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 10);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(QStringLiteral("Search titles, creators, formats or links"));
    // The placeholder is its only caption; a field names itself with nothing else.
    m_field->setAccessibleName(m_field->placeholderText());
    m_field->setClearButtonEnabled(false);
    m_field->setMinimumWidth(240);
    m_field->setMaximumWidth(460);
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_field->setFixedHeight(28);
    // textEdited fires for the user's edits but not for setText(), so setSearch() can update the
    // field without sending searchEdited back.
    connect(m_field, &QLineEdit::textEdited, this, &DownloadListFilterRow::searchEdited);
    // The field outweighs the trailing stretch 3 to 1, but its width stays between 240 and 460.
    row->addWidget(m_field, 3);

    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setObjectName(QStringLiteral("searchDone"));
    connect(m_done, &QPushButton::clicked, this, &DownloadListFilterRow::done);
    row->addWidget(m_done);

    m_status = new QPushButton(this);
    m_status->setObjectName(QStringLiteral("statusFilter"));
    connect(m_status, &QPushButton::clicked, this, &DownloadListFilterRow::statusCleared);
    row->addWidget(m_status);

    row->addStretch(1);

    m_resume = new QPushButton(QStringLiteral("Resume queue"), this);
    m_resume->setObjectName(QStringLiteral("resumeQueue"));
    QPalette lime = m_resume->palette();
    lime.setColor(QPalette::ButtonText, theme::lime());
    m_resume->setPalette(lime);
    connect(m_resume, &QPushButton::clicked, this, &DownloadListFilterRow::resume);
    row->addWidget(m_resume);

    // Matches the three flags, which start false: each part stays hidden until its setter shows
    // it.
    m_field->hide();
    m_done->hide();
    m_status->hide();
    m_resume->hide();
}

void DownloadListFilterRow::setSearching(bool searching)
{
    // The flag is kept apart from the widgets' visibility because isVisible() is false for any
    // child of a hidden row. If wanted() relied on that, a hidden row could never ask to be shown.
    m_searching = searching;
    m_field->setVisible(searching);
    m_done->setVisible(searching);
}

void DownloadListFilterRow::setSearch(const QString& text)
{
    // Setting equal text would still move the cursor to the end. When the owner hands back what
    // was just typed in the middle of a word, the cursor has to stay where it is.
    if (m_field->text() != text)
        m_field->setText(text);
}

void DownloadListFilterRow::setStatus(const QString& status, bool filtered)
{
    m_filtered = filtered;
    // A status of "Failed" reads "Failed  ×". The whole button clears the filter, not just the
    // cross, and the text is updated even while it is hidden.
    m_status->setText(status + QStringLiteral("  ×"));
    m_status->setVisible(filtered);
}

void DownloadListFilterRow::setPaused(bool paused)
{
    m_paused = paused;
    m_resume->setVisible(paused);
}
