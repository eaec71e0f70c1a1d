/*
 * Builds the browser pane and keeps its widgets in step with one BrowserSession. User actions go
 * one way: clicks, Return and typing call the session, or hand a page link to the hooks. State
 * comes back the other way: the session's change signals land in refresh(), which rereads the
 * session and rewrites the widgets. Whether the session has a page decides between the service
 * grid and the page area. refresh() uses widgets from every part of the pane, so the constructor
 * builds them all before it connects the session and calls refresh() once.
 */
#include "ServiceBrowser.h"
#include "EngineLoader.h"
#include "ServiceBrowserParts.h"
#include "ServicePage.h"
#include "ServiceTile.h"

#include "platform/TextRules.h"
#include "ui/Controls.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QActionGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using namespace browserview;

namespace {

QColor withAlpha(QColor colour, float alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// Pages of the web engine module; none when the module cannot be loaded.
BrowserSession::PageFactory enginePages()
{
    // The engine is asked for when a page is wanted, not when the factory is made, so building the
    // pane loads no module. A failed load gives a null page to whoever called the factory.
    return [](BrowserPage::Delegate& delegate) -> std::unique_ptr<BrowserPage> {
        BrowserEngine* engine = engineloader::engine();
        if (!engine)
            return nullptr;
        return engine->makePage(delegate);
    };
}

QLabel* label(const QString& text, int size, int weight, const QColor& colour, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    made->setFont(theme::font(size, weight));
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, colour);
    made->setPalette(palette);
    return made;
}

// The services menu's face: the service's symbol in its colour and its name. A stop for Tab;
// Space or Return opens the menu, whose entries the arrows and Return choose.
class ServicesFace : public QToolButton {
public:
    // InstantPopup opens the menu on the press itself, so nothing needs to connect to clicked.
    // TabFocus keeps a mouse click from taking the focus away from the address field.
    explicit ServicesFace(QWidget* parent) : QToolButton(parent)
    {
        setFixedSize(130, 30);
        setPopupMode(QToolButton::InstantPopup);
        setToolTip(u"Search this service"_s);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    // Runs on every refresh. The name is painted, not set as button text, so the accessible name
    // has to carry the service separately.
    void setService(MediaService service)
    {
        m_service = service;
        setAccessibleName(u"Search this service "_s + toString(service));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const MediaService::Artwork artwork = m_service.artwork();
        const QFont name = theme::font(13, QFont::Medium);
        const int glyph = 16;
        const int total = glyph + 6 + QFontMetrics(name).horizontalAdvance(toString(m_service));
        // Symbol, 6 pixels of gap and name are centred as one group. With a name 60 wide the group
        // is 82 and starts at 24 of 130. A name much over 108 wide would give a negative start; it
        // is held at 0, so the symbol stays whole.
        const int x = std::max(0, (width() - total) / 2);
        painter.setPen(browsercolours::of(artwork.color));
        symbol::draw(painter, QRect(x, 0, glyph, height()), artwork.symbol, glyph);
        painter.setFont(name);
        painter.setPen(Qt::white);
        painter.drawText(QRect(x + glyph + 6, 0, width() - x - glyph - 6, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         toString(m_service));
        drawFocusRing(painter, this, 9);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // showMenu() returns only after the menu has closed, so code placed after it would run
        // late. Space and other keys go on to the base class.
        if (pressesButton(event))
            showMenu();
        else
            QToolButton::keyPressEvent(event);
    }

private:
    MediaService m_service = MediaService::youtube;
};

} // namespace

// An empty makePage is replaced by the engine's factory; the conditional tests makePage before
// moving from it.
ServiceBrowser::ServiceBrowser(BrowserHooks hooks, BrowserSession::PageFactory makePage, QWidget* parent)
    : QWidget(parent),
      m_hooks(std::move(hooks)),
      m_session(std::make_unique<BrowserSession>(makePage ? std::move(makePage) : enginePages()))
{
    setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    m_progress = new ProgressStrip(this);
    column->addWidget(m_progress);

    m_banner = new QWidget(this);
    m_banner->setAutoFillBackground(true);
    QPalette bannerPalette = m_banner->palette();
    bannerPalette.setColor(QPalette::Window, withAlpha(theme::orange(), 0.07f));
    m_banner->setPalette(bannerPalette);
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(16, 3, 16, 3);
    bannerRow->setSpacing(8);
    bannerRow->addWidget(new SymbolView(u"exclamationmark.circle"_s, 14, theme::orange(), m_banner), 0, Qt::AlignVCenter);
    m_bannerText = label(QString(), 12, QFont::Normal, Qt::white, m_banner);
    m_bannerText->setWordWrap(true);
    // Holds the message to two lines, so a long failure text cannot keep pushing the page down:
    // with a line spacing of 15 the limit is 32 pixels.
    m_bannerText->setMaximumHeight(QFontMetrics(m_bannerText->font()).lineSpacing() * 2 + 2);
    bannerRow->addWidget(m_bannerText, 1);
    m_dismiss = new ToolIcon(u"xmark"_s, u"Dismiss"_s, m_banner);
    // Only the session's failure is cleared; refresh() hides the banner when it finds none.
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] { m_session->setFailure(std::nullopt); });
    bannerRow->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    column->addWidget(m_banner);

    auto* body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    m_grid = makeGrid();
    m_pageArea = makePageArea();
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_pageArea);
    column->addWidget(body, 1);

    // refresh() rereads everything, so it does not matter which signal fired or how many come in a
    // row. The braced list needs all these signals to have one type; a signal with other arguments
    // needs its own connect. A new session property shown in the pane must be added here, or its
    // changes stay unseen until another signal comes.
    for (auto signal : {&BrowserSession::serviceChanged, &BrowserSession::inputChanged, &BrowserSession::webChanged,
                        &BrowserSession::currentChanged, &BrowserSession::failureChanged, &BrowserSession::busyChanged,
                        &BrowserSession::progressChanged, &BrowserSession::backChanged, &BrowserSession::forwardChanged,
                        &BrowserSession::editingChanged, &BrowserSession::selectionChanged})
        connect(m_session.get(), signal, this, &ServiceBrowser::refresh);
    // Gives the widgets their first state without waiting for a signal: while the session has no
    // page, the page-only buttons are hidden and the grid is in front.
    refresh();
}

// Members are destroyed before the QWidget base deletes the child widgets, so m_page is still
// there to let go of the view.
ServiceBrowser::~ServiceBrowser()
{
    // The page's web view, page and profile go before the widgets that hold the view.
    m_page->setView(nullptr);
    m_session.reset();
}

QWidget* ServiceBrowser::makeToolbar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(6);

    m_home = new ToolIcon(u"house"_s, u"Home and clear this browsing session"_s, bar);
    connect(m_home, &QAbstractButton::clicked, this, [this] { m_session->home(); });
    m_back = new ToolIcon(u"chevron.left"_s, u"Back"_s, bar);
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_session->goBack(); });
    m_forward = new ToolIcon(u"chevron.right"_s, u"Forward"_s, bar);
    connect(m_forward, &QAbstractButton::clicked, this, [this] { m_session->goForward(); });
    m_reload = new ToolIcon(u"arrow.clockwise"_s, u"Reload"_s, bar);
    // The same handler serves both faces refresh() gives this button, Reload and Stop; navigate()
    // is called in either state.
    connect(m_reload, &QAbstractButton::clicked, this, [this] { m_session->navigate(); });

    auto* face = new ServicesFace(bar);
    m_services = face;
    auto* menu = new QMenu(face);
    // The entries follow allCases() one for one, and the aboutToShow handler pairs action i with
    // case i. A separator or extra entry in this menu would shift the icons or run past the end of
    // the cases.
    for (const MediaService service : MediaService::allCases()) {
        QAction* action = menu->addAction(toString(service));
        connect(action, &QAction::triggered, this, [this, service] { chooseService(service); });
    }
    // Icons are made at each opening, so the check mark follows the session's service even when
    // something other than this menu has changed it.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        const QList<QAction*> actions = menu->actions();
        for (qsizetype i = 0; i < actions.size(); ++i) {
            const MediaService service = MediaService::allCases().at(i);
            const bool chosen = service == m_session->service();
            const QString name = chosen ? u"checkmark"_s : service.artwork().symbol;
            const QColor colour = chosen ? QColor(Qt::white) : browsercolours::of(service.artwork().color);
            actions[i]->setIcon(symbol::icon(name, colour, 16));
        }
    });
    face->setMenu(menu);

    m_address = new AddressField(bar);
    QLineEdit* edit = m_address->edit();
    // Only what the user types reaches the session; the session's own updates of the text
    // come back through `show`, which is no edit.
    connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_session->setInput(text);
        m_session->setEditing(true);
    });
    connect(edit, &QLineEdit::returnPressed, this, [this] {
        // Giving up the focus first makes editingLocation() false and drops the field's green edge
        // before the session acts.
        m_address->edit()->clearFocus();
        m_session->submit();
    });
    connect(m_address->clearButton(), &QAbstractButton::clicked, this, [this] {
        // The line edit is not emptied directly: refresh() copies the session's input into it.
        m_session->setEditing(true);
        m_session->setInput(QString());
        m_address->edit()->setFocus();
    });
    // textChanged also fires when refresh() itself sets the text, so refresh() can run inside
    // itself. It ends there, since show() leaves equal text alone. This connection is live before
    // the banner and the stack exist, so no text may be put in the field while the pane is still
    // being built.
    connect(edit, &QLineEdit::textChanged, this, &ServiceBrowser::refresh);

    m_go = new ActionButton(u"Go"_s, QString(), QSize(67, 36), bar);
    connect(m_go, &QAbstractButton::clicked, this, [this] {
        m_address->edit()->clearFocus();
        m_session->submit();
    });
    m_useLink = new ActionButton(u"Use link"_s, u"link"_s, QSize(104, 36), bar);
    connect(m_useLink, &QAbstractButton::clicked, this, [this] {
        // The selection is read at the moment of the click and may be a collection as well as a
        // video. Without a selection or a hook the click does nothing.
        if (const auto selection = m_session->selection(); selection && m_hooks.choose)
            m_hooks.choose(selection->link);
    });

    // The element type is spelled out because these pointers have different classes, and a plain
    // braced list could not deduce a common one.
    for (QWidget* item : std::initializer_list<QWidget*>{m_home, m_back, m_forward, m_reload, m_services})
        row->addWidget(item, 0, Qt::AlignVCenter);
    row->addWidget(m_address, 1, Qt::AlignVCenter);
    row->addWidget(m_go, 0, Qt::AlignVCenter);
    row->addWidget(m_useLink, 0, Qt::AlignVCenter);
    return bar;
}

QWidget* ServiceBrowser::makeGrid()
{
    auto* outer = new QWidget(this);
    auto* centre = new QVBoxLayout(outer);
    centre->setContentsMargins(22, 12, 22, 12);
    centre->addStretch(1);

    auto* block = new QWidget(outer);
    block->setMaximumWidth(850);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    QLabel* title = label(u"Find a video"_s, 22, QFont::DemiBold, Qt::white, block);
    title->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title);

    auto* gridHolder = new QWidget(block);
    auto* grid = new QGridLayout(gridHolder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    int index = 0;
    for (const MediaService service : MediaService::allCases()) {
        auto* tile = new ServiceTile(service, [this, service] {
            m_address->edit()->clearFocus();
            m_session->open(QUrl(u"https://"_s + service.host() + u"/"_s));
        }, gridHolder);
        // An explicit minimum replaces the one the tile would ask for, so the columns can shrink
        // with a narrow pane.
        tile->setMinimumWidth(10);
        m_tiles.append(tile);
        // Five to a row: index 7 goes to row 1, column 2.
        grid->addWidget(tile, index / 5, index % 5);
        ++index;
    }
    for (int c = 0; c < 5; ++c)
        grid->setColumnStretch(c, 1);
    stack->addWidget(gridHolder);

    QLabel* hint = label(u"Open a public video, then click Download. Use link lets you review the link first."_s, 12,
                         QFont::Normal, browsercolours::hint(), block);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    stack->addWidget(hint);

    // The block takes the width it is given up to its maximum, with equal room on either side;
    // aligned in the column it would keep only the width its tiles ask for.
    auto* across = new QHBoxLayout;
    across->setContentsMargins(0, 0, 0, 0);
    across->addStretch(1);
    // The stretch of 1000 against 1 and 1 gives the block nearly all the width until its maximum
    // stops it. With 600 pixels it gets about 599; with 1400 it stops at 850 and each side takes
    // about 275.
    across->addWidget(block, 1000);
    across->addStretch(1);
    centre->addLayout(across);
    centre->addStretch(1);
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return outer;
}

QWidget* ServiceBrowser::makePageArea()
{
    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* status = new QWidget(area);
    auto* row = new QHBoxLayout(status);
    row->setContentsMargins(17, 6, 17, 6);
    row->setSpacing(6);
    row->addWidget(new SymbolView(u"lock.shield"_s, 13, browsercolours::hint(), status), 0, Qt::AlignVCenter);
    m_statusHost = label(QString(), 11, QFont::DemiBold, browsercolours::hint(), status);
    row->addWidget(m_statusHost);
    row->addStretch(1);
    m_statusNote = label(QString(), 11, QFont::Normal, browsercolours::hint(), status);
    row->addWidget(m_statusNote);
    column->addWidget(status);

    m_page = new ServicePage(area);
    // The floating buttons are children of m_page but are not put in a layout here, so the filter
    // catches its resizes to place them again.
    m_page->installEventFilter(this);
    column->addWidget(m_page, 1);

    m_download = new FloatingButton(FloatingButton::Shape::capsule, m_page);
    m_download->setAccessibleName(u"Download this video"_s);
    m_download->setToolTip(u"Download using the selected format and quality"_s);
    connect(m_download, &QAbstractButton::clicked, this, [this] {
        // The video test that refresh() uses to show the button is made again on the selection of
        // this moment, so a click after the selection has changed hands over no outdated link.
        const auto selection = m_session->selection();
        if (selection && selection->page == PublicBrowserURL::Page::video && m_hooks.onDownload)
            m_hooks.onDownload(selection->link);
    });
    m_close = new FloatingButton(FloatingButton::Shape::circle, m_page);
    m_close->setAccessibleName(u"Close browser and return to Downloads"_s);
    m_close->setToolTip(u"Close browser and return to Downloads"_s);
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        // home() comes before the hook, so the session has already been sent home when the owner
        // hears of the closing.
        m_session->home();
        if (m_hooks.onClose)
            m_hooks.onClose();
    });
    return area;
}

void ServiceBrowser::chooseService(MediaService service)
{
    m_session->setService(service);
    if (m_address->edit()->text().startsWith(u"https://"_s, Qt::CaseInsensitive)) {
        m_session->setInput(QString());
        m_session->setEditing(true);
    }
    m_address->edit()->setFocus();
}

bool ServiceBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // A widget has its new size by the time Resize is delivered, so the buttons can be placed at
    // once. The base class's answer is returned, so m_page still gets the event.
    if (watched == m_page && event->type() == QEvent::Resize)
        placeFloatingButtons();
    return QWidget::eventFilter(watched, event);
}

void ServiceBrowser::placeFloatingButtons()
{
    // The button widgets include room for the shadow around the visible face, so that margin is
    // taken off to put the face, 50 high, 20 pixels from the edge. In an area of 1000 by 600 the
    // close face spans 930 to 980 across and 530 to 580 down, whatever shadowMargin is.
    const QSize area = m_page->size();
    m_download->move((area.width() - m_download->width()) / 2, area.height() - 20 - 50 - shadowMargin);
    m_close->move(area.width() - 20 - 50 - shadowMargin, area.height() - 20 - 50 - shadowMargin);
    m_download->raise();
    m_close->raise();
}

// Only reads the session, so it can follow any of its signals without setting off another round.
void ServiceBrowser::refresh()
{
    BrowserSession& s = *m_session;
    const bool page = s.web() != nullptr;
    const auto selection = s.selection();

    // Comes first because the Go button below is set from the text in the field, not from the
    // session.
    m_address->show(s.input());
    m_address->edit()->setPlaceholderText(u"Search "_s + toString(s.service()) + u" or paste a link"_s);
    static_cast<ServicesFace*>(m_services)->setService(s.service());

    m_back->setVisible(page);
    m_forward->setVisible(page);
    m_reload->setVisible(page);
    m_useLink->setVisible(page);
    m_back->setEnabled(s.back());
    m_forward->setEnabled(s.forward());
    if (s.busy())
        m_reload->setSymbol(u"xmark"_s, u"Stop"_s);
    else
        m_reload->setSymbol(u"arrow.clockwise"_s, u"Reload"_s);

    const QString text = m_address->edit()->text();
    m_go->setEnabled(!platform::text::trimmed(text).isEmpty());
    m_go->setText(!page && !text.contains(u"://"_s) ? u"Search"_s : u"Go"_s);
    m_go->update();

    // ActionButton does not dim a disabled button that has a symbol, so the disabled look comes
    // from the colours set here. Enabled state and colours must change together.
    m_useLink->setEnabled(selection.has_value());
    if (selection) {
        m_useLink->setColours(browsercolours::green(), withAlpha(browsercolours::green(), 0.12f));
        m_useLink->setToolTip(u"Use this page in Downloads"_s);
    } else {
        m_useLink->setColours(browsercolours::hint(), withAlpha(Qt::white, 0.08f));
        m_useLink->setToolTip(u"Open a video page first"_s);
    }

    m_progress->setState(s.busy(), s.progress());
    m_banner->setVisible(s.failure().has_value());
    m_bannerText->setText(s.failure().value_or(QString()));

    if (page) {
        // A page from another factory need not be a WebPage; the cast then gives null and the area
        // has no view, while the status line and buttons are still updated.
        auto* web = dynamic_cast<WebPage*>(s.web());
        m_page->setView(web ? web->widget() : nullptr);
        const QString host = s.current() ? s.current()->host() : QString();
        m_statusHost->setText(host.isEmpty() ? u"Public browsing"_s : host);
        m_statusNote->setText(selection && selection->page == PublicBrowserURL::Page::collection
                                  ? u"Collection · Click Use link to review"_s
                                  : u"Public pages only · No account sign-in"_s);
        m_download->setVisible(selection && selection->page == PublicBrowserURL::Page::video);
        m_stack->setCurrentWidget(m_pageArea);
        // Called after the view is set, since raising the buttons is what keeps them above it.
        placeFloatingButtons();
    } else {
        // With no page left, m_page must not go on holding a widget that belonged to one.
        m_page->setView(nullptr);
        m_stack->setCurrentWidget(m_grid);
    }
}

bool ServiceBrowser::showsGrid() const
{
    return m_stack->currentWidget() == m_grid;
}

bool ServiceBrowser::editingLocation() const
{
    // Tells of keyboard focus in the field, which is separate from the session's editing flag.
    return m_address->focused();
}

QLineEdit* ServiceBrowser::addressField() const { return m_address->edit(); }
QAbstractButton* ServiceBrowser::goButton() const { return m_go; }
QAbstractButton* ServiceBrowser::useLinkButton() const { return m_useLink; }
QAbstractButton* ServiceBrowser::downloadButton() const { return m_download; }
QAbstractButton* ServiceBrowser::closeButton() const { return m_close; }
QAbstractButton* ServiceBrowser::homeButton() const { return m_home; }
QAbstractButton* ServiceBrowser::backButton() const { return m_back; }
QAbstractButton* ServiceBrowser::forwardButton() const { return m_forward; }
QAbstractButton* ServiceBrowser::reloadButton() const { return m_reload; }
QAbstractButton* ServiceBrowser::clearButton() const { return m_address->clearButton(); }
QAbstractButton* ServiceBrowser::dismissButton() const { return m_dismiss; }

// Also arrives when an ancestor is hidden, not just this widget.
void ServiceBrowser::hideEvent(QHideEvent* event)
{
    // Leaving the pane stops what plays; the page itself stays.
    if (m_session->web())
        m_session->web()->pauseMedia();
    QWidget::hideEvent(event);
}

// Fills the whole pane, since automatic filling is off; children without a background of their own
// show this colour.
void ServiceBrowser::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), browsercolours::base());
}
