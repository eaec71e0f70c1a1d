/*
 * Runs one test body over two functions that move a file to a free name; both return 0 on success
 * and an errno value otherwise. The int parameter picks the function inside move(): 0 for
 * exclusiveRename, 1 for exclusiveRenameByLink.
 */
#include "support/TestSupport.h"

#include "platform/ExclusiveRename.h"

#include <QFile>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using testsupport::TempDir;

// Both ways of moving a file into place: neither ever replaces what is there.
class ExclusiveRename : public ::testing::TestWithParam<int> {
protected:
    int move(const QString& from, const QString& to)
    {
        return GetParam() == 0 ? platform::exclusiveRename(from, to) : platform::exclusiveRenameByLink(from, to);
    }
};

TEST_P(ExclusiveRename, MovesOrRefuses)
{
    TempDir dir;
    const QString from = dir.write(QStringLiteral("new"), "new");
    const QString taken = dir.write(QStringLiteral("taken"), "old");

    // A refusal must leave both files as they were; the same source is used again for the moves
    // below.
    EXPECT_EQ(move(from, taken), EEXIST);
    EXPECT_EQ(testsupport::readAll(taken), "old");
    EXPECT_TRUE(QFile::exists(from));

    // A dangling symbolic link is an existing name too, and is not followed.
    QFile::link(dir.file(QStringLiteral("nowhere")), dir.file(QStringLiteral("link")));
    EXPECT_EQ(move(from, dir.file(QStringLiteral("link"))), EEXIST);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("nowhere"))));

    // The space and the non-ASCII dash also check that the name is encoded properly for the system
    // call.
    const QString free = dir.file(QStringLiteral("free – name"));
    EXPECT_EQ(move(from, free), 0);
    EXPECT_EQ(testsupport::readAll(free), "new");
    EXPECT_FALSE(QFile::exists(from));

    EXPECT_EQ(move(dir.file(QStringLiteral("absent")), dir.file(QStringLiteral("other"))), ENOENT);
}

INSTANTIATE_TEST_SUITE_P(BothWays, ExclusiveRename, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& value) {
                             // Becomes the last part of the test name, where googletest accepts
                             // only letters, digits and underscores.
                             return std::string(value.param == 0 ? "renameat2" : "linkThenUnlink");
                         });
