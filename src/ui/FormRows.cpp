/*
 * Builds a titled pop-up picker and a thin separator line for forms. Rows enter the combo box in
 * the order of `m_rows`, so one index serves both. A user's pick travels through `activated` to
 * `m_choose`, and `choose` takes the same path, while `set` changes the row shown without calling
 * back.
 */
#include "ui/FormRows.h"

#include "ui/Theme.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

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
    // A combo box is named by its value on this desktop; the title reaches assistive tools
    // as its label, shown or not.
    m_titleLabel->setBuddy(m_popup);
    // Adding the first item selects it, so the selection is cleared until `set` or a pick.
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
    int found = -1;
    // The search runs to the end, so of several rows with an equal value the last is shown; no
    // match leaves -1, which clears the pop-up.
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
            // `setCurrentIndex` does not emit `activated`, so it is emitted by hand to reach the
            // constructor's handler. Of rows with the same text, the first is taken.
            emit m_popup->activated(i);
            return true;
        }
    }
    return false;
}

void PickerField::setTitleHidden(bool hidden)
{
    // A hidden label gives up its place in the layout, and the pop-up stretches over the fixed
    // width.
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
    QColor hairline = theme::white();
    hairline.setAlphaF(0.14f);
    painter.fillRect(rect(), hairline);
}
