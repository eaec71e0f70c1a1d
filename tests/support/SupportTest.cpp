// The shared support's own promises: a tool it cannot put in place, or media it cannot make,
// fails the test that asked, saying why.
#include "support/FakeTools.h"
#include "support/Media.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using testsupport::TempDir;

// The folders deep/tools do not exist beforehand, so this covers making the parents as well as the
// copy. Comparing the bytes with the built fake shows that the right program was copied.
TEST(InstallFake, PutsARunnableCopyOfTheBuiltFakeWhereItIsAsked)
{
    TempDir dir;
    const QString target = dir.file(QStringLiteral("deep/tools/yt-dlp"));
    ASSERT_TRUE(testsupport::installFake(QStringLiteral("fake-yt-dlp"), target));
    EXPECT_TRUE(QFileInfo(target).isExecutable());
    EXPECT_EQ(testsupport::readAll(target), testsupport::readAll(testsupport::fakeTool(QStringLiteral("fake-yt-dlp"))));
}

// Three ways to fail, each with its own message: a fake that was never built, a target already
// taken, and a parent that is a plain file.
TEST(InstallFake, ACopyThatCannotBeMadeFailsTheTestNamingIt)
{
    TempDir dir;
    const QString taken = dir.write(QStringLiteral("tools/yt-dlp"), "already here");
    const QString blocked = dir.write(QStringLiteral("plain file"), "not a folder");
    bool placed = true;
    // The macro catches the failure installFake reports and passes only if there is exactly one,
    // holding this text. `placed` is set to true before each try, so the false checked afterwards
    // must come from the call.
    EXPECT_NONFATAL_FAILURE(placed = testsupport::installFake(QStringLiteral("fake-none"), dir.file("yt-dlp")),
                            "is not built");
    EXPECT_FALSE(placed);
    placed = true;
    EXPECT_NONFATAL_FAILURE(placed = testsupport::installFake(QStringLiteral("fake-yt-dlp"), taken),
                            "could not copy");
    EXPECT_FALSE(placed);
    // The refused copy must leave the file that was there as it was.
    EXPECT_EQ(testsupport::readAll(taken), "already here");
    placed = true;
    // `blocked` is a file, so no folder of that path can be made to hold yt-dlp.
    EXPECT_NONFATAL_FAILURE(placed = testsupport::installFake(QStringLiteral("fake-yt-dlp"), blocked + "/yt-dlp"),
                            "could not make the tool folder");
    EXPECT_FALSE(placed);
}

TEST(LinkTool, LinksAnInstalledProgramAndRefusesAMissingOne)
{
    TempDir dir;
    ASSERT_TRUE(testsupport::linkTool(QStringLiteral("/bin/true"), dir.file(QStringLiteral("deno"))));
    // Running the link shows that it leads to a working program: /bin/true exits with 0.
    EXPECT_EQ(QProcess::execute(dir.file(QStringLiteral("deno")), {}), 0);
    bool placed = true;
    // The program linked to is a path in the empty part of the test's own folder, so it is missing
    // on every machine.
    EXPECT_NONFATAL_FAILURE(placed = testsupport::linkTool(dir.file(QStringLiteral("missing")),
                                                           dir.file(QStringLiteral("ffmpeg"))),
                            "is not an installed program");
    EXPECT_FALSE(placed);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("ffmpeg"))));
}

// Uses the default fake, so the folder must hold four runnable tools under the names given below.
TEST(MakeTransferTools, HoldsTheFakeTheRealMediaToolsAndADeno)
{
    TempDir dir;
    ASSERT_TRUE(testsupport::makeTransferTools(dir.path()));
    for (const char* name : {"yt-dlp", "ffmpeg", "ffprobe", "deno"})
        EXPECT_TRUE(QFileInfo(dir.file(QString::fromLatin1(name))).isExecutable()) << name;
    // Both sides are resolved to the final file, because /usr/bin/ffprobe may itself be a link on
    // some systems.
    EXPECT_EQ(QFileInfo(dir.file(QStringLiteral("ffprobe"))).canonicalFilePath(),
              QFileInfo(QStringLiteral("/usr/bin/ffprobe")).canonicalFilePath());
}

TEST(MakeMedia, MakesTheFileOrCarriesFfmpegsOwnComplaint)
{
    TempDir dir;
    // None of the folders in this path exist yet; ffmpeg does not make them, so makeMedia has to.
    const QString made = dir.file(QStringLiteral("in/a/folder/tone.wav"));
    EXPECT_TRUE(testsupport::makeMedia(made, {"-f", "lavfi", "-i", "sine=duration=0.1"}));
    EXPECT_GT(QFileInfo(made).size(), 0);

    // lavfi has no source of this name, so ffmpeg exits with an error and the result must be a
    // failure. It is kept in a variable and examined, which keeps it from failing this test.
    const ::testing::AssertionResult refused =
        testsupport::makeMedia(dir.file(QStringLiteral("bad.wav")), {"-f", "lavfi", "-i", "no-such-source"});
    EXPECT_FALSE(refused);
    EXPECT_NE(std::string(refused.message()).find("no-such-source"), std::string::npos) << refused.message();
}

TEST(MadeOnce, MakesAFileTheFirstTimeItIsAskedFor)
{
    // Counts how often madeOnce asks for the arguments, which it does only when it is about to
    // make the file.
    int made = 0;
    const auto arguments = [&made] {
        ++made;
        return QStringList{"-f", "lavfi", "-i", "sine=duration=0.1"};
    };
    // The cache lasts for the whole process, so this name must stay unique to this test: had
    // another test made once.wav earlier, the count would be 0 instead of 1.
    const QString first = testsupport::madeOnce(QStringLiteral("once.wav"), arguments);
    EXPECT_EQ(testsupport::madeOnce(QStringLiteral("once.wav"), arguments), first);
    EXPECT_EQ(made, 1);
    EXPECT_GT(QFileInfo(first).size(), 0);
}
