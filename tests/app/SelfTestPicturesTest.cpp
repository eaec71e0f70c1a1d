#include "support/TestSupport.h"

#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct Picture {
    int status = -1;
    QByteArray out;
    QImage image;
    bool onlyPng = false;
};

Picture render(const QString& view)
{
    QProcess process;
    process.start(QStringLiteral(OSTREL_PROGRAM), {QStringLiteral("--check"), view, QStringLiteral("--render")});
    process.waitForFinished(60000);
    Picture picture;
    picture.status = process.exitCode();
    picture.out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    picture.onlyPng = err.startsWith("\x89PNG\r\n\x1a\n");
    picture.image = QImage::fromData(err, "PNG");
    return picture;
}

} // namespace

TEST(SelfTestPictures, EverySettingsPageAndAnUnknownNameRenderTheSettingsSheet)
{
    const char* names[] = {"General", "Advanced", "Connection", "Notifications", "Subscriptions", "Authorization",
                           "Elsewhere"};
    QList<QImage> images;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const Picture picture = render(QString::fromUtf8(name));
        EXPECT_EQ(picture.status, 0);
        const QList<QByteArray> lines = picture.out.split('\n');
        ASSERT_EQ(lines.size(), 4) << picture.out.constData();
        EXPECT_EQ(lines.at(2), "PASS Qt Widgets rendering and resource check");
        EXPECT_TRUE(picture.onlyPng);
        EXPECT_EQ(picture.image.size(), QSize(806, 532));
        images.append(picture.image);
    }
    // Each page is its own picture.
    for (int i = 0; i < images.size(); ++i)
        for (int j = i + 1; j < images.size(); ++j)
            EXPECT_NE(images.at(i), images.at(j)) << names[i] << " and " << names[j];
}
