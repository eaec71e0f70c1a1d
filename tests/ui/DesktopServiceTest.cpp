#include "support/TestSupport.h"
#include "ui/DesktopService.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <optional>

namespace {

// The desktop without a file manager: what falls back to opening a folder is recorded.
class NoFileManager : public DesktopService {
public:
    NoFileManager()
        : DesktopService(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/ostrel-no-bus"),
                                                       QStringLiteral("ostrel-ui-no-bus")))
    {
    }
    QList<QUrl> opened;
    bool openWorks = true;
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return openWorks;
    }
};

} // namespace

TEST(DesktopService, WithoutAFileManagerOpensTheFolder)
{
    testsupport::TempDir dir;
    const QString file = dir.write(QStringLiteral("Saved/video.mp4"), "x");
    const QString folder = QFileInfo(file).absolutePath();
    for (const bool works : {true, false}) {
        NoFileManager desktop;
        desktop.openWorks = works;
        std::optional<bool> revealed;
        std::optional<bool> shown;
        desktop.reveal(file, [&revealed](bool ok) { revealed = ok; });
        desktop.showFolder(folder, [&shown](bool ok) { shown = ok; });
        ASSERT_TRUE(testsupport::waitFor([&] { return revealed && shown; }, 5000));
        EXPECT_EQ(*revealed, works);
        EXPECT_EQ(*shown, works);
        EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder)}))
            << "a file's reveal falls back to its folder";
    }
}

TEST(DesktopService, AMissingFolderIsNotOpened)
{
    NoFileManager desktop;
    std::optional<bool> shown;
    desktop.showFolder(QDir::tempPath() + QStringLiteral("/ostrel-no-such-folder"), [&shown](bool ok) { shown = ok; });
    ASSERT_TRUE(shown);
    EXPECT_FALSE(*shown);
    EXPECT_TRUE(desktop.opened.isEmpty());
}
