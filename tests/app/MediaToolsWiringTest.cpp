// The Media Tools sheet as the program assembles it: opened by the window on a local file or
// a saved item, its output recorded as a processed item.
#include "app/AppUnderTest.h"
#include "app/Assembly.h"

#include "mediatools/view/MediaTools.h"
#include "support/Media.h"
#include "ui/Sheet.h"
#include "window/WindowFixture.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using testsupport::waitFor;

namespace {

struct AssembledWindow : WindowFixture {
    AssembledWindow()
    {
        DownloadWindow::Environment environment = windowEnvironment();
        environment.views = assembly::makeViews();
        window = std::make_unique<DownloadWindow>(library.get(), environment);
        window->resize(1060, 720);
        window->show();
    }

    MediaTools* sheet() const { return window->findChild<MediaTools*>(); }
    void click(const QString& name) const
    {
        auto* button = sheet()->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

QString stereoVideo(const testsupport::TempDir& dir)
{
    const QString path = dir.file(u"Interview.mkv"_s);
    EXPECT_TRUE(apptest::makeStereoVideo(path));
    return path;
}

TEST(MediaToolsWiring, LocalFileToProcessedItem)
{
    AssembledWindow fixture;
    testsupport::TempDir media;
    testsupport::TempDir out;
    const QString source = stereoVideo(media);

    fixture.dialogs->files.push_back(source);
    fixture.window->openLocal();
    ASSERT_TRUE(fixture.window->media());
    ASSERT_NE(fixture.sheet(), nullptr);
    ASSERT_TRUE(waitFor([&] { return fixture.sheet()->info().has_value() && !fixture.sheet()->busy(); }, 20000));
    EXPECT_EQ(fixture.sheet()->source(), QUrl::fromLocalFile(source));

    // The folder panel is the window's, starting in the source's folder.
    fixture.dialogs->files.push_back(out.path());
    fixture.click(u"change"_s);
    EXPECT_EQ(fixture.dialogs->folderPrompt, u"Save here"_s);
    fixture.click(u"mp3"_s);
    fixture.click(u"save"_s);
    ASSERT_TRUE(fixture.sheet()->busy());
    // While the job runs the sheet stays, whatever asks it to go.
    QPointer<Sheet> sheet = Sheet::enclosing(fixture.sheet());
    ASSERT_NE(sheet, nullptr);
    static_cast<QDialog*>(sheet.data())->reject();
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(waitFor([&] { return !fixture.sheet()->busy(); }, 30000));
    EXPECT_EQ(fixture.sheet()->warning(), QString());

    ASSERT_EQ(fixture.library->items().size(), 1);
    const Item& processed = fixture.library->items().first();
    EXPECT_EQ(processed.tool, u"Extract MP3"_s);
    EXPECT_EQ(processed.lastFile, out.file(u"Interview – Audio.mp3"_s));
    EXPECT_EQ(processed.detail, u"Processed"_s);
    EXPECT_TRUE(fixture.window->queue());

    // Done closes the sheet and forgets the local file.
    fixture.click(u"done"_s);
    EXPECT_FALSE(fixture.window->media());
    EXPECT_TRUE(waitFor([&] { return sheet.isNull(); }));
    EXPECT_EQ(fixture.library->items().size(), 1);
}

TEST(MediaToolsWiring, SavedItemOpensOnItsFile)
{
    AssembledWindow fixture;
    testsupport::TempDir media;
    Item saved = finishedItem(u"https://www.youtube.com/watch?v=abc"_s, u"Interview"_s);
    saved.lastFile = stereoVideo(media);
    // What the list's Media Tools action hands the window.
    fixture.window->setMedia(saved);
    ASSERT_NE(fixture.sheet(), nullptr);
    EXPECT_EQ(fixture.sheet()->source(), QUrl::fromLocalFile(*saved.lastFile));
    ASSERT_TRUE(waitFor([&] { return fixture.sheet()->info().has_value(); }, 20000));
    EXPECT_EQ(fixture.sheet()->info()->channels, 2);
    // Closing the sheet leaves the library as it was.
    fixture.window->setMedia(std::nullopt);
    EXPECT_TRUE(waitFor([&] { return fixture.sheet() == nullptr; }));
    EXPECT_TRUE(fixture.library->items().isEmpty());
}

} // namespace
