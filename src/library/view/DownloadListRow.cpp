/*
 * Builds the live widgets of one list row: a thumbnail button, the item's action buttons and the
 * painted text between them. refresh() pulls the content from the view, passes it to the
 * thumbnail, rebuilds the buttons if their kinds differ, and then arrange() lays everything out.
 * Painting and geometry come from the shared listlook functions, and clicks go back to the view
 * with the item's id. The row holds a persistent index, so it follows its item when other rows
 * come or go.
 */
#include "library/view/DownloadListRow.h"

#include "library/view/DownloadListView.h"
#include "ui/Theme.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

QString objectNameOf(listlook::Button kind)
{
    switch (kind) {
    case listlook::Button::cancel:
        return QStringLiteral("cancel");
    case listlook::Button::retry:
        return QStringLiteral("retry");
    case listlook::Button::mediaTools:
        return QStringLiteral("mediaTools");
    case listlook::Button::showInFinder:
        return QStringLiteral("showInFinder");
    case listlook::Button::more:
        return QStringLiteral("moreActions");
    }
    // Reached just for a value outside the listed kinds; the switch has no default.
    return {};
}

} // namespace

DownloadListRowButton::DownloadListRowButton(listlook::Button kind, QWidget* parent)
    : HoverButton(parent), m_kind(kind)
{
    setObjectName(objectNameOf(kind));
    setCursor(Qt::PointingHandCursor);
    // Buttons start outside the Tab order; the row sets the policy to suit its keyboard state.
    setFocusPolicy(Qt::NoFocus);
    const QString text = listlook::buttonText(kind);
    // A button with text is named by that text. One without would be nameless to assistive tools,
    // so its tip serves as both name and tooltip.
    if (!text.isEmpty()) {
        setText(text);
    } else {
        setAccessibleName(listlook::buttonTip(kind));
        setToolTip(listlook::buttonTip(kind));
    }
}

void DownloadListRowButton::place(const listlook::Placed& placed)
{
    m_placed = placed;
    setGeometry(placed.rect);
    setEnabled(placed.enabled);
    update();
}

void DownloadListRowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    listlook::Placed local = m_placed;
    // The placed rectangle is in the row's coordinates, but this painter starts at the button's
    // own corner, so the local copy takes rect() instead. The enabled state also comes from the
    // widget, which counts as disabled when its parent is.
    local.rect = rect();
    local.enabled = isEnabled();
    listlook::paintButton(painter, local, hovering(), isDown(), hasFocus());
}

DownloadListThumbnail::DownloadListThumbnail(QWidget* parent) : HoverButton(parent)
{
    setObjectName(QStringLiteral("thumbnail"));
    setFocusPolicy(Qt::NoFocus);
}

void DownloadListThumbnail::setContent(const listlook::Content& content)
{
    m_content = content;
    // An item that isn't saved gets a disabled thumbnail, which sends no clicks, so the row's play
    // connection needs no check of its own.
    setEnabled(content.saved);
    setCursor(content.saved ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(listlook::plainTip(content.thumbnailTip));
    // Else the description would be the tooltip, markup and all.
    setAccessibleDescription(content.thumbnailTip);
    setAccessibleName(content.saved ? content.thumbnailTip : QString());
    update();
}

void DownloadListThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    listlook::paintThumbnail(painter, rect(), m_content, hovering() && isEnabled(), isDown());
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring = theme::white();
        ring.setAlphaF(0.7f);
        painter.setPen(QPen(ring, 1.5));
        // The inset is half the 1.5 pen width, which keeps the whole stroke inside the widget
        // instead of clipping its outer half.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
}

DownloadListRow::DownloadListRow(const QPersistentModelIndex& index, DownloadListView* view)
    : QWidget(view->viewport()), m_index(index), m_view(view), m_thumbnail(new DownloadListThumbnail(this))
{
    setObjectName(QStringLiteral("liveRow"));
    // Makes Qt send the HoverEnter and HoverLeave events that event() handles.
    setAttribute(Qt::WA_Hover);
    connect(m_thumbnail, &QAbstractButton::clicked, this, [this] { m_view->play(id()); });
    refresh();
}

DownloadListRowButton* DownloadListRow::button(listlook::Button kind) const
{
    for (DownloadListRowButton* button : m_buttons)
        if (button->kind() == kind)
            return button;
    return nullptr;
}

void DownloadListRow::refresh()
{
    // The item has left the model. The last content stays in place, so id() still answers with the
    // old id.
    if (!m_index.isValid())
        return;
    m_content = m_view->content(m_index);
    m_thumbnail->setContent(m_content);

    QList<listlook::Button> kinds;
    for (const DownloadListRowButton* button : std::as_const(m_buttons))
        kinds.append(button->kind());
    // Kinds are compared in order. When they match, the widgets are kept, so a refresh during a
    // download doesn't disturb a pressed or focused button.
    if (kinds != m_content.buttons) {
        // The phase changed: a new set of buttons. The old ones may be running the very click
        // that changed it, so they go later; the keyboard goes back to the list, not to the
        // window's next control.
        for (DownloadListRowButton* button : std::as_const(m_buttons)) {
            if (button->hasFocus())
                m_view->setFocus(Qt::OtherFocusReason);
            button->hide();
            button->deleteLater();
        }
        m_buttons.clear();
        for (const listlook::Button kind : std::as_const(m_content.buttons)) {
            auto* button = new DownloadListRowButton(kind, this);
            // New buttons take over the current keyboard state, because setKeyboard() returns
            // early when its value hasn't changed and would not reach them.
            button->setFocusPolicy(m_keyboard ? Qt::TabFocus : Qt::NoFocus);
            // The id is captured by value, so a click acts on the item the button was built for,
            // whatever m_content holds by then.
            const QUuid item = m_content.id;
            if (kind == listlook::Button::more) {
                connect(button, &QAbstractButton::clicked, this, [this, button, item] {
                    // The menu opens at the button's lower left corner, given in screen
                    // coordinates.
                    m_view->popupMenu(item, button->mapToGlobal(QPoint(0, button->height())));
                });
            } else {
                connect(button, &QAbstractButton::clicked, this,
                        [this, item, kind] { m_view->press(item, kind); });
            }
            // A child added to a parent that is already visible stays hidden until it is shown.
            button->show();
            m_buttons.append(button);
        }
    }
    // Runs even when the buttons were kept, since their enabled states and the text areas may
    // differ with the new content.
    arrange();
    update();
}

void DownloadListRow::setKeyboard(bool keyboard)
{
    if (keyboard == m_keyboard)
        return;
    m_keyboard = keyboard;
    const Qt::FocusPolicy policy = keyboard ? Qt::TabFocus : Qt::NoFocus;
    m_thumbnail->setFocusPolicy(policy);
    for (DownloadListRowButton* button : std::as_const(m_buttons))
        button->setFocusPolicy(policy);
}

void DownloadListRow::arrange()
{
    m_geometry = listlook::layout(m_content, rect());
    m_thumbnail->setGeometry(m_geometry.thumbnail);
    // Buttons and placements are paired by position. The double bound covers lists of different
    // lengths; a button beyond the last placement keeps its earlier geometry.
    for (int index = 0; index < m_buttons.size() && index < m_geometry.buttons.size(); ++index)
        m_buttons.at(index)->place(m_geometry.buttons.at(index));
}

void DownloadListRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void DownloadListRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    listlook::paintFrame(painter, rect(), underMouse());
    listlook::paintText(painter, m_geometry, m_content);
    if (m_view->showsCurrent(m_index))
        listlook::paintCurrent(painter, rect());
}

bool DownloadListRow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        QString tip;
        // Title and status are painted, not widgets, so their tooltips are found by testing the
        // pointer against the laid-out areas. Anywhere else the tip stays empty and a tooltip
        // still showing is hidden.
        if (m_geometry.title.contains(help->pos()))
            tip = m_content.title;
        else if (m_geometry.status.contains(help->pos()))
            tip = m_content.statusTip;
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), listlook::plainTip(tip), this);
        return true;
    }
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
        // paintEvent() draws the frame from underMouse(), so crossing the row's edge needs a
        // repaint.
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}
