#include "support/FakeTools.h"
#include "support/TestSupport.h"
#include "support/ui/RecordingDesktop.h"
#include "ui/DesktopService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <optional>

TEST(DesktopService, WithoutAFileManagerOpensTheFolder)
{
    testsupport::TempDir dir;
    const QString file = dir.write(QStringLiteral("Saved/video.mp4"), "x");
    const QString folder = QFileInfo(file).absolutePath();
    for (const bool works : {true, false}) {
        // The desktop without a file manager: what falls back to opening a folder is recorded.
        testsupport::RecordingDesktop desktop;
        desktop.realFileManagerRules = true;
        desktop.openWorks = works;
        std::optional<bool> revealed;
        std::optional<bool> shown;
        desktop.reveal(file, [&revealed](bool ok) { revealed = ok; });
        desktop.showFolder(folder, [&shown](bool ok) { shown = ok; });
        // Both callbacks may come later, so the wait ends only when each optional holds a value,
        // whichever value that is.
        ASSERT_TRUE(testsupport::waitFor([&] { return revealed && shown; }, 5000));
        EXPECT_EQ(*revealed, works);
        EXPECT_EQ(*shown, works);
        EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder)}))
            << "a file's reveal falls back to its folder";
    }
}

TEST(DesktopService, AMissingFolderIsNotOpened)
{
    testsupport::RecordingDesktop desktop;
    desktop.realFileManagerRules = true;
    std::optional<bool> shown;
    desktop.showFolder(QDir::tempPath() + QStringLiteral("/ostrel-no-such-folder"), [&shown](bool ok) { shown = ok; });
    // There is no wait here: for a missing folder the callback has to run before showFolder
    // returns.
    ASSERT_TRUE(shown);
    EXPECT_FALSE(*shown);
    EXPECT_TRUE(desktop.opened.isEmpty());
}

namespace {

// A desktop opener on PATH that records what it was asked and ends with `status`.
struct FakeOpener {
    testsupport::TempDir dir;
    // Read while the members are initialised, before the constructor body replaces PATH, so the
    // destructor can put the old value back.
    QByteArray savedPath = qgetenv("PATH");

    explicit FakeOpener(int status)
    {
        // The script appends its first argument to a file beside itself, found through $0, and
        // exits with the given status.
        testsupport::writeScript(dir.path(), QStringLiteral("xdg-open"),
                                 "printf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/asked\"\nexit "
                                     + QByteArray::number(status));
        // The folder comes first so that this opener is found before an installed one; the system
        // folders stay because the script needs dirname.
        qputenv("PATH", QFile::encodeName(dir.path()) + ":/usr/bin:/bin");
    }
    ~FakeOpener() { qputenv("PATH", savedPath); }
    QString asked() const { return QString::fromUtf8(testsupport::readAll(dir.file(QStringLiteral("asked")))).trimmed(); }
};

} // namespace

TEST(DesktopService, OpenReportsWhatTheOpenerAnswered)
{
    testsupport::TempDir files;
    const QString movie = files.write(QStringLiteral("clip.mp4"), "x");
    for (const int status : {0, 3, 4}) {
        SCOPED_TRACE(status);
        // A new opener for each status brings a new folder, so the record holds this round's
        // request alone. It stands before the service, so PATH is already changed when the service
        // is made.
        FakeOpener opener(status);
        DesktopService desktop;
        std::optional<bool> opened;
        desktop.open(QUrl::fromLocalFile(movie), [&opened](bool ok) { opened = ok; });
        EXPECT_FALSE(opened) << "the answer comes from the opener's exit";
        ASSERT_TRUE(testsupport::waitFor([&] { return opened.has_value(); }, 10000));
        // Only exit status 0 counts as opened; 3 and 4 must both come back as false.
        EXPECT_EQ(*opened, status == 0);
        EXPECT_EQ(opener.asked(), movie);
    }
}
