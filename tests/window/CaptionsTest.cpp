/*
 * Checks the table of caption languages: 56 entries with distinct codes, sorted by name, found by
 * code and built once.
 */
#include "window/Captions.h"

#include <QSet>
#include <gtest/gtest.h>

TEST(Captions, AreSortedEnglishNames)
{
    const auto& languages = captions::languages();
    ASSERT_EQ(languages.size(), 56);
    QSet<QString> codes;
    for (qsizetype i = 0; i < languages.size(); ++i) {
        EXPECT_FALSE(languages.at(i).first.isEmpty());
        codes.insert(languages.at(i).first);
        if (i > 0) {
            EXPECT_LE(QString::compare(languages.at(i - 1).second, languages.at(i).second, Qt::CaseSensitive), 0)
                << languages.at(i).second.toStdString();
        }
    }
    // A repeated code would collapse in the set, so only 56 distinct codes reach this size.
    EXPECT_EQ(codes.size(), 56);
    EXPECT_EQ(captions::name(QStringLiteral("de")), QStringLiteral("German"));
    EXPECT_EQ(captions::name(QStringLiteral("ur")), QStringLiteral("Urdu"));
    EXPECT_EQ(languages.first().second, QStringLiteral("Afrikaans"));
    EXPECT_EQ(&languages, &captions::languages()) << "built once";
}
