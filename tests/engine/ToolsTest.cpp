/*
 * Checks how Transfer looks up helper programs in an ordered list of folders, and what its
 * language list holds. Fixture tests begin with three empty folders, put stub scripts, directories
 * or links into them, and compare the answers of Transfer::executable and Transfer::missingTools
 * with the paths they created. The place, kind and permission bits of an entry decide the expected
 * result. The last test needs no folders and checks the language codes alone.
 */
#include "engine/Transfer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The order counts: missingTools is compared as a whole list, so the right names in another order
// would fail.
const QStringList allTools = {QStringLiteral("yt-dlp"), QStringLiteral("ffmpeg"),
                              QStringLiteral("ffprobe"), QStringLiteral("deno")};

QString makeTool(const testsupport::TempDir& dir, const QString& folder, const QString& name,
                 bool executable = true)
{
    const QString path = dir.write(folder + QLatin1Char('/') + name, "#!/bin/sh\nexit 0\n");
    // The mode is set outright, so the umask has no say: 0600 for a plain file, 0711 for an
    // executable one.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(path, permissions);
    return path;
}

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This order is the search order, so "first" outranks "second" and "third".
        for (const char* name : {"first", "second", "third"}) {
            QDir().mkpath(dir.file(QLatin1String(name)));
            folders.append(dir.file(QLatin1String(name)));
        }
    }

    testsupport::TempDir dir;
    QStringList folders;
};

} // namespace

TEST_F(ToolsTest, NoToolsMeansAllMissingInOrder)
{
    EXPECT_EQ(Transfer::missingTools(folders), allTools);
    EXPECT_EQ(Transfer::executable(QStringLiteral("yt-dlp"), folders), std::nullopt);
}

TEST_F(ToolsTest, AllToolsPresentMeansNoneMissing)
{
    // Spread over all three folders, so the search has to look beyond the first one.
    makeTool(dir, QStringLiteral("first"), QStringLiteral("yt-dlp"));
    makeTool(dir, QStringLiteral("second"), QStringLiteral("ffmpeg"));
    makeTool(dir, QStringLiteral("third"), QStringLiteral("ffprobe"));
    makeTool(dir, QStringLiteral("third"), QStringLiteral("deno"));
    EXPECT_TRUE(Transfer::missingTools(folders).isEmpty());
}

TEST_F(ToolsTest, OnlyTheAbsentOnesAreListed)
{
    makeTool(dir, QStringLiteral("second"), QStringLiteral("ffmpeg"));
    makeTool(dir, QStringLiteral("first"), QStringLiteral("deno"));
    // The stubs were made in another order; the answer still follows the fixed order of allTools.
    EXPECT_EQ(Transfer::missingTools(folders),
              (QStringList{QStringLiteral("yt-dlp"), QStringLiteral("ffprobe")}));
}

TEST_F(ToolsTest, EarlierFolderWins)
{
    // The losing copy is made first, so only the folder order can explain the result.
    makeTool(dir, QStringLiteral("third"), QStringLiteral("ffmpeg"));
    const QString first = makeTool(dir, QStringLiteral("second"), QStringLiteral("ffmpeg"));
    EXPECT_EQ(Transfer::executable(QStringLiteral("ffmpeg"), folders), first);
}

TEST_F(ToolsTest, NonExecutableFileIsSkipped)
{
    // An unusable copy in an earlier folder must not end the search; the one in "third" is still
    // found.
    makeTool(dir, QStringLiteral("first"), QStringLiteral("ffprobe"), false);
    const QString later = makeTool(dir, QStringLiteral("third"), QStringLiteral("ffprobe"));
    EXPECT_EQ(Transfer::executable(QStringLiteral("ffprobe"), folders), later);

    // With no usable copy further on, the same situation gives no path at all.
    makeTool(dir, QStringLiteral("first"), QStringLiteral("deno"), false);
    EXPECT_EQ(Transfer::executable(QStringLiteral("deno"), folders), std::nullopt);
}

TEST_F(ToolsTest, FolderOfTheToolsNameIsSkipped)
{
    QDir().mkpath(dir.file(QStringLiteral("first/yt-dlp")));
    // A directory with its execute bit set would pass a bare permission test, so the lookup must
    // also look at the kind of entry.
    QFile::setPermissions(dir.file(QStringLiteral("first/yt-dlp")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(Transfer::executable(QStringLiteral("yt-dlp"), folders), std::nullopt);
}

TEST_F(ToolsTest, SymbolicLinkCountsByItsTarget)
{
    // The target lies outside the searched folders and has another name, so only the link can lead
    // to it.
    const QString target = makeTool(dir, QStringLiteral("elsewhere"), QStringLiteral("real-yt-dlp"));
    const QString link = dir.file(QStringLiteral("second/yt-dlp"));
    ASSERT_TRUE(QFile::link(target, link));
    const auto found = Transfer::executable(QStringLiteral("yt-dlp"), folders);
    ASSERT_TRUE(found);
    // The path in the tool folder is what runs, not the link's target.
    EXPECT_EQ(*found, link);

    // A dangling link and a link to a non-executable file do not count.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("nowhere")), dir.file(QStringLiteral("first/ffmpeg"))));
    const QString plain = makeTool(dir, QStringLiteral("elsewhere"), QStringLiteral("plain"), false);
    ASSERT_TRUE(QFile::link(plain, dir.file(QStringLiteral("second/ffmpeg"))));
    EXPECT_EQ(Transfer::executable(QStringLiteral("ffmpeg"), folders), std::nullopt);
}

TEST(Languages, FiftySevenCodesFirstEmpty)
{
    const QStringList& codes = Transfer::languages();
    ASSERT_EQ(codes.size(), 57);
    EXPECT_TRUE(codes.first().isEmpty());
    EXPECT_EQ(codes.at(1), QStringLiteral("en"));
    EXPECT_EQ(codes.at(2), QStringLiteral("ur"));
    EXPECT_EQ(codes.last(), QStringLiteral("zu"));
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), 57) << "codes are unique";
    // Starts at 1 because entry 0 is the empty code; the other 56 have two letters each.
    for (qsizetype i = 1; i < codes.size(); ++i)
        EXPECT_EQ(codes.at(i).size(), 2) << codes.at(i).toStdString();
}
