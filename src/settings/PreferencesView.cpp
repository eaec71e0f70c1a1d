/*
 * Builds the settings sheet: a sidebar, a header with title and close button, a scrolled page and
 * a feedback line. A change of section goes through setSection(), which marks the sidebar and has
 * rebuildPage() replace the page. While a page is built its controls add functions to
 * m_refreshers, and refresh() runs these to copy the model's state into the controls. Controls
 * write to the library or the login item, and refresh() then shows what was really stored, so the
 * list must be cleared before each build and run after it.
 */
#include "settings/PreferencesView.h"

#include "engine/ToolCheck.h"
#include "engine/Transfer.h"
#include "library/Library.h"
#include "platform/LoginItem.h"
#include "settings/NotificationPermission.h"
#include "ui/Controls.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QKeyEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// One sidebar row: the page's symbol in a 21-wide frame and its title; the whole rounded
// rectangle reacts to clicks.
class SidebarRow : public QAbstractButton {
public:
    SidebarRow(const PreferencesView::Page& page, QWidget* parent)
        : QAbstractButton(parent), m_page(page)
    {
        setText(page.title);
        setAccessibleName(page.title);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
        // Checked means selected: one page of several, which assistive tools hear as a radio
        // button and may pick with their Toggle as well as with a press.
        setCheckable(true);
        setAutoExclusive(true);
    }

    QSize sizeHint() const override { return {161, 40}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QColor wash = theme::white();
            wash.setAlphaF(0.08f);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 8, 8);
            painter.fillPath(shape, wash);
        }
        // QRect::right() is the last column inside, here 11 + 21 - 1 = 31, hence the extra 1. The
        // title starts at 31 + 1 + 10 = 42, and at a width of 161 it gets 161 - 53 = 108.
        const QRect icon(11, 0, 21, height());
        painter.setPen(theme::white());
        symbol::draw(painter, icon, m_page.symbol, 16);
        painter.setFont(theme::font(14, isChecked() ? QFont::DemiBold : QFont::Normal));
        const QRect title(icon.right() + 1 + 10, 0, width() - icon.right() - 1 - 10 - 11, height());
        painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft, m_page.title);
        drawFocusRing(painter, this, 8);
    }

private:
    PreferencesView::Page m_page;
};

} // namespace

// Made once, on the first call, and then shared. Its order is the sidebar's order, and
// markSidebar() relies on that when it matches rows to pages by index.
const QList<PreferencesView::Page>& PreferencesView::pages()
{
    static const QList<Page> table = [] {
        QList<Page> rows;
        for (const SettingsPageRow& row : settingsPageRows())
            rows.append({row.page, QLatin1String(row.title), QLatin1String(row.symbol)});
        return rows;
    }();
    return table;
}

// Only the first preferred language counts for "System": ur-PK before en-US gives Roman Urdu,
// en-US before ur-PK gives English. An unknown or empty setting also gives English.
bool PreferencesView::urdu(const QString& uiLanguage, const QStringList& preferredLanguages)
{
    if (uiLanguage == QLatin1String("Roman Urdu"))
        return true;
    if (uiLanguage != QLatin1String("System"))
        return false;
    return !preferredLanguages.isEmpty() && preferredLanguages.first().startsWith(QLatin1String("ur"));
}

bool PreferencesView::urdu() const
{
    const QStringList languages = m_environment.preferredLanguages ? m_environment.preferredLanguages()
                                                                   : QLocale::system().uiLanguages();
    return urdu(m_model->preferences().uiLanguage, languages);
}

PreferencesView::PreferencesView(const ViewContext& context, const SettingsHooks& hooks, Environment environment,
                                 QWidget* parent)
    : QWidget(parent), m_model(context.library), m_monitor(context.monitor), m_tools(context.tools), m_section(hooks.section),
      m_shown(settingsPageFromString(hooks.section)),
      m_select(hooks.select), m_close(hooks.close), m_environment(std::move(environment))
{
    // The login item and the permission object are settled before anything is built, because the
    // pages' switches and the connections below use them. What the environment provides takes
    // precedence over the defaults.
    m_loginItem = m_environment.loginItem ? m_environment.loginItem : std::make_shared<platform::LoginItem>();
    m_permission = m_environment.permission ? m_environment.permission : NotificationPermission::of(m_model);

    setFixedSize(806, 532);
    setFont(theme::font(14));
    setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, theme::white());
    colours.setColor(QPalette::Text, theme::white());
    colours.setColor(QPalette::Highlight, theme::lime());
    colours.setColor(QPalette::Window, theme::ink());
    setPalette(colours);

    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The first marking of the sidebar happens in this call, before m_title and m_scroll exist.
    // The row handlers must therefore not get as far as setSection() yet, which their comparison
    // with m_section prevents.
    buildSidebar();
    stack->addWidget(m_sidebar);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    stack->addLayout(column, 1);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(m_section, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(theme::font(21, QFont::DemiBold));
    header->addWidget(m_title);
    header->addStretch(1);
    auto* closeButton = new SymbolButton(QStringLiteral("xmark"), 16, QSize(26, 26), this);
    closeButton->setColour(theme::white());
    closeButton->setAccessibleName(QStringLiteral("Close settings"));
    closeButton->setToolTip(QStringLiteral("Close settings"));
    connect(closeButton, &QAbstractButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    m_closeButton = closeButton;
    header->addWidget(closeButton);
    column->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Not a stop of its own for Tab, which would show nothing there; the page scrolls to
    // whatever the keyboard reaches in it instead, from whichever side it comes.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The scroll area has no widget before the first rebuildPage(), nor while the old page is
        // being deleted, which can itself move the focus.
        if (now && m_scroll->widget() && m_scroll->widget()->isAncestorOf(now)) {
            // Where the page's layout is still to be brought up to date (rows just made), the
            // stop is found where it will be, not where it was.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            m_scroll->ensureWidgetVisible(now);
        }
    });
    column->addWidget(m_scroll, 1);

    m_feedbackLabel = new QLabel(this);
    m_feedbackLabel->setTextFormat(Qt::PlainText);
    m_feedbackLabel->setFont(theme::font(12));
    QPalette orange = m_feedbackLabel->palette();
    orange.setColor(QPalette::WindowText, theme::orange());
    m_feedbackLabel->setPalette(orange);
    // Hidden to match the empty m_feedback: setFeedback() returns early for an unchanged text, so
    // an empty one would not hide the label later.
    m_feedbackLabel->setVisible(false);
    column->addWidget(m_feedbackLabel);

    connect(m_model, &Library::preferencesChanged, this, &PreferencesView::refresh);
    connect(m_model, &Library::optionsChanged, this, &PreferencesView::refresh);
    // The default permission object is shared by all sheets of a library, so an answer to a
    // question asked from an earlier sheet shows its feedback here too.
    connect(m_permission, &NotificationPermission::answered, this, [this](bool granted) {
        setFeedback(granted ? QString() : QStringLiteral("Enable notifications for this app in System Settings."));
    });

    rebuildPage();
}

PreferencesView::~PreferencesView() = default;

void PreferencesView::buildSidebar()
{
    m_sidebar = new QWidget(this);
    m_sidebar->setFixedWidth(191);
    m_sidebar->setAutoFillBackground(true);
    QPalette colours = m_sidebar->palette();
    colours.setColor(QPalette::Window, theme::panel());
    m_sidebar->setPalette(colours);
    auto* rows = new QVBoxLayout(m_sidebar);
    rows->setContentsMargins(15, 15, 15, 15);
    rows->setSpacing(5);
    for (const Page& page : pages()) {
        auto* entry = new SidebarRow(page, m_sidebar);
        // The page follows the row's state, however it was checked; the view's own marking
        // checks the row of the page already shown, which changes nothing.
        connect(entry, &QAbstractButton::toggled, this, [this, title = page.title](bool checked) {
            if (!checked || title == m_section)
                return;
            setSection(title);
            if (m_select)
                m_select(title);
        });
        rows->addWidget(entry);
        m_sidebarRows.append(entry);
    }
    rows->addStretch(1);
    markSidebar();
}

void PreferencesView::markSidebar()
{
    // With a section title that is no page, m_shown is empty and equals no row's page, so no row
    // is asked to be checked.
    for (qsizetype i = 0; i < m_sidebarRows.size(); ++i)
        setChoiceChecked(m_sidebarRows.at(i), pages().at(i).page == m_shown);
}

void PreferencesView::setSection(const QString& section)
{
    if (section == m_section)
        return;
    // Set before markSidebar(), whose checking of the new row fires that row's handler. The
    // handler then finds its own title in m_section and stops, instead of calling setSection() and
    // m_select again.
    m_section = section;
    m_shown = settingsPageFromString(section);
    m_title->setText(section);
    markSidebar();
    setFeedback(QString());
    rebuildPage();
    emit sectionChanged(section);
}

// The early return keeps feedbackChanged to real changes of the text. An empty text takes the
// label out of the layout.
void PreferencesView::setFeedback(const QString& feedback)
{
    if (feedback == m_feedback)
        return;
    m_feedback = feedback;
    m_feedbackLabel->setText(feedback);
    m_feedbackLabel->setVisible(!feedback.isEmpty());
    emit feedbackChanged(feedback);
}

bool PreferencesView::selfTest() const
{
    return m_environment.arguments.value_or(QCoreApplication::arguments()).contains(QLatin1String("--check"));
}

void PreferencesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window
    // returns. Only a show from within the app reads the login item again.
    if (!event->spontaneous())
        readLogin();
}

// In a self-test the system's login item is not asked, and m_login stays as it is.
void PreferencesView::readLogin()
{
    if (selfTest())
        return;
    const bool enabled = m_loginItem->status() == platform::LoginItem::Status::enabled;
    if (enabled != m_login) {
        m_login = enabled;
        refresh();
    }
}

void PreferencesView::writeLogin(bool on)
{
    const bool done = on ? m_loginItem->registerItem() : m_loginItem->unregisterItem();
    if (!done) {
        setFeedback(QStringLiteral("Open the app from Applications and check macOS Login Items."));
    } else {
        // Success of the call is not taken as proof: the status is read back. If registering
        // worked but the item is not yet enabled, the switch returns to off and the feedback
        // points to System Settings.
        m_login = m_loginItem->status() == platform::LoginItem::Status::enabled;
        setFeedback(on && !m_login ? QStringLiteral("Review Login Items in macOS System Settings.") : QString());
    }
    // Needed after a failure as well, where m_login is unchanged but the switch has already been
    // flipped by the user.
    refresh();
}

void PreferencesView::rebuildPage()
{
    // Must come before build(), which fills the list with the new page's refreshers.
    m_refreshers.clear();
    // A title that is no page shows the General page under that title.
    QWidget* content = build(m_shown.value_or(SettingsPage::general));

    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* margins = new QVBoxLayout(holder);
    margins->setContentsMargins(0, 5, 9, 5);
    margins->setSpacing(0);
    margins->addWidget(content);
    margins->addStretch(1);
    m_page = content;
    // takeWidget() hands over ownership, so the old page is deleted here, at once. A control on
    // the page must therefore not trigger a rebuild from its own signal; the sidebar rows can, as
    // they live outside it. The first time there is nothing to take, and deleting null does
    // nothing.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(holder);
    refresh();
}

QWidget* PreferencesView::build(SettingsPage page)
{
    // The page table expands to one case per entry, each calling the builder method named there. A
    // new page needs its table entry and a method of that name.
    switch (page) {
#define OSTREL_SETTINGS_PAGE_BUILD(name, title, symbol, builder) \
    case SettingsPage::name:                                     \
        return builder();
        OSTREL_SETTINGS_PAGES(OSTREL_SETTINGS_PAGE_BUILD)
#undef OSTREL_SETTINGS_PAGE_BUILD
    }
    return general();
}

void PreferencesView::refresh()
{
    // A refresher may rebuild nothing but its own control, so a copy keeps the loop safe.
    const QList<std::function<void()>> refreshers = m_refreshers;
    for (const auto& refresher : refreshers)
        refresher();
}

void PreferencesView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The view's own background filling is switched off in the constructor, so the ink behind the
    // page is painted here.
    painter.fillRect(rect(), theme::ink());
}

void PreferencesView::keyPressEvent(QKeyEvent* event)
{
    // Escape is the close button's, from wherever in the view the keyboard is. An open
    // picker list takes it first, and closes.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Going through click() gives the key the same path as the mouse, ending in m_close.
        // Escape with a modifier held is passed on like any other key.
        m_closeButton->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
