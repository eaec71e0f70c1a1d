#include "window/Captions.h"

#include "engine/Transfer.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>

namespace captions {

namespace {

QString englishName(const QString& code)
{
    const QLocale locale(code);
    // An unknown code gives the C locale back; it has no name of its own for the code.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return code;
    const QString name = QLocale::languageToString(locale.language());
    return name.isEmpty() ? code : name;
}

} // namespace

const QList<QPair<QString, QString>>& languages()
{
    static const QList<QPair<QString, QString>> table = [] {
        QList<QPair<QString, QString>> pairs;
        const QStringList& codes = Transfer::languages();
        for (qsizetype i = 1; i < codes.size(); ++i)
            pairs.append({codes.at(i), englishName(codes.at(i))});
        // Plain code-point order of the canonical (NFC) form, not a locale collation.
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
            const QString left = a.second.normalized(QString::NormalizationForm_C);
            const QString right = b.second.normalized(QString::NormalizationForm_C);
            return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                                [](QChar x, QChar y) { return x.unicode() < y.unicode(); });
        });
        return pairs;
    }();
    return table;
}

QString name(const QString& code)
{
    for (const auto& pair : languages()) {
        if (pair.first == code)
            return pair.second;
    }
    return code;
}

} // namespace captions
