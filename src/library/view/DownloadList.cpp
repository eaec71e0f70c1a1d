/*
 * Builds the download list widget and keeps its parts in step with the Library. The Library's
 * items pass through a list model and a filter into the row view, while an empty page takes the
 * view's place when no row is left. User actions change the filter or the Library, and refresh()
 * then pushes the resulting state into the toolbar and filter row. A notice card floats over the
 * content until it is closed, expires or the Library drops the notice. The public methods forward
 * to Private, which build() must have filled first.
 */
#include "library/view/DownloadList.h"

#include "library/Library.h"
#include "ui/ActionStyle.h"
#include "ui/DesktopService.h"
#include "ui/Dialogs.h"
#include "library/view/DownloadListCard.h"
#include "library/view/DownloadListLook.h"
#include "library/view/DownloadListModel.h"
#include "library/view/DownloadListPrivate.h"
#include "library/view/DownloadListFilter.h"
#include "library/view/DownloadListToolbar.h"
#include "library/view/DownloadListView.h"
#include "settings/SettingsPage.h"
#include "ui/PickerRows.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// refresh() compares the filter's strings with these two, and anyStatus is also passed back to
// reset the filter, so both must match the spelling DownloadListFilter uses.
const QString anyStatus = QStringLiteral("Any status");
const QString queueOrder = QStringLiteral("Queue order");

// Shown for the removal of one entry as well as for clearing the whole history.
const QString deleteMessage = QStringLiteral("Your files stay on this Mac. Running and queued downloads are kept.");

// Separates the filter row from the content. The fixed height keeps the layout from stretching it,
// and the colour is fetched anew at each paint.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), theme::line()); }
};

} // namespace

const QStringList& DownloadList::orderNames()
{
    return DownloadListFilter::orderNames();
}

const QStringList& DownloadList::statusNames()
{
    return DownloadListFilter::statusNames();
}

DownloadList::DownloadList(const ViewContext& context, ListHooks hooks, QWidget* parent)
    : QWidget(parent), d(std::make_unique<Private>())
{
    // Must be set before build(), which uses q as the parent of what it creates. The dialogs,
    // desktop and clock get a default when the context has none; the library has no such fallback,
    // and build() connects to its signals, so it must not be null.
    d->q = this;
    d->model = context.library;
    d->callbacks = std::move(hooks);
    d->dialogs = context.dialogs ? context.dialogs : std::make_shared<QtDialogs>();
    d->desktop = context.desktop ? context.desktop : std::make_shared<DesktopService>();
    d->clock = context.clock ? context.clock : std::make_shared<Clock>();
    d->build();
}

// Defined here, where Private is a complete type, because the unique_ptr needs that to delete it.
DownloadList::~DownloadList() = default;

// Runs once, from the constructor. Widgets and models come first, then the connections, and the
// first refresh() and noticeChanged() last, since these two use nearly everything created before
// them.
void DownloadList::Private::build()
{
    q->setObjectName(QStringLiteral("downloadList"));
    q->setAttribute(Qt::WA_StyledBackground, false);

    // `items` stands for the whole Library and `filter` for the rows that pass the tab, search and
    // status; the view reads the filter.
    items = new DownloadListModel(model, q);
    filter = new DownloadListFilter(items, q);

    auto* column = new QVBoxLayout(q);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    toolbar = new DownloadListToolbar(q);
    column->addWidget(toolbar);
    filterRow = new DownloadListFilterRow(q);
    column->addWidget(filterRow);
    column->addWidget(new Hairline(q));

    content = new QWidget(q);
    content->setObjectName(QStringLiteral("listContent"));
    stack = new QStackedLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content, 1);

    DownloadListView::Actions actions;
    actions.press = [this](const QUuid& id, listlook::Button button) { press(id, int(button)); };
    actions.play = [this](const QUuid& id) { play(id); };
    // The local variable `actions` hides the method of the same name, so the call needs `this->`.
    actions.menu = [this](const QUuid& id) { return this->actions(id, q); };
    actions.activate = [this](const QUuid& id) { activate(id); };
    // The item is looked up again at the moment of the request: one that is gone or has become
    // busy meanwhile brings up no question.
    actions.remove = [this](const QUuid& id) {
        if (const Item* found = model->find(id); found && !isBusy(found->phase))
            confirmDelete(*found);
    };
    view = new DownloadListView(filter, model, std::move(actions), content);
    stack->addWidget(view);

    empty = new QWidget(content);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(11);
    emptyColumn->addStretch(1);
    auto* mark = new SymbolView(QStringLiteral("arrow.down.to.line"), 24, theme::lime(), empty);
    emptyColumn->addWidget(mark, 0, Qt::AlignHCenter);
    emptyHeadline = new QLabel(empty);
    emptyHeadline->setObjectName(QStringLiteral("emptyHeadline"));
    emptyHeadline->setTextFormat(Qt::PlainText);
    emptyHeadline->setFont(theme::font(15, QFont::DemiBold));
    QPalette white = emptyHeadline->palette();
    white.setColor(QPalette::WindowText, theme::white());
    emptyHeadline->setPalette(white);
    emptyColumn->addWidget(emptyHeadline, 0, Qt::AlignHCenter);
    emptyButton = new ActionButton(QString(), QString(), false, empty);
    emptyButton->setObjectName(QStringLiteral("emptyButton"));
    QObject::connect(emptyButton, &QPushButton::clicked, q, [this] { emptyAction(); });
    emptyColumn->addWidget(emptyButton, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    stack->addWidget(empty);

    // A child of `content` but in no layout, so it can lie over both pages of the stack;
    // placeCard() has to position it by hand.
    card = new DownloadListCard(content);
    card->hide();
    // Closing only clears the notice in the Library; the card itself is hidden in noticeChanged(),
    // the same path an expired notice takes.
    QObject::connect(card, &DownloadListCard::closed, q, [this] { model->setNotice(std::nullopt); });
    // Lets eventFilter() see the resizes of `content`, which move the corner the card sits in.
    content->installEventFilter(q);

    noticeTimer = clock->timer([this] { noticeExpired(); });

    // Toolbar and filter row.
    QObject::connect(toolbar, &DownloadListToolbar::tabClicked, q, [this](LibraryTab tab) { clickTab(tab); });
    QObject::connect(toolbar, &DownloadListToolbar::searchToggled, q, [this] { toggleSearch(); });
    // Both menus are filled just before they open, so the ticked rows and the "Pause queue" or
    // "Resume queue" text match the state at that moment.
    QObject::connect(toolbar->sortMenu(), &QMenu::aboutToShow, q, [this] { fillSortMenu(); });
    QObject::connect(toolbar->queueMenu(), &QMenu::aboutToShow, q, [this] { fillQueueMenu(); });
    QObject::connect(filterRow, &DownloadListFilterRow::searchEdited, q,
                     [this](const QString& text) { q->setSearch(text); });
    QObject::connect(filterRow, &DownloadListFilterRow::done, q, [this] { q->setSearching(false); });
    QObject::connect(filterRow, &DownloadListFilterRow::statusCleared, q, [this] { q->setStatus(anyStatus); });
    QObject::connect(filterRow, &DownloadListFilterRow::resume, q, [this] { togglePause(); });

    // Everything that changes what the list shows outside the rows themselves.
    QObject::connect(filter, &QAbstractItemModel::modelReset, q, [this] { refresh(); });
    QObject::connect(filter, &QAbstractItemModel::rowsInserted, q, [this] { refresh(); });
    QObject::connect(filter, &QAbstractItemModel::rowsRemoved, q, [this] { refresh(); });
    // The headline of the empty state depends on whether the Library holds any item at all.
    QObject::connect(items, &QAbstractItemModel::rowsInserted, q, [this] { refreshEmpty(); });
    QObject::connect(items, &QAbstractItemModel::rowsRemoved, q, [this] { refreshEmpty(); });
    QObject::connect(model, &Library::pausedChanged, q, [this] { refresh(); });
    QObject::connect(model, &Library::preferencesChanged, q, [this] { refreshEmpty(); });
    QObject::connect(model, &Library::noticeChanged, q, [this] { noticeChanged(); });

    refresh();
    noticeChanged();
}

// Copies the complete state from the filter, the Library and `searching` into the toolbar and
// filter row. It works out no differences, so it may be called at any time and repeatedly.
void DownloadList::Private::refresh()
{
    toolbar->setTab(filter->tab());
    toolbar->setCount(filter->rowCount());
    toolbar->setSearching(searching);
    // Only order and status count here: a search text or another tab does not mark the toolbar as
    // filtered, while "Queue order" with any status but "Any status" does.
    toolbar->setFiltered(filter->order() != queueOrder || filter->status() != anyStatus);
    filterRow->setSearching(searching);
    filterRow->setSearch(filter->search());
    filterRow->setStatus(filter->status(), filter->status() != anyStatus);
    filterRow->setPaused(model->paused());
    // Asked after the setters above, so that wanted() answers for the new state.
    filterRow->setVisible(filterRow->wanted());
    refreshEmpty();
}

// Chooses between the rows and the empty page. With three items in the Library and none passing
// the filter, the headline is "No matching downloads" and the button "Show all downloads"; on the
// subscriptions tab the button leads to the subscriptions instead, whether or not the Library
// holds items.
void DownloadList::Private::refreshEmpty()
{
    const bool none = filter->rowCount() == 0;
    if (none) {
        emptyHeadline->setText(model->items().isEmpty() ? QStringLiteral("Your download queue is empty")
                                                        : QStringLiteral("No matching downloads"));
        if (filter->tab() == LibraryTab::subscriptions)
            emptyButton->setText(QStringLiteral("Manage subscriptions…"));
        else if (!model->items().isEmpty())
            emptyButton->setText(QStringLiteral("Show all downloads"));
        else
            emptyButton->setText(QStringLiteral("Find a video"));
        emptyButton->setAccessibleName(emptyButton->text());
        emptyButton->updateGeometry();
    }
    QWidget* wanted = none ? empty : static_cast<QWidget*>(view);
    if (stack->currentWidget() != wanted)
        stack->setCurrentWidget(wanted);
    // The card overlaps both pages, so it goes back on top after a possible switch.
    card->raise();
}

// Tests the same conditions in the same order as refreshEmpty(), so the button does what its label
// says; change the two together.
void DownloadList::Private::emptyAction()
{
    if (filter->tab() == LibraryTab::subscriptions) {
        if (callbacks.show)
            callbacks.show(toString(SettingsPage::subscriptions));
    } else if (!model->items().isEmpty()) {
        // The sort order and the search field stay as they are.
        filter->setTab(LibraryTab::all);
        filter->setSearch(QString());
        filter->setStatus(anyStatus);
        refresh();
    } else if (callbacks.browser) {
        callbacks.browser();
    }
}

void DownloadList::Private::noticeChanged()
{
    const std::optional<Item>& notice = model->notice();
    if (!notice) {
        noticeTimer->stop();
        // Forgetting the id gives the same item a full delay if it is announced again later.
        noticeId = QUuid();
        card->hide();
        return;
    }
    // Each new item gets its own full delay; the same item shown again keeps its timer.
    if (notice->id != noticeId) {
        noticeId = notice->id;
        noticeTimer->start(noticeDelay);
    }
    card->setText(notice->tool ? QStringLiteral("Processing Complete") : QStringLiteral("Download Complete"),
                  notice->title);
    placeCard();
    card->show();
    card->raise();
}

void DownloadList::Private::noticeExpired()
{
    const std::optional<Item>& notice = model->notice();
    // The id check keeps the timer of one item from clearing the notice of another.
    if (notice && notice->id == noticeId)
        model->setNotice(std::nullopt);
}

// Puts the card at its preferred size in the bottom right corner: content of 600 by 400 and a card
// of 280 by 80 give the position (320, 320).
void DownloadList::Private::placeCard()
{
    const QSize size = card->sizeHint();
    card->setGeometry(QRect(QPoint(content->width() - size.width(), content->height() - size.height()), size));
}

// Handles clicks on a tab; setTab() switches without this check. The subscriptions tab opens when
// the preferences list a subscription or at least one item is marked as subscribed, so such items
// stay reachable after the last subscription is gone.
void DownloadList::Private::clickTab(LibraryTab tab)
{
    if (tab == LibraryTab::subscriptions && model->preferences().subscriptions.isEmpty()) {
        bool subscribed = false;
        for (const Item& item : model->items())
            if (item.subscribed == true) {
                subscribed = true;
                break;
            }
        if (!subscribed) {
            // Nothing is followed yet: the settings page explains how; the tab stays.
            if (callbacks.show)
                callbacks.show(toString(SettingsPage::subscriptions));
            return;
        }
    }
    q->setTab(tab);
}

void DownloadList::Private::toggleSearch()
{
    q->setSearching(!searching);
}

void DownloadList::Private::togglePause()
{
    // Switched before startNext(), so that call already sees the new paused state and waiting jobs
    // need no other trigger after a resume.
    model->setPaused(!model->paused());
    model->startNext();
}

// Decides whether "Clear history…" is enabled: with nothing but waiting, running or stopping jobs
// there is nothing to clear.
bool DownloadList::Private::anyFinished() const
{
    for (const Item& item : model->items())
        if (!isBusy(item.phase))
            return true;
    return false;
}

void DownloadList::Private::fillSortMenu()
{
    QMenu* menu = toolbar->sortMenu();
    // The menu object is reused, so without this the rows would pile up each time it opens.
    menu->clear();
    menu->addSection(QStringLiteral("Sort"));
    addPickerRows(menu, pickerTitleRows(orderNames()), filter->order(),
                  [this](const QVariant& value) { q->setOrder(value.toString()); });
    menu->addSeparator();
    menu->addSection(QStringLiteral("Show"));
    addPickerRows(menu, pickerTitleRows(statusNames()), filter->status(),
                  [this](const QVariant& value) { q->setStatus(value.toString()); });
}

void DownloadList::Private::fillQueueMenu()
{
    QMenu* menu = toolbar->queueMenu();
    menu->clear();
    menu->addAction(model->paused() ? QStringLiteral("Resume queue") : QStringLiteral("Pause queue"), q,
                    [this] { togglePause(); });
    menu->addAction(QStringLiteral("Manage subscriptions…"), q, [this] {
        if (callbacks.show)
            callbacks.show(toString(SettingsPage::subscriptions));
    });
    QAction* clear = menu->addAction(QStringLiteral("Clear history…"), q, [this] { confirmDelete(std::nullopt); });
    clear->setEnabled(anyFinished());
}

// Asks before removing one entry, or the whole history when `entry` is empty, and then tells the
// Library to do it. ask() returns only with the answer, and the list may be destroyed in the
// meantime.
void DownloadList::Private::confirmDelete(const std::optional<Item>& entry)
{
    // One question at a time: a request made while another is open is dropped, not queued.
    if (prompt)
        return;
    removal = entry;
    prompt = true;
    Dialogs::Question question;
    question.title = removal ? QStringLiteral("Remove this entry?") : QStringLiteral("Clear all download history?");
    question.text = question.title;
    question.informative = deleteMessage;
    // The positions matter: `cancel`, `defaultButton`, `destructive` and the answer tested below
    // are all indexes into this list.
    question.buttons = {removal ? QStringLiteral("Delete from History") : QStringLiteral("Delete All from History"),
                        QStringLiteral("Cancel")};
    question.cancel = 1;
    // Return must not delete history: Cancel is the default.
    question.defaultButton = 1;
    question.destructive = 0;
    // What is needed after the question is copied into locals, because Private may be gone by
    // then. The shared pointer also keeps the dialogs object alive during its own call.
    const std::shared_ptr<Dialogs> keep = dialogs;
    QPointer<DownloadList> alive(q);
    Library* library = model;
    const std::optional<QUuid> id = removal ? std::optional<QUuid>(removal->id) : std::nullopt;
    const int answer = keep->ask(q->window(), question);
    // The window may have replaced the list while the question was open; the Library
    // outlives every list.
    if (alive)
        alive->d->prompt = false;
    // Uses locals only, so a confirmed removal goes through even when the list no longer exists.
    // An empty id clears the history as a whole.
    if (answer == 0)
        library->clear(id);
}

// Public view state.

LibraryTab DownloadList::tab() const
{
    return d->filter->tab();
}

QString DownloadList::search() const
{
    return d->filter->search();
}

bool DownloadList::searching() const
{
    return d->searching;
}

QString DownloadList::order() const
{
    return d->filter->order();
}

QString DownloadList::status() const
{
    return d->filter->status();
}

// Switches directly, without the detour to the settings that clickTab() may take.
void DownloadList::setTab(LibraryTab tab)
{
    d->filter->setTab(tab);
    d->refresh();
}

void DownloadList::setSearch(const QString& search)
{
    d->filter->setSearch(search);
    d->refresh();
}

void DownloadList::setSearching(bool searching)
{
    // An unchanged state ends here, so repeated calls neither refresh nor take the focus again.
    if (d->searching == searching)
        return;
    d->searching = searching;
    // Both ways of closing the field empty it, so a closed search never filters.
    if (!searching)
        d->filter->setSearch(QString());
    d->refresh();
    // Comes after refresh(), which updates the visibility of the filter row, so the field is on
    // screen when it gets the focus.
    if (searching)
        d->filterRow->field()->setFocus(Qt::ShortcutFocusReason);
}

void DownloadList::setOrder(const QString& order)
{
    d->filter->setOrder(order);
    // The connected filter signals cover resets, inserts and removals; calling this directly
    // updates the toolbar mark even if a new order leaves the same rows.
    d->refresh();
}

void DownloadList::setStatus(const QString& status)
{
    d->filter->setStatus(status);
    d->refresh();
}

QList<QUuid> DownloadList::rows() const
{
    return d->filter->ids();
}

QMenu* DownloadList::actions(const QUuid& id, QWidget* parent)
{
    return d->actions(id, parent);
}

void DownloadList::play(const QUuid& id)
{
    d->play(id);
}

void DownloadList::showInFinder(const QUuid& id)
{
    d->showInFinder(id);
}

// A card already on screen starts over with the new delay: with 2000 ms it closes two seconds
// after this call, however long it has been showing.
void DownloadList::setNoticeDelay(std::chrono::milliseconds delay)
{
    d->noticeDelay = delay;
    if (d->noticeTimer->isActive())
        d->noticeTimer->start(delay);
}

DownloadListToolbar* DownloadList::toolbar() const
{
    return d->toolbar;
}

DownloadListFilterRow* DownloadList::filterRow() const
{
    return d->filterRow;
}

DownloadListView* DownloadList::view() const
{
    return d->view;
}

DownloadListCard* DownloadList::card() const
{
    return d->card;
}

QWidget* DownloadList::emptyState() const
{
    return d->empty;
}

void DownloadList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side, so the one-pixel pen covers whole pixels: at a width of
    // 400 the frame runs from 0.5 to 399.5 and the line fills 0 to 1 and 399 to 400.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme::line(), 1));
    painter.setBrush(theme::panel());
    painter.drawRoundedRect(frame, 16, 16);
}

bool DownloadList::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends the resize event after the new size is set, so placeCard() already reads it. The
    // event is not consumed, and `content` still handles it.
    if (watched == d->content && event->type() == QEvent::Resize)
        d->placeCard();
    return QWidget::eventFilter(watched, event);
}
