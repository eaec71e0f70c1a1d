// The parts every settings page is built from: the sheet's switch rows and notes, and a few
// plain texts.
#include "settings/PageParts.h"
#include "settings/NotificationPermission.h"
#include "settings/PreferencesView.h"
#include "library/Library.h"
#include "ui/Controls.h"
#include "ui/Symbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pageparts {

// Hands the layout back through the reference so the caller can fill it. The page has no parent
// yet; the layout or scroll area it is put into takes ownership.
QWidget* stack(int spacing, QVBoxLayout*& layout)
{
    auto* page = new QWidget;
    layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return page;
}

// Plain text format keeps QLabel from reading markup in the content, and the colour goes into
// WindowText, the role a label draws its text with.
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

QWidget* symbolLabel(const QString& name, const QString& content, const QFont& font, const QColor& colour)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The symbol is sized from the font, so a 14 pixel font gives 16. The font must be sized in
    // pixels, since pixelSize() is -1 for one sized in points.
    layout->addWidget(new SymbolView(name, font.pixelSize() + 2, colour));
    QLabel* label = text(content, font, colour);
    label->setObjectName(QStringLiteral("text"));
    layout->addWidget(label);
    layout->addStretch(1);
    row->setAccessibleName(content);
    return row;
}

} // namespace pageparts

SwitchRow* PreferencesView::row(const QString& label, std::function<bool()> read,
                                const std::function<void(bool)>& write)
{
    auto* entry = new SwitchRow(label);
    connect(entry, &SwitchRow::toggled, this, write);
    // refresh() runs over a copy of m_refreshers, so a refresher can still be called after its row
    // is gone; the guard then makes it do nothing.
    QPointer<SwitchRow> guard(entry);
    m_refreshers.append([guard, read = std::move(read)] {
        if (guard)
            guard->setChecked(read());
    });
    return entry;
}

SwitchRow* PreferencesView::preference(const QString& label, bool Preferences::*field)
{
    return row(
        label, [this, field] { return m_model->preferences().*field; },
        [this, field](bool on) {
            // The whole set is copied, changed in one field and handed back, so the other
            // preferences keep their values.
            Preferences preferences = m_model->preferences();
            preferences.*field = on;
            m_model->setPreferences(preferences);
            refresh();
        });
}

SwitchRow* PreferencesView::tuning(const QString& label, bool Tuning::*field)
{
    return row(
        label, [this, field] { return m_model->options().tune().*field; },
        [this, field](bool on) {
            // The tuning sits inside the options, so both are copied and the changed tuning is put
            // back before the options are stored.
            TransferOptions options = m_model->options();
            Tuning tune = options.tune();
            tune.*field = on;
            options.setTune(tune);
            m_model->setOptions(options);
            refresh();
        });
}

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

NoteText* PreferencesView::hint(const QString& english, const QString& romanUrdu)
{
    auto* note = new NoteText;
    QPointer<NoteText> guard(note);
    m_refreshers.append([this, guard, english, romanUrdu] {
        if (!guard)
            return;
        // The language is looked up at each refresh, so a note changes language in place, without
        // the page being rebuilt.
        const QString& text = urdu() ? romanUrdu : english;
        if (guard->text() != text)
            guard->setText(text);
    });
    return note;
}
