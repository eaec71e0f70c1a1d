// The six pages of the settings sheet.
#include "settings/NotificationPermission.h"
#include "settings/PreferencesView.h"
#include "subscriptions/view/SubscriptionView.h"

#include "engine/ToolCheck.h"
#include "engine/Transfer.h"
#include "library/Library.h"
#include "ui/ActionStyle.h"
#include "ui/Controls.h"
#include "ui/FormRows.h"
#include "ui/PickerRows.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// PreferencesView::urdu() compares the stored uiLanguage with "System" and "Roman Urdu" letter for
// letter, so the spelling here and there must stay in step.
const QStringList kLanguages{QStringLiteral("System"), QStringLiteral("English"), QStringLiteral("Roman Urdu")};

// The page keeps no margins of its own because rebuildPage() wraps it in a holder that has them.
// The layout comes back through the reference for the caller to fill.
QWidget* pageStack(int spacing, QVBoxLayout*& layout)
{
    auto* page = new QWidget;
    layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return page;
}

// Plain text format matters for joined strings such as the list of missing tools: QLabel would
// otherwise guess the format and might read part of it as markup.
QLabel* text(const QString& content, const QFont& font, const QColor& colour)
{
    auto* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

// A symbol followed by a text, in one colour.
QWidget* symbolLabel(const QString& name, const QString& content, const QFont& font, const QColor& colour)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Two pixels above the text size: a 14 pixel font gives a symbol of 16. pixelSize() is -1 for
    // a font sized in points, so callers must pass one sized in pixels.
    layout->addWidget(new SymbolView(name, font.pixelSize() + 2, colour));
    QLabel* label = text(content, font, colour);
    label->setObjectName(QStringLiteral("text"));
    layout->addWidget(label);
    layout->addStretch(1);
    row->setAccessibleName(content);
    return row;
}

// One of the simultaneous-downloads buttons: ink on lime when selected, else white on a
// faint wash, sharing the row's width with its neighbours.
class ChoiceButton : public QAbstractButton {
public:
    // The button is checkable but not exclusive with its neighbours. Which one is checked is
    // decided by the refresher in advanced(), which compares each value with the stored
    // preference.
    ChoiceButton(qint64 value, QWidget* parent) : QAbstractButton(parent), m_value(value)
    {
        setText(QString::number(value));
        setAccessibleName(text());
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(theme::font(14, QFont::DemiBold));
        setMinimumHeight(34);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }

    qint64 value() const { return m_value; }
    // The width is only a starting point: the Expanding policy and the equal stretch given in
    // advanced() let the buttons share the row evenly.
    QSize sizeHint() const override { return {40, 34}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // theme::white() is copied into a local colour first, so lowering the alpha for the wash
        // leaves the white used for the label below at full strength.
        QColor wash = theme::white();
        wash.setAlphaF(0.08f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, isChecked() ? theme::lime() : wash);
        painter.setPen(isChecked() ? theme::ink() : theme::white());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    qint64 m_value;
};

} // namespace

// Ties one switch to a pair of functions: write runs when the user flips it, read runs at each
// refresh(). The row gets no value here, so it shows the right state only after the refresh() that
// ends rebuildPage().
SwitchRow* PreferencesView::row(const QString& label, std::function<bool()> read,
                                const std::function<void(bool)>& write)
{
    auto* entry = new SwitchRow(label);
    connect(entry, &SwitchRow::toggled, this, write);
    // rebuildPage() clears the list before it deletes the old page, but a refresh() already under
    // way works on its own copy. The guard turns a refresher whose row has gone into a no-op.
    QPointer<SwitchRow> guard(entry);
    m_refreshers.append([guard, read = std::move(read)] {
        if (guard)
            guard->setChecked(read());
    });
    return entry;
}

// The member pointer lets one function serve every plain on/off preference. Reading goes to the
// model each time, so the row holds no second copy of the value that could drift.
SwitchRow* PreferencesView::preference(const QString& label, bool Preferences::*field)
{
    return row(
        label, [this, field] { return m_model->preferences().*field; },
        [this, field](bool on) {
            // Taken fresh at the moment of the flip, not when the row was made, so changes made to
            // other preferences in between are kept.
            Preferences preferences = m_model->preferences();
            preferences.*field = on;
            m_model->setPreferences(preferences);
            refresh();
        });
}

// The counterpart of preference() for switches that live in the transfer options. The value is two
// levels deep, so the tuning is copied out, changed, set back into the options, and only then are
// the options stored.
SwitchRow* PreferencesView::tuning(const QString& label, bool Tuning::*field)
{
    return row(
        label, [this, field] { return m_model->options().tune().*field; },
        [this, field](bool on) {
            TransferOptions options = m_model->options();
            Tuning tune = options.tune();
            tune.*field = on;
            options.setTune(tune);
            m_model->setOptions(options);
            refresh();
        });
}

// An on may stay unanswered for a while, so the row does not assume that the flip has taken
// effect. With no permission object the row reads as off, and the refresh() after a flip puts it
// back.
SwitchRow* PreferencesView::permission(const QString& label, bool Preferences::*field)
{
    return row(
        label, [this, field] { return m_permission && m_permission->value(field); },
        [this, field](bool on) {
            if (m_permission)
                m_permission->write(field, on);
            // Until the desktop answers, the switch shows the field as it is.
            refresh();
        });
}

// Both wordings are kept in the refresher and one is picked at each refresh(), so switching the
// guide language changes the notes on the page in place. The note is empty until the first
// refresh().
NoteText* PreferencesView::hint(const QString& english, const QString& romanUrdu)
{
    auto* note = new NoteText;
    QPointer<NoteText> guard(note);
    m_refreshers.append([this, guard, english, romanUrdu] {
        if (!guard)
            return;
        const QString& text = urdu() ? romanUrdu : english;
        if (guard->text() != text)
            guard->setText(text);
    });
    return note;
}

// The given list fills the tools line only for the first showing; later answers from the tool
// check go through missingTools() instead.
QWidget* PreferencesView::general(const QStringList& missing)
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = pageStack(17, layout);

    auto* language = new PickerField(QStringLiteral("Guide language"), pickerTitleRows(kLanguages), 290,
                                     [this](const QVariant& value) {
                                         // There is no refresh() call here, unlike in
                                         // preference(). The notes on this page take up the new
                                         // language through the view's connection to the library's
                                         // preferencesChanged signal.
                                         Preferences preferences = m_model->preferences();
                                         preferences.uiLanguage = value.toString();
                                         m_model->setPreferences(preferences);
                                     });
    QPointer<PickerField> languageGuard(language);
    m_refreshers.append([this, languageGuard] {
        if (languageGuard)
            languageGuard->set(m_model->preferences().uiLanguage);
    });
    layout->addWidget(language);
    layout->addWidget(hint(QStringLiteral("Applies to the walkthrough and help below. Controls use English."),
                           QStringLiteral("Is se guide aur madad ki zaban badalti hai. Buttons English mein rehte hain.")));
    layout->addWidget(new Rule);
    layout->addWidget(preference(QStringLiteral("Keep active downloads and subscriptions running when closed"),
                                 &Preferences::background));
    // Login start is kept by the system and not in Preferences, so this row reads the cached
    // m_login and leaves the change, the feedback and the refresh() to writeLogin().
    layout->addWidget(row(
        QStringLiteral("Start automatically when you log in"), [this] { return m_login; },
        [this](bool on) { writeLogin(on); }));
    layout->addWidget(preference(QStringLiteral("Remember download history on this Mac"), &Preferences::saveHistory));
    layout->addWidget(hint(QStringLiteral("Turning history off clears saved links from the next history file. Media and subscription settings stay on this Mac."),
                           QStringLiteral("History band karne par links agli save mein hat jayenge. Files aur subscriptions isi Mac par rahengi.")));
    layout->addWidget(new Rule);

    // The tools line follows the check: an answer about yt-dlp may come after the page is built.
    auto* tools = new QWidget;
    tools->setObjectName(QStringLiteral("tools"));
    auto* toolsLayout = new QVBoxLayout(tools);
    toolsLayout->setContentsMargins(0, 0, 0, 0);
    toolsLayout->setSpacing(0);
    // Filled before the check is connected, so the page has a tools line even where there is no
    // ToolCheck or its answer takes time.
    fillTools(tools, missing);
    layout->addWidget(tools);
    if (m_tools) {
        QPointer<QWidget> guard(tools);
        // With the holder as context object the connection ends when the page is deleted, so
        // rebuilding the page does not pile up handlers for old ones.
        connect(m_tools, &ToolCheck::checked, tools, [this, guard] {
            if (guard)
                fillTools(guard, missingTools());
        });
        // Asked for only after the connection is made, so an answer given during the call itself
        // would still reach fillTools().
        m_tools->refresh();
    }
    layout->addWidget(hint(QStringLiteral("Version 2.1 preview uses local media tools. App and tool updates are manual."),
                           QStringLiteral("Version 2.1 preview is Mac ke media tools istemal karta hai. Updates khud install karein.")));

    auto* replay = new ActionButton(QStringLiteral("Replay the guide"), QString(), false);
    connect(replay, &QAbstractButton::clicked, this, [this] {
        Preferences preferences = m_model->preferences();
        // Clearing the flag is saved with persist() before the sheet is asked to close. m_close
        // comes last because it may take this view down, and nothing here touches the view after
        // it.
        preferences.tour = false;
        m_model->setPreferences(preferences);
        m_model->persist();
        if (m_close)
            m_close();
    });
    layout->addWidget(replay, 0, Qt::AlignLeft);
    return page;
}

// The source is chosen in order: the function from the environment if there is one, then the
// shared tool check, and only without either a direct question to Transfer.
QStringList PreferencesView::missingTools() const
{
    if (m_environment.missingTools)
        return m_environment.missingTools();
    return m_tools ? m_tools->missing() : Transfer::missingTools();
}

// Rebuilds the holder's content for a new list and leaves it alone when the list is the same, so
// repeated check results do not replace the labels or lose a selection in the command text.
void PreferencesView::fillTools(QWidget* holder, const QStringList& missing)
{
    // The second property is needed for the first call: an unset "missing" reads as an empty list,
    // so with no tools missing the comparison alone would match and the holder would stay blank.
    if (holder->property("missing").toStringList() == missing && holder->property("filled").toBool())
        return;
    holder->setProperty("missing", missing);
    holder->setProperty("filled", true);
    // The cast is unchecked and relies on general() having given the holder a QVBoxLayout. Any
    // other caller must do the same.
    auto* layout = static_cast<QVBoxLayout*>(holder->layout());
    // takeAt() passes the item to the caller but the item does not own its widget, so both are
    // deleted, the widget first because it is reached through the item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (missing.isEmpty()) {
        layout->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"),
                                      QStringLiteral("All four download tools are ready"), theme::font(14), theme::lime()));
        return;
    }
    auto* tools = new QWidget;
    auto* lines = new QVBoxLayout(tools);
    lines->setContentsMargins(0, 0, 0, 0);
    // Tight enough that the page keeps every control whole with all four tools missing.
    lines->setSpacing(2);
    // A list of ffmpeg and deno gives the line "Missing ffmpeg, deno".
    lines->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                 QStringLiteral("Missing ") + missing.join(QStringLiteral(", ")), theme::font(14),
                                 theme::orange()));
    QLabel* how = text(QStringLiteral("With Homebrew, run this in Terminal, then reopen the app."), theme::font(14),
                       theme::muted());
    how->setWordWrap(true);
    lines->addWidget(how);
    // The system's fixed font comes with a size of its own, so it is set to 14 pixels here. Only
    // the command uses it, and it can be selected so that it can be copied into Terminal.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(14);
    QLabel* command = text(QStringLiteral("brew install yt-dlp ffmpeg deno"), mono, theme::white());
    command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    command->setObjectName(QStringLiteral("command"));
    lines->addWidget(command);
    layout->addWidget(tools);
}

// Rows made with preference() change the library's preferences, those made with tuning() change
// the transfer options. A new switch must use the one that matches the struct its field belongs
// to; the member pointer's type makes the compiler check it.
QWidget* PreferencesView::advanced()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = pageStack(15, layout);
    layout->addWidget(text(QStringLiteral("Simultaneous downloads"), theme::font(14, QFont::DemiBold), theme::white()));

    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("parallel"));
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QList<QPointer<ChoiceButton>> choices;
    for (const qint64 value : {1, 2, 4, 6, 8}) {
        auto* choice = new ChoiceButton(value, buttons);
        // A click first toggles the button itself. Clicking the selected 4 therefore unchecks it,
        // then this stores 4 again and refresh() checks it once more, so one choice stays marked.
        connect(choice, &QAbstractButton::clicked, this, [this, value] {
            Preferences preferences = m_model->preferences();
            preferences.parallel = value;
            m_model->setPreferences(preferences);
            refresh();
        });
        row->addWidget(choice, 1);
        choices.append(choice);
    }
    m_refreshers.append([this, choices] {
        // A stored value above the largest button is shown as 8, so 12 marks the 8 without
        // changing what is stored. A value between buttons, such as 3, marks none.
        const qint64 shown = std::min<qint64>(m_model->preferences().parallel, 8);
        for (const QPointer<ChoiceButton>& choice : choices)
            if (choice)
                choice->setChecked(choice->value() == shown);
    });
    layout->addWidget(buttons);
    layout->addWidget(hint(QStringLiteral("Start with two. Some sites may slow or refuse many requests. Playlists in the same folder run one at a time."),
                           QStringLiteral("Pehle 2 rakhein. Zyada requests se site slow ho sakti hai. Aik folder ki playlists bari bari chalti hain.")));
    layout->addWidget(new Rule);

    layout->addWidget(preference(QStringLiteral("Prevent idle sleep until downloads finish"), &Preferences::awake));
    layout->addWidget(tuning(QStringLiteral("Prefer modern codecs when available, including AV1 and VP9"), &Tuning::modern));
    layout->addWidget(tuning(QStringLiteral("Create subfolders for playlists and channels"), &Tuning::subfolders));
    layout->addWidget(tuning(QStringLiteral("Number files in playlist order"), &Tuning::numbering));
    layout->addWidget(tuning(QStringLiteral("Skip links already saved with the same settings"), &Tuning::skip));
    layout->addWidget(tuning(QStringLiteral("Generate an M3U playlist after a full download"), &Tuning::m3u));
    layout->addWidget(tuning(QStringLiteral("Embed selected subtitles in videos when possible"), &Tuning::embed));
    layout->addWidget(tuning(QStringLiteral("Write title and available source metadata"), &Tuning::metadata));
    layout->addWidget(preference(QStringLiteral("Remove completed jobs from the list"), &Preferences::removeSaved));
    layout->addWidget(preference(QStringLiteral("Show Play and Media Tools for saved files"), &Preferences::tools));
    layout->addWidget(hint(QStringLiteral("Clearing history keeps your files. Manage them in Finder. This app sends no usage statistics."),
                           QStringLiteral("History clear karne se files delete nahi hoti. Files Finder mein manage karein. App usage report nahi bhejti.")));
    return page;
}

// Both pickers store their number in the tuning of the transfer options. They are set from the
// model by one shared refresher, not when they are made.
QWidget* PreferencesView::connection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = pageStack(18, layout);

    // Given a field, this returns the handler that writes it. The returned function holds its own
    // copies of this and the field, so it stays valid after tuneNumber goes out of scope at the
    // end of the method.
    auto tuneNumber = [this](qint64 Tuning::*field) {
        return [this, field](const QVariant& value) {
            TransferOptions options = m_model->options();
            Tuning tune = options.tune();
            // toLongLong() gives 0 for a value that is not a number, so the rows must carry
            // numbers.
            tune.*field = value.toLongLong();
            options.setTune(tune);
            m_model->setOptions(options);
        };
    };
    auto* speed = new PickerField(QStringLiteral("Speed per download"),
                                  pickerNumberRows(QStringLiteral("Unlimited"), {100, 50, 25, 10, 4, 2, 1},
                                                   [](qint64 n) { return pickerUnitRow(n, QStringLiteral(" Mbps")); }),
                                  330, tuneNumber(&Tuning::rate));
    auto* retries = new PickerField(QStringLiteral("Retry failed requests"),
                                    pickerNumberRows(QStringLiteral("Never"), {1, 3, 5, 10},
                                                     [](qint64 n) { return pickerUnitRow(n, QString()); }),
                                    330, tuneNumber(&Tuning::retries));
    QPointer<PickerField> speedGuard(speed), retriesGuard(retries);
    // The tuning is read once for both pickers, but each has its own guard, so one being gone does
    // not keep the other from being set.
    m_refreshers.append([this, speedGuard, retriesGuard] {
        const Tuning tune = m_model->options().tune();
        if (speedGuard)
            speedGuard->set(tune.rate);
        if (retriesGuard)
            retriesGuard->set(tune.retries);
    });
    layout->addWidget(speed);
    layout->addWidget(retries);
    layout->addWidget(new Rule);
    layout->addWidget(hint(QStringLiteral("Limits apply to new jobs. Two jobs at 10 Mbps may use about 20 Mbps together. Metadata, embedded pages and conversion use separate resources."),
                           QStringLiteral("Limit nayi downloads par lagti hai. 10 Mbps ki do jobs mil kar 20 Mbps tak istemal kar sakti hain. Browser ki speed alag hai.")));
    layout->addWidget(hint(QStringLiteral("The Mac app uses this computer\u2019s network. Speed and time remaining are shown when the source provides enough data."),
                           QStringLiteral("Ye Mac ka internet istemal karti hai. Data milne par speed aur baqi waqt dikhte hain.")));
    return page;
}

// The first two switches ask the desktop before an on is stored, so they can go back to off after
// a click until the answer is in. The other two are stored directly.
QWidget* PreferencesView::notifications()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = pageStack(18, layout);
    layout->addWidget(permission(QStringLiteral("Notify me when the final file is ready"), &Preferences::notify));
    layout->addWidget(permission(QStringLiteral("Notify me if a download or conversion fails"), &Preferences::failure));
    layout->addWidget(preference(QStringLiteral("Play the notification sound"), &Preferences::sound));
    layout->addWidget(preference(QStringLiteral("Confirm before quitting with incomplete downloads"), &Preferences::confirm));
    layout->addWidget(new Rule);
    layout->addWidget(hint(QStringLiteral("The first notification switch you turn on requests permission from macOS. No marketing alerts or video recommendations."),
                           QStringLiteral("Pehli martaba notifications on karne par macOS ijazat maangega. Koi marketing ya video ads nahi hain.")));
    return page;
}

// This page registers no refresher here, so the view's refresh() does not reach into it; it gets
// the library and the monitor to work with instead.
QWidget* PreferencesView::subscriptions()
{
    return new SubscriptionView(m_model, m_monitor);
}

// Nothing on this page writes a setting. Its notes still follow the guide language through their
// refreshers, while the headings are fixed English labels.
QWidget* PreferencesView::auth()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = pageStack(18, layout);
    layout->addWidget(symbolLabel(QStringLiteral("lock.shield"), QStringLiteral("Public media only"),
                                  theme::font(15, QFont::DemiBold), theme::lime()));
    layout->addWidget(hint(QStringLiteral("Open YouTube and other supported sites in Browser. Choose a public video page and click Use link. The download tool receives the link alone."),
                           QStringLiteral("Browser se public video khol kar Use link dabayein. Downloader ko sirf link milta hai.")));
    layout->addWidget(new Rule);
    layout->addWidget(text(QStringLiteral("YouTube sign-in"), theme::font(14, QFont::DemiBold), theme::white()));
    layout->addWidget(hint(QStringLiteral("This build has no Google account connection. Private videos, Watch Later, Liked videos and account-only audio are unavailable."),
                           QStringLiteral("Is version mein Google login nahi hai.")));
    layout->addWidget(hint(QStringLiteral("The browser uses a temporary session. Home clears it. Do not paste passwords or login tokens."),
                           QStringLiteral("Home se temporary browsing session clear ho jata hai. Password ya login token paste na karein.")));
    return page;
}
