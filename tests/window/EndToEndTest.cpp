// The whole road of one link through the real parts: the window's Smart Mode paste, the
// library, a real Transfer running the fake yt-dlp, the saved-file check, and the probe of the
// saved file with the real ffprobe and ffmpeg once its row is on screen.
#include "WindowFixture.h"
#include "engine/RealParts.h"

#include "engine/Transfer.h"
#include "support/FakeTools.h"
#include "support/Media.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// A tool folder with the fake yt-dlp, the real ffmpeg and ffprobe, and a stand-in deno.
QString makeTools(const testsupport::TempDir& dir)
{
    const QString tools = dir.file(QStringLiteral("tools"));
    EXPECT_TRUE(testsupport::makeTransferTools(tools));
    dir.write(QStringLiteral("tools/scenario"), "single\n");
    // The media file the fake hands out for every saved ".mp4".
    EXPECT_TRUE(testsupport::makeMedia(tools + QStringLiteral("/media.mp4"),
                                       {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("testsrc=size=96x64:rate=10"), QStringLiteral("-t"),
                                        QStringLiteral("1"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}));
    return tools;
}

} // namespace

TEST(EndToEnd, APastedLinkIsSavedVerifiedAndProbed)
{
    testsupport::TempDir dir;
    const QString tools = makeTools(dir);
    ASSERT_TRUE(QFileInfo(tools + QStringLiteral("/media.mp4")).size() > 0);

    Library::Environment environment;
    environment.make = Transfer::factory({tools});
    environment.probe = engine::mediaProbe({tools});
    Library library(dir.file(QStringLiteral("history.json")), environment);
    TransferOptions options = library.options();
    options.directory = dir.file(QStringLiteral("Saved videos"));
    library.setOptions(options);
    Preferences preferences = library.preferences();
    preferences.smart = true;
    library.setPreferences(preferences);

    WindowFixture windowParts;
    DownloadWindow::Environment windowEnvironment = windowParts.windowEnvironment();
    windowParts.clipboard = QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ\n");
    DownloadWindow window(&library, windowEnvironment);
    window.resize(1060, 720);
    window.show();

    window.paste();
    ASSERT_EQ(library.items().size(), 1);
    ASSERT_TRUE(testsupport::waitFor([&] { return !isBusy(library.items().first().phase); }, 60000));

    const Item& item = library.items().first();
    EXPECT_EQ(item.phase, Phase::saved) << item.detail.toStdString();
    EXPECT_EQ(item.detail, QStringLiteral("Saved"));
    ASSERT_TRUE(item.lastFile);
    EXPECT_TRUE(QFileInfo(*item.lastFile).isFile());
    EXPECT_TRUE(item.lastFile->startsWith(QFileInfo(options.directory).canonicalFilePath() + QLatin1Char('/')));
    ASSERT_TRUE(library.notice());
    EXPECT_EQ(library.notice()->id, item.id);

    // The list shows the saved row, which asks for its probe: summary and preview arrive.
    const QUuid id = item.id;
    ASSERT_TRUE(testsupport::waitFor([&] {
        const Item* probed = library.find(id);
        return probed && probed->facts && library.previews().contains(id);
    }, 60000));
    EXPECT_TRUE(library.find(id)->facts->summary.contains(QStringLiteral("MP4")))
        << library.find(id)->facts->summary.toStdString();
    EXPECT_TRUE(library.previews().value(id).startsWith("\xFF\xD8"));
}
