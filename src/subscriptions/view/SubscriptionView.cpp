/*
 * Shows the page for following sources: an address field, the check interval, a status line and a
 * row with an Unfollow button for each followed source. The library's preferences are the truth;
 * the page itself holds the typed text, a warning and a copy of the list its rows were made from.
 * Following, unfollowing and picking an interval change a copy of the preferences and hand it
 * back. Then refresh brings the controls in line, as it does on the monitor's signals, and calls
 * rebuildRows when the list differs from the one shown.
 */
#include "subscriptions/view/SubscriptionView.h"

#include "library/Library.h"
#include "subscriptions/FeedSource.h"
#include "subscriptions/SubscriptionMonitor.h"
#include "ui/Controls.h"
#include "ui/FormRows.h"
#include "ui/PickerRows.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One line of text, cut with an ellipsis when it does not fit; the whole text is its tooltip.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(const QString& text, const QString& whole, QWidget* parent = nullptr)
        : QWidget(parent), m_text(text)
    {
        setToolTip(whole.toHtmlEscaped());
        setAccessibleName(text);
        // The ignored width policy and the minimum width of 0 let a row shrink below its text, so
        // a long address is cut instead of widening the page.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    QString text() const { return m_text; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

QLabel* secondary(const QString& text, int pixelSize)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(pixelSize));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, theme::muted());
    label->setPalette(colours);
    return label;
}

// A push button that is never the sheet's default (see ActionButton): Return on an unknown
// address in the field would otherwise press whichever button Qt chose, an Unfollow too.
QPushButton* plainButton(const QString& text, QWidget* parent = nullptr)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

} // namespace

SubscriptionView::SubscriptionView(Library* model, SubscriptionMonitor* monitor, QWidget* parent)
    : QWidget(parent), m_model(model), m_monitor(monitor)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(15);
    column->setAlignment(Qt::AlignTop);

    auto* title = new QLabel(QStringLiteral("New uploads from YouTube"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme::font(14, QFont::DemiBold));
    column->addWidget(title);

    auto* explanation = new NoteText(QStringLiteral(
        "Follow a public channel or newest-first playlist. The first check records up to 15 entries. Future checks "
        "save new items above the last known entry with your current settings. If all 15 change, the baseline resets."));
    column->addWidget(explanation);

    auto* followRow = new QHBoxLayout;
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("Public channel or playlist URL"));
    m_field->setAccessibleName(QStringLiteral("Public channel or playlist URL"));
    m_field->setStyleSheet(theme::roundedFieldStyle());
    m_follow = plainButton(QStringLiteral("Follow"));
    followRow->addWidget(m_field, 1);
    followRow->addWidget(m_follow);
    column->addLayout(followRow);
    connect(m_follow, &QPushButton::clicked, this, &SubscriptionView::follow);
    // Return does not pass through the button, so the button's state is tested here: during a
    // check the address would be added, but the check asked for it would be dropped.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_follow->isEnabled())
            follow();
    });

    auto* checkRow = new QHBoxLayout;
    // The values must agree with SubscriptionMonitor::sync, which runs its timer for 1, 6 and 24
    // and has none for 0 or another number.
    const QList<PickerRow> intervals{{QStringLiteral("Never"), qint64(0)},
                                     {QStringLiteral("Hourly"), qint64(1)},
                                     {QStringLiteral("Every 6 hours"), qint64(6)},
                                     {QStringLiteral("Daily"), qint64(24)}};
    m_interval = new PickerField(QStringLiteral("Check while running"), intervals, 292, [this](const QVariant& value) {
        Preferences preferences = m_model->preferences();
        preferences.interval = value.toLongLong();
        m_model->setPreferences(preferences);
    });
    checkRow->addWidget(m_interval);
    checkRow->addStretch(1);
    m_check = plainButton(QStringLiteral("Check now"));
    checkRow->addWidget(m_check);
    column->addLayout(checkRow);
    connect(m_check, &QPushButton::clicked, this, &SubscriptionView::checkNow);

    m_status = secondary(QString(), 12);
    m_status->setWordWrap(true);
    column->addWidget(m_status);

    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(15);
    column->addWidget(m_rows);

    connect(m_model, &Library::preferencesChanged, this, &SubscriptionView::refresh);
    if (m_monitor) {
        connect(m_monitor, &SubscriptionMonitor::busyChanged, this, &SubscriptionView::refresh);
        connect(m_monitor, &SubscriptionMonitor::statusChanged, this, &SubscriptionView::refresh);
    }
    // Comes last because refresh uses the buttons, the picker, the status label and the row layout
    // without testing that they exist.
    refresh();
}

QString SubscriptionView::input() const
{
    return m_field->text();
}

void SubscriptionView::setInput(const QString& input)
{
    m_field->setText(input);
}

// The page of a handle is shown as @name/videos; an address that does not begin with the main
// address comes back whole.
QString SubscriptionView::shortAddress(const QString& address)
{
    const QString prefix = FeedSource::mainAddress() + QLatin1Char('/');
    return address.startsWith(prefix) ? address.mid(prefix.size()) : address;
}

// The warning takes the place of the monitor's status until a successful follow or checkNow clears
// it.
void SubscriptionView::setWarning(const QString& warning)
{
    m_warning = warning;
    refresh();
}

void SubscriptionView::follow()
{
    const std::optional<QString> address = FeedSource::normalize(input());
    if (!address) {
        setWarning(QStringLiteral("Paste a YouTube @handle page, channel ID page or playlist URL."));
        return;
    }
    Preferences preferences = m_model->preferences();
    // Both sides are canonical, so the same handle pasted from the mobile host, or without its
    // videos part, is found as a duplicate.
    if (preferences.subscriptions.contains(*address)) {
        setWarning(QStringLiteral("Already following this source."));
        return;
    }
    preferences.subscriptions.append(*address);
    // Warning and field are cleared first, so a refresh set off by the new preferences already
    // shows them empty. The address is stored before its check is asked for, because
    // SubscriptionMonitor::apply drops a listing whose source is not among the subscriptions.
    m_warning.clear();
    m_field->clear();
    m_model->setPreferences(preferences);
    m_model->persist();
    if (m_monitor)
        m_monitor->check(m_model, *address);
    refresh();
}

void SubscriptionView::checkNow()
{
    m_warning.clear();
    if (m_monitor)
        m_monitor->check(m_model);
    refresh();
}

void SubscriptionView::unfollow(const QString& address)
{
    Preferences preferences = m_model->preferences();
    preferences.subscriptions.removeAll(address);
    // Forgetting the seen ids makes a later follow of the same source start from a new baseline,
    // so uploads from the time between are not queued.
    preferences.seen.remove(address);
    m_model->setPreferences(preferences);
    m_model->persist();
    refresh();
}

void SubscriptionView::refresh()
{
    const Preferences& preferences = m_model->preferences();
    const bool busy = m_monitor && m_monitor->busy();
    // A button that goes grey while it has the keyboard would hand it to the next control in
    // the chain, and that one too, through every Unfollow and out of the page. The picker
    // beside Check now stays usable through a check.
    if (QWidget* focus = QApplication::focusWidget(); busy && focus && isAncestorOf(focus)
        && (focus == m_follow || focus == m_check || m_rows->isAncestorOf(focus)))
        m_interval->popup()->setFocus(Qt::OtherFocusReason);
    m_follow->setEnabled(!busy);
    m_check->setEnabled(!busy && !preferences.subscriptions.isEmpty());
    m_interval->set(preferences.interval);
    m_status->setText(!m_warning.isEmpty() ? m_warning : m_monitor ? m_monitor->status() : QString());
    m_status->setVisible(!m_status->text().isEmpty());
    // The rows are kept while the list is the same, so a change of status alone does not disturb
    // them. The enabled state is set after this step, so that newly made buttons get it too.
    if (preferences.subscriptions != m_shown)
        rebuildRows();
    for (QPushButton* button : unfollowButtons())
        button->setEnabled(!busy);
}

void SubscriptionView::rebuildRows()
{
    // Updated before the rows change, so a refresh set off from here finds the two lists equal and
    // does not start a second rebuild.
    m_shown = m_model->preferences().subscriptions;
    // The keyboard on a row's Unfollow stays at that place in the list: the same row when it
    // is still there, else the one that takes its place, else the address field. Meanwhile it
    // waits on the view itself, so it does not hop from row to row as each one goes.
    int focusedRow = -1;
    if (QWidget* focus = QApplication::focusWidget(); focus && m_rows->isAncestorOf(focus)) {
        const QList<QPushButton*> buttons = unfollowButtons();
        for (int row = 0; row < buttons.size(); ++row) {
            if (buttons.at(row) == focus)
                focusedRow = row;
        }
        setFocus(Qt::OtherFocusReason);
    }
    // The rows are made while their frame is hidden, and laid out once when it shows again:
    // each one added to a shown frame would lay out all the others again.
    m_rows->hide();
    // A row may go from its own Unfollow click, so rows are deleted once that has returned.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        // The old row stays a child of m_rows until it is deleted, and its own hide keeps it from
        // showing again with the frame. What takeAt returns belongs to the caller, but deleting a
        // layout item leaves its widget alive, so the two are disposed of separately.
        if (QWidget* entry = item->widget()) {
            entry->hide();
            entry->deleteLater();
        }
        delete item;
    }
    for (const QString& address : m_shown) {
        auto* entry = new QWidget(m_rows);
        auto* layout = new QVBoxLayout(entry);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(15);
        layout->addWidget(new Rule(entry));
        auto* line = new QHBoxLayout;
        auto* text = new ElidedLabel(shortAddress(address), address, entry);
        text->setObjectName(QStringLiteral("address"));
        line->addWidget(text, 1);
        QPushButton* unfollowButton = plainButton(QStringLiteral("Unfollow"), entry);
        unfollowButton->setObjectName(QStringLiteral("unfollow"));
        unfollowButton->setAccessibleName(QStringLiteral("Unfollow ") + shortAddress(address));
        line->addWidget(unfollowButton);
        layout->addLayout(line);
        // The address is captured by value, since the loop's reference points into m_shown, which
        // the next rebuild replaces.
        connect(unfollowButton, &QPushButton::clicked, this, [this, address] { unfollow(address); });
        m_rowsLayout->addWidget(entry);
    }
    m_rows->show();
    // The place is an index, limited to the last row. With three rows and the keyboard on the
    // last, index 2, two remain after that row goes and min(2, 1) picks index 1. From index 0 it
    // stays 0, now the row that moved up.
    if (focusedRow >= 0) {
        const QList<QPushButton*> buttons = unfollowButtons();
        if (buttons.isEmpty())
            m_field->setFocus(Qt::OtherFocusReason);
        else
            buttons.at(std::min(focusedRow, int(buttons.size()) - 1))->setFocus(Qt::OtherFocusReason);
    }
}

// Goes through the layout and not the children of m_rows, because rows waiting for deletion are
// still children. The buttons therefore come in the order of the list shown, which rebuildRows
// needs for its index.
QList<QPushButton*> SubscriptionView::unfollowButtons() const
{
    QList<QPushButton*> buttons;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (QWidget* entry = m_rowsLayout->itemAt(i)->widget())
            if (auto* button = entry->findChild<QPushButton*>(QStringLiteral("unfollow")))
                buttons.append(button);
    return buttons;
}

QStringList SubscriptionView::rowTexts() const
{
    // The cast relies on the object name "address" being given to ElidedLabel widgets alone within
    // a row. The texts are whole, even where the painting cuts them.
    QStringList texts;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (QWidget* entry = m_rowsLayout->itemAt(i)->widget())
            if (auto* label = entry->findChild<QWidget*>(QStringLiteral("address")))
                texts.append(static_cast<ElidedLabel*>(label)->text());
    return texts;
}
