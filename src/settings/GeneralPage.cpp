// The General page: the guide language, running in the background and at login, the history
// switch, the state of the download tools and the guide's replay.
#include "settings/PageParts.h"
#include "settings/PreferencesView.h"
#include "engine/ToolCheck.h"
#include "engine/Transfer.h"
#include "library/Library.h"
#include "ui/ActionStyle.h"
#include "ui/Controls.h"
#include "ui/FormRows.h"
#include "ui/PickerRows.h"
#include "ui/Theme.h"

#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QStringList kLanguages{QStringLiteral("System"), QStringLiteral("English"), QStringLiteral("Roman Urdu")};

} // namespace

// Builds the page from top to bottom and registers what must be updated later: a refresher for the
// language field and a connection for the tools line.
QWidget* PreferencesView::general()
{
    // Looked up each time the page is built.
    const QStringList missing = missingTools();
    QVBoxLayout* layout = nullptr;
    QWidget* page = pageparts::stack(17, layout);

    auto* language = new PickerField(QStringLiteral("Guide language"), pickerTitleRows(kLanguages), 290,
                                     [this](const QVariant& value) {
                                         // Copies the current preferences, changes one field and
                                         // stores the whole set, so the other preferences keep
                                         // their values.
                                         Preferences preferences = m_model->preferences();
                                         preferences.uiLanguage = value.toString();
                                         m_model->setPreferences(preferences);
                                     });
    // The refresher may outlive the field, so it holds a guarded pointer that turns null when the
    // field is deleted.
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
    // The login switch is read from m_login and written through writeLogin(), not through a
    // Preferences field, so it takes its own getter and setter instead of preference().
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
    // Filled at once with the answer known now, so the line is not blank while a check is under
    // way.
    fillTools(tools, missing);
    layout->addWidget(tools);
    // Without a ToolCheck the line keeps its first answer for as long as the page exists.
    if (m_tools) {
        QPointer<QWidget> guard(tools);
        // `tools` is the context object, so the connection ends when that widget is destroyed.
        connect(m_tools, &ToolCheck::checked, tools, [this, guard] {
            if (guard)
                fillTools(guard, missingTools());
        });
        // Called after connecting, so an answer signalled during the call itself still reaches the
        // line.
        m_tools->refresh();
    }
    layout->addWidget(hint(QStringLiteral("Version 2.1 preview uses local media tools. App and tool updates are manual."),
                           QStringLiteral("Version 2.1 preview is Mac ke media tools istemal karta hai. Updates khud install karein.")));

    auto* replay = new ActionButton(QStringLiteral("Replay the guide"), QString(), false);
    connect(replay, &QAbstractButton::clicked, this, [this] {
        Preferences preferences = m_model->preferences();
        // Clearing the flag has to reach the model before persist() is called, and the close
        // callback comes last. That callback may be unset, hence the test.
        preferences.tour = false;
        m_model->setPreferences(preferences);
        m_model->persist();
        if (m_close)
            m_close();
    });
    layout->addWidget(replay, 0, Qt::AlignLeft);
    return page;
}

// Picks the first source available: the function supplied by the environment, then the ToolCheck
// object, then the static lookup in Transfer.
QStringList PreferencesView::missingTools() const
{
    if (m_environment.missingTools)
        return m_environment.missingTools();
    return m_tools ? m_tools->missing() : Transfer::missingTools();
}

// Shows the state of the tools inside `holder`, which must have a QVBoxLayout because the cast
// below is unchecked. May be called repeatedly; the last list shown is remembered in the holder's
// own properties.
void PreferencesView::fillTools(QWidget* holder, const QStringList& missing)
{
    // The same list again leaves the labels alone. "filled" is needed for the first call: a new
    // holder's unset "missing" reads as an empty list, which would equal "nothing missing" and
    // leave the line blank.
    if (holder->property("missing").toStringList() == missing && holder->property("filled").toBool())
        return;
    holder->setProperty("missing", missing);
    holder->setProperty("filled", true);
    auto* layout = static_cast<QVBoxLayout*>(holder->layout());
    // takeAt() hands over the item but deleting an item does not delete its widget, so both are
    // deleted here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (missing.isEmpty()) {
        layout->addWidget(pageparts::symbolLabel(QStringLiteral("checkmark.circle.fill"),
                                                 QStringLiteral("All four download tools are ready"), theme::font(14), theme::lime()));
        return;
    }
    // All the lines go into one widget, so the loop above removes them together on the next fill.
    auto* tools = new QWidget;
    auto* lines = new QVBoxLayout(tools);
    lines->setContentsMargins(0, 0, 0, 0);
    // Tight enough that the page keeps every control whole with all four tools missing.
    lines->setSpacing(2);
    lines->addWidget(pageparts::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                            QStringLiteral("Missing ") + missing.join(QStringLiteral(", ")), theme::font(14),
                                            theme::orange()));
    QLabel* how = pageparts::text(QStringLiteral("With Homebrew, run this in Terminal, then reopen the app."), theme::font(14),
                                  theme::muted());
    how->setWordWrap(true);
    lines->addWidget(how);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(14);
    QLabel* command = pageparts::text(QStringLiteral("brew install yt-dlp ffmpeg deno"), mono, theme::white());
    // Lets the user select the command with mouse or keyboard and copy it into Terminal.
    command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    command->setObjectName(QStringLiteral("command"));
    lines->addWidget(command);
    layout->addWidget(tools);
}
