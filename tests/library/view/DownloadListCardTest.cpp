/*
 * Checks the notice card by itself, with no list or library behind it. The first test gives it
 * titles from a few words to two million characters and checks that a bounded prefix is laid out
 * on at most two lines while the tooltip keeps the whole. The second reads the card's texts
 * through the accessibility interface and presses its close button there, expecting one closed
 * signal.
 */
#include "library/view/DownloadListCard.h"
#include "ui/Controls.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QSignalSpy>

namespace {

const QChar ellipsis(0x2026);

TEST(DownloadListCard, ShowsTwoLinesOfATitleAndShapesAtMostItsStart)
{
    struct Row {
        const char* name;
        QString title;
        qsizetype lines;
        bool elided;
    };
    // A face with a smile, outside the basic plane: two UTF-16 units.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    // In the last row 1999 letters come before the two-unit smile, so a cut at 2000 units would
    // keep only its first half. The title laid out must then stop at 1999.
    const Row rows[] = {
        {"short", QStringLiteral("A short video"), 1, false},
        {"three lines' worth", QString(40, QLatin1Char('w')) + " " + QString(40, QLatin1Char('w')) + " "
                                   + QString(40, QLatin1Char('w')),
         2, true},
        {"2 MB on one line", QString(2'000'000, QLatin1Char('a')), 2, true},
        {"2 MB of words", QStringLiteral("word ").repeated(400'000), 2, true},
        {"a wide character across the cut", QString(1999, QLatin1Char('b')) + smile + QString(5000, QLatin1Char('c')), 2,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DownloadListCard card;
        card.setText(QStringLiteral("Download Complete"), row.title);
        EXPECT_EQ(card.headline(), QStringLiteral("Download Complete"));
        // Together with the prefix check below, this shows that the title is cut at its end and
        // not altered elsewhere.
        EXPECT_LE(card.title().size(), 2000);
        EXPECT_TRUE(row.title.startsWith(card.title()));
        // No half of a character is left at the end of what is laid out.
        EXPECT_FALSE(!card.title().isEmpty() && card.title().back().isHighSurrogate());
        const QStringList lines = card.lines();
        // Fatal, because the next line reads the last line of the list, which must not be empty.
        ASSERT_EQ(lines.size(), row.lines);
        EXPECT_EQ(lines.back().endsWith(ellipsis), row.elided);
        for (const QString& line : lines)
            EXPECT_LE(line.size(), 200);
        // The tooltip holds the whole title.
        EXPECT_GE(card.toolTip().size(), row.title.size());
        // The card keeps its size whatever the length of the title.
        EXPECT_LE(card.sizeHint().height(), 200);
        // Grabbing paints the card, so the drawing code runs on the very long titles too.
        EXPECT_FALSE(card.grab().toImage().isNull());
    }
}

} // namespace

TEST(DownloadListCard, AssistiveToolsReadItsTextsAndPressClose)
{
    const QString title = QString::fromUtf8("Tëst “clip” | one: 東京 & <b>");
    DownloadListCard card;
    card.setText(QStringLiteral("Download Complete"), title);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&card);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Download Complete"));
    EXPECT_EQ(face->text(QAccessible::Description), title);

    QSignalSpy closed(&card, &DownloadListCard::closed);
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(card.closeButton())->actionInterface();
    ASSERT_TRUE(actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The press goes through the accessibility action and not a mouse event, yet has to end in the
    // same signal.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(closed.count(), 1);
}
