#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Picture {
    int status = -1;
    QByteArray out;
    QByteArray err;
    QImage image;
};

// Runs the self-test for one view. Should a picture start the web engine, its helper
// process would be this script, which leaves a mark.
Picture render(const QString& view, const QString& engineMark, const QString& engine)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt WebEngine takes the path of its helper process from this variable. The helper inherits
    // the environment, which is how the script learns where to leave its mark.
    environment.insert(QStringLiteral("QTWEBENGINEPROCESS_PATH"), engine);
    environment.insert(QStringLiteral("OSTREL_ENGINE_MARK"), engineMark);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(OSTREL_PROGRAM), {QStringLiteral("--check"), view, QStringLiteral("--render")});
    process.waitForFinished(60000);
    Picture picture;
    picture.status = process.exitCode();
    picture.out = process.readAllStandardOutput();
    picture.err = process.readAllStandardError();
    // Bytes that do not decode give a null image, whose width of 0 then fails the size check in
    // the test.
    picture.image = QImage::fromData(picture.err, "PNG");
    return picture;
}

} // namespace

TEST(SelfTestPictures, EveryViewNameRendersItsPictureAndNothingElse)
{
    struct Case {
        const char* view;
        QSize size; // a height of 0: whatever the content needs
    };
    // Media fixes only the width, so its height just has to be above 0. Elsewhere is the unknown
    // name and is expected at the 806 by 532 of the settings pages.
    const Case cases[] = {
        {"Home", {1060, 720}},          {"Compact", {890, 620}},        {"Library", {1060, 720}},
        {"Media", {640, 0}},
        {"Welcome", {580, 423}},        {"Tour", {580, 423}},           {"General", {806, 532}},
        {"Advanced", {806, 532}},       {"Connection", {806, 532}},     {"Notifications", {806, 532}},
        {"Subscriptions", {806, 532}},  {"Authorization", {806, 532}},  {"Elsewhere", {806, 532}},
    };
    const testsupport::TempDir dir;
    const QString mark = dir.file(QStringLiteral("engine-started"));
    const QString engine = dir.write(QStringLiteral("QtWebEngineProcess"),
                                     "#!/bin/sh\ntouch \"$OSTREL_ENGINE_MARK\"\nexit 1\n");
    // Without the execute bit the script could not run, and the mark would stay absent even if a
    // picture did start the engine.
    QFile::setPermissions(engine, QFile::permissions(engine) | QFileDevice::ExeOwner);

    QHash<QString, QImage> images;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        const Picture picture = render(QString::fromUtf8(c.view), mark, engine);
        EXPECT_EQ(picture.status, 0);
        // Standard output: the two check lines and the rendering line, nothing more.
        const QList<QByteArray> lines = picture.out.split('\n');
        // Three lines that each end in a newline split into four parts, the last one empty. The
        // check is an ASSERT because the at() calls below need those indexes.
        ASSERT_EQ(lines.size(), 4) << picture.out.constData();
        EXPECT_EQ(lines.at(0), "PASS Mac resources");
        EXPECT_TRUE(lines.at(1) == "PASS local download tools found" || lines.at(1).startsWith("Missing download tools: "));
        EXPECT_EQ(lines.at(2), "PASS Qt Widgets rendering and resource check");
        EXPECT_TRUE(lines.at(3).isEmpty());
        // Standard error: one whole PNG, from its signature to its end chunk.
        EXPECT_TRUE(picture.err.startsWith("\x89PNG\r\n\x1a\n"));
        // The end chunk carries no data, so its four checksum bytes are the same in any PNG. Four
        // letters and four bytes make the length of 8.
        EXPECT_TRUE(picture.err.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)));
        EXPECT_EQ(picture.image.width(), c.size.width());
        if (c.size.height() > 0)
            EXPECT_EQ(picture.image.height(), c.size.height());
        else
            EXPECT_GT(picture.image.height(), 0);
        images.insert(QString::fromUtf8(c.view), picture.image);
    }
    EXPECT_FALSE(QFileInfo::exists(mark)) << "a picture started the web engine";

    // Each name has a picture of its own; an unknown name is the General page under that name.
    EXPECT_NE(images.value(QStringLiteral("Welcome")), images.value(QStringLiteral("Tour")));
    const QStringList pages{u"General"_s, u"Advanced"_s, u"Connection"_s, u"Notifications"_s, u"Subscriptions"_s, u"Authorization"_s,
                            u"Elsewhere"_s};
    // Starting j at i + 1 compares each pair once and no page with itself: 7 pages give 21
    // comparisons.
    for (int i = 0; i < pages.size(); ++i)
        for (int j = i + 1; j < pages.size(); ++j)
            EXPECT_NE(images.value(pages.at(i)), images.value(pages.at(j)))
                << pages.at(i).toStdString() << " and " << pages.at(j).toStdString();
    // Both are 1060 by 720, so the size check in the loop cannot tell them apart.
    EXPECT_NE(images.value(QStringLiteral("Home")), images.value(QStringLiteral("Library")));
}
