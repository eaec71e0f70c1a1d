/*
 * Checks which characters a trim strips from the ends, and how an empty list encodes.
 */
#include "library/LinkFiles.h"
#include "platform/TextRules.h"

#include <gtest/gtest.h>

TEST(LinkFiles, TrimBlanksKeepsLineBreaks)
{
    EXPECT_EQ(platform::text::trimSpacesAndTabs(QStringLiteral(" \t a b \t")), QStringLiteral("a b"));
    // The no-break space and the em space go too, not just ASCII blanks.
    EXPECT_EQ(platform::text::trimSpacesAndTabs(QStringLiteral("\u00a0x\u2003")), QStringLiteral("x"));
    EXPECT_EQ(platform::text::trimSpacesAndTabs(QStringLiteral("\nx\n")), QStringLiteral("\nx\n"));
    EXPECT_EQ(linkfiles::encode({}, false), QByteArray("\n"));
    EXPECT_EQ(linkfiles::encode({}, true), QByteArray("[]"));
}
