#include "library/view/DownloadListCard.h"

#include "ui/Controls.h"
#include "library/view/DownloadListLook.h"
#include "platform/TextRules.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr int outer = 12;
constexpr int inner = 14;
constexpr int faceWidth = 318;
constexpr int symbolSize = 20;
constexpr int gap = 10;
constexpr int closeSize = 22;
// Two lines of the card hold a few dozen characters; like a row, the card shapes no more than
// this of a title, so a title of megabytes (a history may hold such) costs no more than a
// short one. The tooltip keeps the whole title.
constexpr qsizetype longestShaped = 2000;

QFont headlineFont()
{
    return theme::font(13, QFont::DemiBold);
}

QFont titleFont()
{
    return theme::font(12);
}

int textWidth()
{
    return faceWidth - 2 * inner - symbolSize - gap - gap - closeSize;
}

// Paints itself; the card only gives it its shadow.
class CardFace : public QWidget {
public:
    explicit CardFace(DownloadListCard* card) : QWidget(card), m_card(card) {}

    QStringList lines;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::card());
        painter.drawRoundedRect(QRectF(rect()), 12, 12);

        painter.setPen(theme::lime());
        symbol::draw(painter, QRect(inner, inner - 1, symbolSize, symbolSize), QStringLiteral("checkmark.circle"),
                     symbolSize);

        const int left = inner + symbolSize + gap;
        const QFontMetrics headline(headlineFont());
        painter.setFont(headlineFont());
        painter.setPen(theme::white());
        painter.drawText(QRect(left, inner, textWidth(), headline.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         m_card->headline());

        const QFontMetrics title(titleFont());
        painter.setFont(titleFont());
        painter.setPen(theme::muted());
        int y = inner + headline.height() + 5;
        for (const QString& line : lines) {
            painter.drawText(QRect(left, y, textWidth(), title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             line);
            y += title.height();
        }
    }

private:
    DownloadListCard* m_card;
};

} // namespace

DownloadListCard::DownloadListCard(QWidget* parent) : QWidget(parent), m_face(new CardFace(this))
{
    setObjectName(QStringLiteral("completionCard"));
    auto* shadow = new QGraphicsDropShadowEffect(m_face);
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 0);
    shadow->setColor(theme::cardShadow());
    m_face->setGraphicsEffect(shadow);

    m_close = new SymbolButton(QStringLiteral("xmark"), 14, {closeSize, closeSize}, m_face);
    m_close->setObjectName(QStringLiteral("closeCard"));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    connect(m_close, &QAbstractButton::clicked, this, &DownloadListCard::closed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void DownloadListCard::setText(const QString& headline, const QString& title)
{
    m_headline = headline;
    qsizetype shaped = std::min(title.size(), longestShaped);
    // The cut never splits a character in two.
    if (shaped < title.size() && shaped > 0 && title.at(shaped - 1).isHighSurrogate())
        --shaped;
    m_title = platform::text::singleLine(title.left(shaped));
    static_cast<CardFace*>(m_face)->lines = titleLines();
    setToolTip(listlook::plainTip(title));
    // The texts are painted, so assistive tools get them here: the headline as the name and
    // the title, without the tooltip's markup, as the description.
    setAccessibleName(m_headline);
    setAccessibleDescription(m_title);
    resize(sizeHint());
    m_face->update();
}

QStringList DownloadListCard::titleLines() const
{
    // At most two lines; the second ends in an ellipsis when the title goes on.
    QStringList lines;
    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    QTextLayout layout(m_title, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(textWidth());
        if (lines.size() == 1) {
            lines.append(metrics.elidedText(m_title.mid(line.textStart()), Qt::ElideRight, textWidth()));
            break;
        }
        lines.append(m_title.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QStringList DownloadListCard::lines() const
{
    return static_cast<CardFace*>(m_face)->lines;
}

int DownloadListCard::contentHeight() const
{
    const int lines = int(static_cast<CardFace*>(m_face)->lines.size());
    const int text = QFontMetrics(headlineFont()).height() + (lines > 0 ? 5 : 0)
        + lines * QFontMetrics(titleFont()).height();
    return std::max({text, symbolSize, closeSize}) + 2 * inner;
}

QSize DownloadListCard::sizeHint() const
{
    return {faceWidth + 2 * outer, contentHeight() + 2 * outer};
}

void DownloadListCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_face->setGeometry(outer, outer, faceWidth, contentHeight());
    m_close->move(faceWidth - inner - closeSize + 4, inner - 4);
}

void DownloadListCard::paintEvent(QPaintEvent*) {}
