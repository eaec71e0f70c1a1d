#include "TextRules.h"

#include <QChar>
#include <QList>
#include <algorithm>

namespace platform::text {

bool isWhitespaceOrNewline(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85;
}

bool isControl(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool containsWhitespaceOrNewline(const QString& text)
{
    const QList<uint> points = text.toUcs4();
    return std::any_of(points.begin(), points.end(), [](uint c) { return isWhitespaceOrNewline(c); });
}

bool containsControl(const QString& text)
{
    const QList<uint> points = text.toUcs4();
    return std::any_of(points.begin(), points.end(), [](uint c) { return isControl(c); });
}

QString trimmed(const QString& text)
{
    const QList<uint> points = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = points.size();
    while (first < last && isWhitespaceOrNewline(points.at(first)))
        ++first;
    while (last > first && isWhitespaceOrNewline(points.at(last - 1)))
        --last;
    if (first == 0 && last == points.size())
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + first, last - first);
}

} // namespace platform::text
