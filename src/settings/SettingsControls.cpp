/*
 * Small controls for settings forms: a labelled switch, a wrapping note, a titled picker and a
 * hairline. The switch and the picker keep showing a value apart from choosing one: a user's
 * action runs the callback given at construction, while set() moves the display with signals
 * blocked. They don't read stored settings, so whoever builds them has to call set() at the start
 * and after each change from elsewhere.
 */
#include "settings/SettingsControls.h"

#include "window/Controls.h"
#include "window/Theme.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

SwitchRow::SwitchRow(const QString& label, std::function<void(bool)> write, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(label, this)), m_switch(new Switch(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    layout->addWidget(m_label, 1, Qt::AlignVCenter);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter | Qt::AlignRight);
    m_switch->setAccessibleName(label);
    setMinimumHeight(22);
    // Qt emits clicked for a user's press but not for setChecked(), which is why it is used here
    // and not toggled. `write` is called without a check, so it must hold a function.
    connect(m_switch, &QAbstractButton::clicked, this, [write = std::move(write)](bool on) { write(on); });
}

QString SwitchRow::label() const
{
    return m_label->text();
}

bool SwitchRow::value() const
{
    return m_switch->isChecked();
}

void SwitchRow::set(bool on)
{
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(on);
}

NoteLabel::NoteLabel(QWidget* parent) : QLabel(parent)
{
    setFont(theme::font(12));
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, theme::muted());
    setPalette(colours);
}

void NoteLabel::setNote(const QString& text)
{
    // The second test lets a first call with an empty note through: m_note is empty then too, but
    // no markup or accessible name has been set yet.
    if (text == m_note && !this->text().isEmpty())
        return;
    m_note = text;
    // Three points of extra spacing between lines, as a proportion of the font's own.
    const int spacing = QFontMetrics(font()).lineSpacing();
    // Integer arithmetic: a line spacing of 15 gives 18 * 100 / 15 = 120 percent, and 16 gives
    // 118. A spacing of zero falls back to 100 and avoids the division.
    const int percent = spacing > 0 ? (spacing + 3) * 100 / spacing : 100;
    setText(QStringLiteral("<div style=\"line-height:%1%\">%2</div>").arg(percent).arg(text.toHtmlEscaped()));
    setAccessibleName(text);
}

PickerField::PickerField(const QString& title, const QList<PickerRow>& rows, int width,
                         std::function<void(const QVariant&)> choose, QWidget* parent)
    : QWidget(parent), m_title(title), m_titleLabel(new QLabel(title, this)), m_popup(new QComboBox(this)),
      m_rows(rows), m_choose(std::move(choose))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_titleLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_popup, 1);
    for (const PickerRow& row : m_rows)
        m_popup->addItem(row.text, row.value);
    m_popup->setAccessibleName(title);
    // Adding the first item to an empty combo box selects it; this clears that, so no row looks
    // chosen before set() is called.
    m_popup->setCurrentIndex(-1);
    setFixedWidth(width);
    connect(m_popup, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_rows.size() && m_choose)
            m_choose(m_rows.at(index).value);
    });
}

QStringList PickerField::texts() const
{
    QStringList result;
    for (const PickerRow& row : m_rows)
        result.append(row.text);
    return result;
}

QString PickerField::current() const
{
    return m_popup->currentIndex() >= 0 ? m_popup->currentText() : QString();
}

void PickerField::set(const QVariant& value)
{
    // The scan runs to the end, so of several rows with an equal value the last is shown. Without
    // a match, -1 clears the display.
    int found = -1;
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).value == value)
            found = i;
    const QSignalBlocker quiet(m_popup);
    m_popup->setCurrentIndex(found);
}

bool PickerField::choose(const QString& text)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).text == text) {
            m_popup->setCurrentIndex(i);
            // setCurrentIndex() does not emit activated, so it is emitted by hand to run the same
            // handler as a user's choice. That happens even if the row was already shown.
            emit m_popup->activated(i);
            return true;
        }
    }
    return false;
}

void PickerField::setTitleHidden(bool hidden)
{
    // The whole field keeps its fixed width, so the pop-up grows into the room a hidden title
    // leaves.
    m_titleLabel->setVisible(!hidden);
}

Rule::Rule(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Rule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor hairline = Qt::white;
    hairline.setAlphaF(0.12f);
    painter.fillRect(rect(), hairline);
}
