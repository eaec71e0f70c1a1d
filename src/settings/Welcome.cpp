/*
 * Shows a consent page and, once that is accepted, a three-step guide, in one fixed-size widget
 * whose labels and buttons are refilled, not rebuilt. The page follows from the library's
 * `accepted` preference and from m_step; refresh() reads both and runs at construction, when the
 * preferences change and after a step. The two footer buttons change meaning with `accepted`:
 * cancel or accept before it, skip or go on after it. Accepting and finishing both write the
 * preferences and persist them at once, and finishing then calls the close hook.
 */
#include "settings/Welcome.h"

#include "library/Library.h"
#include "settings/PreferencesView.h"
#include "ui/ActionStyle.h"
#include "ui/FormRows.h"
#include "ui/OstrelMark.h"
#include "ui/PickerRows.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The page's symbol, lime on a faint lime tile.
class IconTile : public QWidget {
public:
    explicit IconTile(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(76, 76); }

    void setSymbol(const QString& name)
    {
        // refresh() passes the symbol on every preference change; an unchanged name needs no
        // repaint.
        if (name == m_symbol)
            return;
        m_symbol = name;
        update();
    }
    QString symbolName() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The transparency is set on a copy of the colour, so the glyph drawn over the tile later
        // keeps the full lime.
        QColor tile = theme::lime();
        tile.setAlphaF(0.10f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 20, 20);
        painter.fillPath(shape, tile);
        QFont glyphs = symbol::font(36);
        glyphs.setWeight(QFont::Medium);
        painter.setFont(glyphs);
        painter.setPen(theme::lime());
        painter.drawText(rect(), Qt::AlignCenter, symbol::glyph(m_symbol));
    }

private:
    QString m_symbol;
};

// A centred, wrapping text with extra space between its lines.
QString spacedLines(const QString& text, const QFont& font, int extra)
{
    // The height is in pixels and comes from the font the label uses: a line spacing of 18 with 4
    // extra gives 22px. Escaping keeps characters such as & and < in the text from being read as
    // markup.
    const int height = QFontMetrics(font).lineSpacing() + extra;
    return QStringLiteral("<div align=\"center\" style=\"line-height: %1px;\">%2</div>")
        .arg(height)
        .arg(text.toHtmlEscaped());
}

// The rows of the language picker. The value of the chosen row is stored as uiLanguage, which
// urdu() evaluates together with the preferred languages.
const QStringList kLanguages{QStringLiteral("System"), QStringLiteral("English"), QStringLiteral("Roman Urdu")};

} // namespace

// Both lists are built once and returned by reference. They must have the same number of pages in
// the same order, because m_step stays as it is when the language changes in the middle of the
// guide. The count of three is also written into refresh() and right(), so adding a page means
// changing those as well.
const QList<Welcome::Page>& Welcome::pages(bool urdu)
{
    static const QList<Page> english{
        {QStringLiteral("link"), QStringLiteral("Add a video link"),
         QStringLiteral("Copy a public video URL and click Paste Link. You can also open a video in Browser and choose Use link.")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("Choose your output"),
         QStringLiteral("Select Video or Audio, a quality and a save folder. Turn on Smart to start a single link as soon as you use Paste Link.")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("Follow the download"),
         QStringLiteral("Click Download. In Downloads, check progress, retry or choose Show in Finder.")},
    };
    static const QList<Page> romanUrdu{
        {QStringLiteral("link"), QStringLiteral("Video link paste karein"),
         QStringLiteral("Video ka public link copy karke Paste Link dabayein. Browser se video chun kar Use link bhi daba sakte hain.")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("Quality aur folder chunein"),
         QStringLiteral("Video ya Audio ke baad quality aur Save to chunein. Smart on ho to aik link paste karte hi download shuru hota hai.")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("Download dekhein"),
         QStringLiteral("Download dabayein. Downloads mein speed dekhein, Retry karein ya Show in Finder se file kholein.")},
    };
    return urdu ? romanUrdu : english;
}

Welcome::Page Welcome::consent(bool urdu)
{
    if (urdu)
        return {QStringLiteral("hand.raised"), QStringLiteral("Shuru karne se pehle"),
                QStringLiteral("Sirf apni ya ijazat wali videos save karein. Links aur searches aapki chuni hui sites ko jati hain. History isi Mac par rehti hai. Aap Settings se ise band kar sakte hain.")};
    return {QStringLiteral("hand.raised"), QStringLiteral("Before you start"),
            QStringLiteral("Only save media you own or have permission to download. Links and searches go to the sites you choose. History stays on this Mac and can be turned off in Settings.")};
}

Welcome::Welcome(const ViewContext& context, const WalkthroughHooks& hooks, Environment environment, QWidget* parent)
    : QWidget(parent), m_model(context.library), m_hooks(hooks), m_environment(std::move(environment))
{
    setFixedSize(580, 423);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, theme::white());
    colours.setColor(QPalette::Window, theme::panel());
    setPalette(colours);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new OstrelMark(32, this));
    auto* name = new QLabel(QStringLiteral("Ostrel Video Downloader"), this);
    name->setTextFormat(Qt::PlainText);
    name->setFont(theme::font(14, QFont::DemiBold));
    header->addWidget(name);
    header->addStretch(1);
    m_language = new PickerField(QStringLiteral("Language"), pickerTitleRows(kLanguages), 130,
                                 [this](const QVariant& value) {
                                     // The preferences are written back as a whole, so the change
                                     // starts from a fresh copy to keep the other fields as they
                                     // are. The new language reaches the texts through
                                     // preferencesChanged and refresh().
                                     Preferences preferences = m_model->preferences();
                                     preferences.uiLanguage = value.toString();
                                     m_model->setPreferences(preferences);
                                 },
                                 this);
    m_language->setTitleHidden(true);
    header->addWidget(m_language);
    column->addLayout(header);

    // This stretch and the equal one above the footer share the spare height, which keeps the page
    // centred however many lines its text takes.
    column->addStretch(1);

    m_icon = new IconTile(this);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);

    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(theme::font(26, QFont::Bold));
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);

    m_body = new QLabel(this);
    m_body->setTextFormat(Qt::RichText);
    m_body->setTextInteractionFlags(Qt::NoTextInteraction);
    m_body->setFont(theme::font(15));
    m_body->setWordWrap(true);
    // The margins leave 580 - 60 = 520 pixels, so the text column is a little narrower than the
    // header and footer.
    m_body->setFixedWidth(465);
    m_body->setAlignment(Qt::AlignHCenter);
    QPalette secondary = m_body->palette();
    secondary.setColor(QPalette::WindowText, theme::muted());
    m_body->setPalette(secondary);
    column->addWidget(m_body, 0, Qt::AlignHCenter);

    column->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(15);
    m_stepLabel = new QLabel(this);
    m_stepLabel->setTextFormat(Qt::PlainText);
    m_stepLabel->setPalette(secondary);
    footer->addWidget(m_stepLabel);
    footer->addStretch(1);
    m_left = new QPushButton(this);
    m_left->setFlat(true);
    m_left->setCursor(Qt::PointingHandCursor);
    m_left->setStyleSheet(theme::textButtonStyle(theme::white(), theme::lime()));
    // Return never declines or skips, wherever the focus is: that takes a click or Space.
    m_left->setAutoDefault(false);
    footer->addWidget(m_left);
    m_right = new ActionButton(QString(), QString(), true, this);
    m_right->setAutoDefault(true);
    m_right->setDefault(true);
    footer->addWidget(m_right);
    column->addLayout(footer);

    connect(m_left, &QPushButton::clicked, this, &Welcome::left);
    connect(m_right, &QPushButton::clicked, this, &Welcome::right);
    connect(m_model, &Library::preferencesChanged, this, &Welcome::refresh);
    // The title, body and button texts are still empty here; this first call fills them in.
    refresh();
}

bool Welcome::urdu() const
{
    // The languages are asked for on each call and not kept, so each refresh works with the
    // current list. Without a function in the environment, the system's list is used.
    const QStringList languages = m_environment.preferredLanguages ? m_environment.preferredLanguages()
                                                                   : QLocale::system().uiLanguages();
    return PreferencesView::urdu(m_model->preferences().uiLanguage, languages);
}

Welcome::Page Welcome::page() const
{
    if (!m_model->preferences().accepted)
        return consent(urdu());
    // at() needs m_step to be from 0 to 2. right() adds to it only while it is at most 1, so it
    // does not step past the last page.
    return pages(urdu()).at(m_step);
}

void Welcome::refresh()
{
    // right() sets this flag while it stores the consent; a refresh asked for in that time is
    // dropped, and right() calls refresh() itself afterwards.
    if (m_holdPage)
        return;
    const bool accepted = m_model->preferences().accepted;
    const Page shown = page();
    // PickerField::set() does not run the picker's callback, so showing the language here cannot
    // write the preferences again and loop.
    m_language->set(m_model->preferences().uiLanguage);
    // The constructor puts an IconTile into m_icon, which is what makes this cast valid.
    static_cast<IconTile*>(m_icon)->setSymbol(shown.symbol);
    m_title->setText(shown.title);
    m_body->setText(spacedLines(shown.body, m_body->font(), 4));
    // The label's own text is markup, so assistive tools get the plain body instead.
    m_body->setAccessibleName(shown.body);
    m_stepLabel->setVisible(accepted);
    // m_step counts from 0 and the label from 1: step 0 reads "1  /  3" and step 2 reads "3  /
    // 3".
    m_stepLabel->setText(accepted ? QString::number(m_step + 1) + QStringLiteral("  /  3") : QString());
    m_left->setText(accepted ? QStringLiteral("Skip") : QStringLiteral("Cancel"));
    // These labels must match what right() does in each state: accept, finish on step 2, otherwise
    // move on one step.
    m_right->setText(!accepted     ? QStringLiteral("Accept & continue")
                     : m_step == 2 ? QStringLiteral("Get started")
                                   : QStringLiteral("Next"));
    m_right->setAccessibleName(m_right->text());
}

void Welcome::left()
{
    if (!m_model->preferences().accepted) {
        // Declining: the application's own quit rule decides; nothing is saved here.
        if (m_hooks.quit)
            m_hooks.quit();
        return;
    }
    finish();
}

void Welcome::right()
{
    if (!m_model->preferences().accepted) {
        // The guide shows only once the consent is in the history file.
        Preferences preferences = m_model->preferences();
        preferences.accepted = true;
        // Set before the preferences change, because that change can call refresh() through
        // preferencesChanged and would show the guide before persist() has run.
        m_holdPage = true;
        m_model->setPreferences(preferences);
        m_model->persist();
        m_holdPage = false;
        // Refreshes during the hold were dropped, so the page is brought up to date here, using
        // `accepted` as the library now holds it.
        refresh();
        return;
    }
    // Step 2 is the last page: from 0 and 1 the button moves on, from 2 it finishes.
    if (m_step > 1) {
        finish();
        return;
    }
    ++m_step;
    refresh();
}

// Both Skip, on whichever step, and Get started end here, so a skipped guide is recorded in the
// same way as a completed one. The preference is set and persisted before the close hook runs.
void Welcome::finish()
{
    Preferences preferences = m_model->preferences();
    preferences.tour = true;
    m_model->setPreferences(preferences);
    m_model->persist();
    if (m_hooks.close)
        m_hooks.close();
}

void Welcome::showEvent(QShowEvent* event)
{
    // A spontaneous show event comes from the window system, for example when a minimised window
    // is restored; the focus then stays where the user left it.
    QWidget::showEvent(event);
    // The sheet comes up with its primary button under the keyboard.
    if (!event->spontaneous())
        m_right->setFocus(Qt::OtherFocusReason);
}

void Welcome::keyPressEvent(QKeyEvent* event)
{
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are tested.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Consent is given on purpose: Return accepts the terms only from the focused button
    // itself (which takes the key before this view sees it), never from elsewhere.
    if (enter && !m_model->preferences().accepted) {
        // Accepting the event stops it here. If ignored, it would pass to the parent, and a dialog
        // there could press its default button. Once the terms are accepted, the keys take that
        // normal route.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Welcome::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Setting the palette's Window colour does not make Qt fill a child widget with it unless
    // autoFillBackground is on, so the panel colour is painted here.
    painter.fillRect(rect(), theme::panel());
}
