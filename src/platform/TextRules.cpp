#include "TextRules.h"

#include <QChar>
#include <QList>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace platform::text {

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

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

QString trimSpacesAndTabs(const QString& text)
{
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && blank(text.at(first)))
        ++first;
    while (last > first && blank(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

namespace {

bool isLineSeparator(char16_t unit)
{
    switch (unit) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QStringList splitLines(const QString& text)
{
    // Every separator is a control character, and grapheme clusters always break around
    // controls; the only cluster holding one is CR LF, whose two halves leave nothing but an
    // empty piece between them. Cutting at each separator unit is therefore the same as
    // walking the clusters, and it copes with lone surrogates.
    QStringList pieces;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size; ++at) {
        if (!isLineSeparator(text.at(at).unicode()))
            continue;
        if (at > start)
            pieces.append(text.mid(start, at - start));
        start = at + 1;
    }
    if (size > start)
        pieces.append(text.mid(start));
    return pieces;
}

namespace {

// The explicit direction embeddings, overrides and isolates, which reorder what follows them.
bool directionControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool breaksLine(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// Whether singleLine would change the text. Every character it replaces or drops lies in
// the Basic Multilingual Plane, so code units suffice; a broken surrogate pair counts too.
bool needsCleaning(const QString& text)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t unit = text.at(index).unicode();
        if (QChar::isHighSurrogate(unit) && index + 1 < text.size()
            && QChar::isLowSurrogate(text.at(index + 1).unicode())) {
            ++index;
            continue;
        }
        if (QChar::isSurrogate(unit) || directionControl(unit) || breaksLine(unit))
            return true;
    }
    return false;
}

} // namespace

QString singleLine(const QString& text)
{
    // Rows ask for this on every paint; the usual clean text goes back shared, uncopied.
    if (!needsCleaning(text))
        return text;
    QString result;
    result.reserve(text.size());
    const QList<uint> points = text.toUcs4();
    for (const uint point : points) {
        const char32_t c = point;
        if (directionControl(c))
            continue;
        if (breaksLine(c)) {
            result.append(QLatin1Char(' '));
            continue;
        }
        if (QChar::requiresSurrogates(c)) {
            result.append(QChar(QChar::highSurrogate(c)));
            result.append(QChar(QChar::lowSurrogate(c)));
        } else {
            result.append(QChar(char16_t(c)));
        }
    }
    return result;
}

} // namespace platform::text
