#include "library/view/DownloadListView.h"

#include "library/Library.h"
#include "library/view/DownloadListModel.h"
#include "library/view/DownloadListRow.h"
#include "library/view/DownloadListFilter.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <utility>

DownloadListView::DownloadListView(DownloadListFilter* filter, Library* library, Actions actions, QWidget* parent)
    : QListView(parent), m_filter(filter), m_library(library), m_actions(std::move(actions)), m_previews(library)
{
    setObjectName(QStringLiteral("rows"));
    // The keyboard's row stays live while the focus is anywhere in the list (also on a
    // button of that row) and no longer once it has gone elsewhere.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* before, QWidget* now) {
        const auto inside = [this](const QWidget* widget) { return widget && (widget == this || isAncestorOf(widget)); };
        if (inside(before) != inside(now))
            syncLive();
    });
    setItemDelegate(new DownloadListDelegate(this));
    setModel(filter);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    // Wrapping is what makes the view measure its rows again when its width changes (a failed
    // row's message may need another line).
    setWordWrap(true);
    setSpacing(listlook::rowGap / 2);
    setViewportMargins(listlook::listPadding - listlook::rowGap / 2, listlook::listPadding - listlook::rowGap / 2,
                       listlook::listPadding - listlook::rowGap / 2, listlook::listPadding - listlook::rowGap / 2);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);

    // An opaque viewport spares repainting the list's panel under every changed row. The
    // viewport sits inside the padding, clear of the panel's rounded corners, so its square
    // corners never show.
    setAutoFillBackground(false);
    QPalette colours = viewport()->palette();
    colours.setColor(QPalette::Base, theme::panel());
    viewport()->setPalette(colours);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setStyleSheet(theme::scrollBarStyle());

    m_visibleCheck.setSingleShot(true);
    m_visibleCheck.setInterval(0);
    connect(&m_visibleCheck, &QTimer::timeout, this, &DownloadListView::checkVisible);
    m_progressTimer.setSingleShot(true);
    m_progressTimer.setInterval(progressFrame);
    connect(&m_progressTimer, &QTimer::timeout, this, &DownloadListView::paintProgress);
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(0);
    connect(&m_settleTimer, &QTimer::timeout, this, &DownloadListView::settleSome);

    connect(filter, &QAbstractItemModel::modelReset, this, [this] {
        m_hovered = QPersistentModelIndex();
        syncLive();
        scheduleVisibleCheck();
    });
    connect(filter, &QAbstractItemModel::rowsMoved, this, [this] {
        placeLive();
        scheduleVisibleCheck();
    });
    connect(filter, &QAbstractItemModel::rowsRemoved, this, [this] {
        syncLive();
        scheduleVisibleCheck();
    });
    connect(library, &Library::previewChanged, this, [this](const QUuid& id) { m_previews.forget(id); });
    connect(library, &Library::previewsPruned, this, [this] { m_previews.clear(); });
    connect(library, &Library::preferencesChanged, this, [this] {
        // `tools` decides whether saved rows carry the Media Tools button.
        for (DownloadListRow* row : std::as_const(m_live))
            row->refresh();
        viewport()->update();
    });
}

DownloadListView::~DownloadListView() = default;

listlook::Content DownloadListView::content(const QModelIndex& index) const
{
    const int source = m_filter->sourceRow(index.row());
    const Item& item = m_filter->items()->item(source);
    // Only a saved row shows its metadata line, and only a row with a preview needs the
    // screen's pixel ratio; progress events repaint rows that have neither.
    const bool saved = item.phase == Phase::saved;
    return listlook::Content::of(item, saved ? m_filter->items()->metadata(source) : QString(),
                                 saved ? QString() : m_filter->items()->format(source), m_library->preferences().tools,
                                 m_library->previews().contains(item.id) ? m_previews.get(item.id, devicePixelRatioF())
                                                                         : QPixmap());
}

bool DownloadListView::covered(const QModelIndex& index) const
{
    if (m_live.isEmpty() || !index.isValid())
        return false;
    return m_live.contains(m_filter->item(index.row()).id);
}

DownloadListRow* DownloadListView::liveRow(const QUuid& id) const
{
    return m_live.value(id, nullptr);
}

void DownloadListView::setHovered(const QModelIndex& index)
{
    if (QPersistentModelIndex(index) == m_hovered)
        return;
    m_hovered = QPersistentModelIndex(index);
    syncLive();
}

void DownloadListView::press(const QUuid& id, listlook::Button button) const
{
    if (m_actions.press)
        m_actions.press(id, button);
}

void DownloadListView::play(const QUuid& id) const
{
    if (m_actions.play)
        m_actions.play(id);
}

void DownloadListView::popupMenu(const QUuid& id, const QPoint& globalPosition)
{
    if (!m_actions.menu)
        return;
    QMenu* menu = m_actions.menu(id);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The row stays live while its menu is open, whatever the pointer does meanwhile.
    m_menuOpen = id;
    QPointer<DownloadListView> self(this);
    connect(menu, &QMenu::aboutToHide, this, [self] {
        if (!self)
            return;
        self->m_menuOpen = QUuid();
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->syncLive();
        });
    });
    menu->popup(globalPosition);
}

bool DownloadListView::focusInside() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void DownloadListView::syncLive()
{
    if (m_syncing)
        return;
    m_syncing = true;
    QHash<QUuid, QPersistentModelIndex> wanted;
    if (m_hovered.isValid())
        wanted.insert(m_filter->item(m_hovered.row()).id, m_hovered);
    const QModelIndex current = currentIndex();
    if (current.isValid() && focusInside())
        wanted.insert(m_filter->item(current.row()).id, QPersistentModelIndex(current));

    for (auto it = m_live.begin(); it != m_live.end();) {
        const bool keep = it.key() == m_menuOpen || (wanted.contains(it.key()) && it.value()->index().isValid());
        if (keep) {
            wanted.remove(it.key());
            ++it;
            continue;
        }
        DownloadListRow* row = it.value();
        // The keyboard stays in the list rather than jumping to the next control of the
        // window (the header's first button).
        if (row->isAncestorOf(QApplication::focusWidget()))
            setFocus(Qt::OtherFocusReason);
        // A button of this row may be in the middle of the click that removed it.
        row->hide();
        row->deleteLater();
        it = m_live.erase(it);
    }
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        auto* row = new DownloadListRow(it.value(), this);
        m_live.insert(it.key(), row);
        row->show();
    }
    placeLive();
    // The current row's outline follows the focus and the current row, and so do the Tab
    // stops of its buttons.
    const bool keyboard = current.isValid() && focusInside();
    for (DownloadListRow* row : std::as_const(m_live)) {
        row->setKeyboard(keyboard && row->index() == current);
        row->update();
    }
    viewport()->update();
    m_syncing = false;
}

void DownloadListView::placeLive()
{
    for (auto it = m_live.begin(); it != m_live.end(); ++it) {
        DownloadListRow* row = it.value();
        const QModelIndex index = row->index();
        if (!index.isValid())
            continue;
        const QRect rect = visualRect(index);
        if (row->geometry() != rect)
            row->setGeometry(rect);
    }
}

bool DownloadListView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_pointer = mouse->position().toPoint();
        setHovered(indexAt(*m_pointer));
        break;
    }
    case QEvent::Leave:
        m_pointer.reset();
        setHovered(QModelIndex());
        break;
    case QEvent::Paint:
        settleVisible();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void DownloadListView::contextMenuEvent(QContextMenuEvent* event)
{
    QModelIndex index = event->reason() == QContextMenuEvent::Keyboard
        ? currentIndex()
        : indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    QPoint where = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard)
        where = viewport()->mapToGlobal(visualRect(index).center());
    popupMenu(m_filter->item(index.row()).id, where);
    event->accept();
}

void DownloadListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // QListView itself would lay every row out again after any change of any row, which for a
    // long list is the whole cost of a progress event. Rows change height only in the cases
    // the delegate notices (remeasure), and it asks for a new layout then.
    auto* delegate = static_cast<DownloadListDelegate*>(itemDelegate());
    bool whole = topLeft != bottomRight || !roles.isEmpty();
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex index = m_filter->index(row, 0);
        const Item& item = m_filter->item(row);
        if (!roles.contains(DownloadListModel::PreviewRole))
            delegate->remeasure(index);
        if (DownloadListRow* live = m_live.value(item.id, nullptr)) {
            live->refresh();
            continue;
        }
        const auto seen = m_onScreen.constFind(item.id);
        if (seen != m_onScreen.cend() && *seen != item.phase) {
            // Another phase brings other buttons: the row is painted whole, now.
            scheduleVisibleCheck();
            whole = true;
        }
        if (!whole) {
            // Progress (or a new title or detail) of one row: painted with the changes of
            // the other running rows that arrive within the same frame.
            m_progress.insert(item.id);
            if (!m_progressTimer.isActive())
                m_progressTimer.start();
        }
    }
    if (whole) {
        // The whole row is painted now, its waiting progress with it.
        if (!m_progress.isEmpty())
            for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                m_progress.remove(m_filter->item(row).id);
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    }
}

void DownloadListView::paintProgress()
{
    auto* delegate = static_cast<DownloadListDelegate*>(itemDelegate());
    const QSet<QUuid> waiting = std::exchange(m_progress, {});
    const QRect area = viewport()->rect();
    for (const QUuid& id : waiting) {
        // The row may have moved, scrolled away or left the list since its event.
        const int row = m_filter->rowOfSource(m_library->indexOf(id));
        if (row < 0)
            continue;
        const QModelIndex index = m_filter->index(row, 0);
        const QRect rect = visualRect(index);
        if (!rect.intersects(area))
            continue;
        // Only the bar and the status line, unless something else of the row changed too.
        const QRect dirty = delegate->changedArea(index, rect);
        viewport()->update(dirty.isNull() ? rect : dirty);
    }
}

void DownloadListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    scheduleVisibleCheck();
}

void DownloadListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void DownloadListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    syncLive();
}

bool DownloadListView::showsCurrent(const QModelIndex& index) const
{
    return index.isValid() && index == currentIndex() && focusInside();
}

void DownloadListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && event->modifiers() == Qt::NoModifier) {
        const QUuid id = m_filter->item(current.row()).id;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (m_actions.activate)
                m_actions.activate(id);
            event->accept();
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            if (m_actions.remove)
                m_actions.remove(id);
            event->accept();
            return;
        case Qt::Key_Menu:
            popupMenu(id, viewport()->mapToGlobal(visualRect(current).center()));
            event->accept();
            return;
        default:
            break;
        }
    }
    if (current.isValid() && event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        popupMenu(m_filter->item(current.row()).id, viewport()->mapToGlobal(visualRect(current).center()));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void DownloadListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    const QModelIndex current = currentIndex();
    if (model()->rowCount() > 0 && (!current.isValid() || !shown(current))) {
        // The keyboard comes in where the user is looking: at the current row while it is
        // in view, else at the first row in view (the last, coming backwards). A click sets
        // its own row.
        const bool keyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        const int row = keyboard ? rowInView(event->reason() == Qt::BacktabFocusReason) : -1;
        if (row >= 0)
            setCurrentIndex(m_filter->index(row, 0));
        else if (!current.isValid())
            setCurrentIndex(model()->index(0, 0));
    }
    syncLive();
}

bool DownloadListView::shown(const QModelIndex& index) const
{
    return viewport()->rect().contains(visualRect(index));
}

int DownloadListView::rowInView(bool last)
{
    const auto [first, end] = visibleRows();
    if (first < 0)
        return -1;
    // A row cut by the edge only when no row is whole.
    const int step = last ? -1 : 1;
    for (int row = last ? end : first; row >= first && row <= end; row += step) {
        if (shown(m_filter->index(row, 0)))
            return row;
    }
    return last ? end : first;
}

void DownloadListView::updateGeometries()
{
    QListView::updateGeometries();
    placeLive();
    scheduleVisibleCheck();
    if (static_cast<DownloadListDelegate*>(itemDelegate())->takeNewEstimates()) {
        m_settleRow = 0;
        m_settleTimer.start();
    }
}

void DownloadListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // The rows above the target decide where it is: guesses there are measured first.
    auto* delegate = static_cast<DownloadListDelegate*>(itemDelegate());
    if (index.isValid() && delegate->hasEstimates()) {
        bool changed = false;
        for (int row = 0; row <= index.row(); ++row)
            changed = delegate->settle(m_filter->index(row, 0)) || changed;
        if (changed)
            doItemsLayout();
    }
    QListView::scrollTo(index, hint);
}

std::pair<int, int> DownloadListView::visibleRows()
{
    const int count = m_filter->rowCount();
    if (count == 0 || !isVisible())
        return {-1, -1};
    const QRect area = viewport()->rect();
    QModelIndex index = indexAt(QPoint(area.width() / 2, listlook::rowGap / 2));
    if (!index.isValid())
        index = indexAt(QPoint(area.width() / 2, listlook::rowGap / 2 + listlook::rowGap));
    int first = -1;
    int last = -1;
    for (int row = index.isValid() ? index.row() : 0; row < count; ++row) {
        const QRect rect = visualRect(m_filter->index(row, 0));
        if (rect.top() > area.bottom())
            break;
        if (rect.bottom() < area.top())
            continue;
        if (first < 0)
            first = row;
        last = row;
    }
    return {first, last};
}

void DownloadListView::settleVisible()
{
    auto* delegate = static_cast<DownloadListDelegate*>(itemDelegate());
    // A corrected row moves the ones below it, which may bring other guessed rows on screen.
    for (int pass = 0; pass < 4 && delegate->hasEstimates(); ++pass) {
        const auto [first, last] = visibleRows();
        bool changed = false;
        for (int row = first; row >= 0 && row <= last; ++row)
            changed = delegate->settle(m_filter->index(row, 0)) || changed;
        if (!changed)
            return;
        doItemsLayout();
    }
}

void DownloadListView::settleSome()
{
    auto* delegate = static_cast<DownloadListDelegate*>(itemDelegate());
    const int count = m_filter->rowCount();
    QElapsedTimer budget;
    budget.start();
    bool changed = false;
    while (m_settleRow < count && delegate->hasEstimates() && budget.elapsed() < 4)
        changed = delegate->settle(m_filter->index(m_settleRow++, 0)) || changed;
    if (changed)
        scheduleDelayedItemsLayout();
    if (m_settleRow < count && delegate->hasEstimates())
        m_settleTimer.start();
}

void DownloadListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // The rows move under a pointer that stays: the row under it is another one now.
    if (m_pointer)
        setHovered(indexAt(*m_pointer));
    placeLive();
    scheduleVisibleCheck();
}

void DownloadListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    placeLive();
    scheduleVisibleCheck();
}

void DownloadListView::scheduleVisibleCheck()
{
    if (!m_visibleCheck.isActive())
        m_visibleCheck.start();
}

void DownloadListView::checkVisible()
{
    QHash<QUuid, Phase> now;
    const auto [first, last] = visibleRows();
    for (int row = first; row >= 0 && row <= last; ++row) {
        const Item& item = m_filter->item(row);
        now.insert(item.id, item.phase);
    }
    QList<Item> toInspect;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto before = m_onScreen.constFind(it.key());
        if (before == m_onScreen.cend() || *before != it.value())
            if (const Item* item = m_library->find(it.key()))
                toInspect.append(*item);
    }
    m_onScreen = now;
    for (const Item& item : toInspect)
        m_library->inspect(item);
}

DownloadListDelegate::DownloadListDelegate(DownloadListView* view) : QAbstractItemDelegate(view), m_view(view) {}

int DownloadListDelegate::rowWidth() const
{
    return std::max(320, m_view->viewport()->width() - listlook::rowGap);
}

int DownloadListDelegate::measure(const QModelIndex& index, bool exact) const
{
    // A failed row's message line is its detail and its format; the two decide its height
    // at a width, so they are the key, and no row content is built unless it is measured.
    const int source = m_view->filter()->sourceRow(index.row());
    const Item& item = m_view->filter()->items()->item(source);
    const QString& format = m_view->filter()->items()->format(source);
    const int width = rowWidth();
    const auto known = m_failed.constFind(item.id);
    if (known != m_failed.cend() && known->width == width && known->detail == item.detail
        && known->format == format && (known->exact || !exact))
        return known->height;
    // Rows failing with the same message (a batch the site refused) share one measurement.
    if (m_sharedWidth != width) {
        m_shared.clear();
        m_sharedWidth = width;
    }
    const QString key = item.detail + QChar(u'\n') + format;
    const auto shared = m_shared.constFind(key);
    if (shared != m_shared.cend()) {
        m_failed.insert(item.id, {width, item.detail, format, *shared, true});
        m_estimated.remove(item.id);
        return *shared;
    }
    if (!exact) {
        listlook::Content rough;
        rough.failed = true;
        rough.status = key;
        rough.buttons = {listlook::Button::retry, listlook::Button::more};
        const int guess = listlook::estimatedHeight(rough, width);
        m_failed.insert(item.id, {width, item.detail, format, guess, false});
        m_estimated.insert(item.id);
        m_newEstimates = true;
        return guess;
    }
    const int height = listlook::height(m_view->content(index), width);
    m_failed.insert(item.id, {width, item.detail, format, height, true});
    m_shared.insert(key, height);
    m_estimated.remove(item.id);
    return height;
}

int DownloadListDelegate::heightOf(const QModelIndex& index, const Item& item) const
{
    if (item.phase == Phase::failed)
        return measure(index, false);
    // Every other row has the same height, which keeps laying out a long list cheap.
    static const int plain = [] {
        listlook::Content content;
        content.buttons = {listlook::Button::cancel, listlook::Button::more};
        return listlook::height(content, 1000);
    }();
    return plain;
}

bool DownloadListDelegate::settle(const QModelIndex& index)
{
    if (m_estimated.isEmpty() || !index.isValid())
        return false;
    const Item& item = m_view->filter()->item(index.row());
    if (item.phase != Phase::failed || !m_estimated.contains(item.id))
        return false;
    const int height = measure(index, true);
    const auto known = m_heights.find(item.id);
    if (known == m_heights.end() || *known == height)
        return false;
    *known = height;
    return true;
}

bool DownloadListDelegate::takeNewEstimates()
{
    return std::exchange(m_newEstimates, false);
}

QSize DownloadListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    const Item& item = m_view->filter()->item(index.row());
    const int height = heightOf(index, item);
    m_heights.insert(item.id, height);
    // A small width: the view stretches every row to its own width.
    return {320, height};
}

void DownloadListDelegate::remeasure(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const Item& item = m_view->filter()->item(index.row());
    const auto known = m_heights.find(item.id);
    if (known == m_heights.end())
        return;
    // Runs for every progress event: no style option, no second lookup.
    const int height = heightOf(index, item);
    if (height == *known)
        return;
    *known = height;
    emit sizeHintChanged(index);
}

QRect DownloadListDelegate::changedArea(const QModelIndex& index, const QRect& rect) const
{
    const listlook::Content content = m_view->content(index);
    const listlook::Geometry geometry = listlook::layout(content, QRect(QPoint(0, 0), rect.size()));
    const Base* base = m_bases.object(content.id);
    if (!base || base->signature != listlook::baseSignature(content, geometry))
        return {};
    QRect area = geometry.status;
    if (content.bar)
        area = area.united(geometry.bar);
    // Room for antialiasing and for a longer status text than before.
    area.setRight(geometry.status.right());
    return area.adjusted(-2, -2, 2, 2).translated(rect.topLeft());
}

void DownloadListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (m_view->covered(index))
        return;
    const listlook::Content content = m_view->content(index);
    const QRect frame(QPoint(0, 0), option.rect.size());
    const listlook::Geometry geometry = listlook::layout(content, frame);
    const QString signature = listlook::baseSignature(content, geometry);
    const qreal ratio = painter->device()->devicePixelRatioF();
    Base* base = m_bases.object(content.id);
    if (!base || base->signature != signature || base->picture.devicePixelRatioF() != ratio) {
        base = new Base{signature, QPixmap(frame.size() * ratio)};
        base->picture.setDevicePixelRatio(ratio);
        base->picture.fill(Qt::transparent);
        QPainter picture(&base->picture);
        listlook::paintBase(picture, content, geometry);
        picture.end();
        m_bases.insert(content.id, base);
    }
    painter->drawPixmap(option.rect.topLeft(), base->picture);
    painter->save();
    painter->translate(option.rect.topLeft());
    listlook::paintProgress(*painter, geometry, content);
    painter->restore();
    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor ring = theme::lime();
        ring.setAlphaF(0.5f);
        painter->setPen(QPen(ring, 1.5));
        painter->drawRoundedRect(QRectF(option.rect).adjusted(0.75, 0.75, -0.75, -0.75), 9, 9);
        painter->restore();
    }
}
