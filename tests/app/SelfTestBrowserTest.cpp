#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The pictures of a fresh start show the service grid, drawn without the web engine: the
// run maps none of its libraries and starts none of its processes.
TEST(SelfTestBrowser, HomeAndCompactShowTheGridWithoutTheEngine)
{
    for (const QStringList& arguments : {QStringList{u"--check"_s, u"--render"_s},
                                         QStringList{u"--check"_s, u"Compact"_s, u"--render"_s}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        testsupport::TempDir dir;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, dir.path());
        // The dynamic loader names every library it maps in a file of its own.
        environment.insert(u"LD_DEBUG"_s, u"files"_s);
        environment.insert(u"LD_DEBUG_OUTPUT"_s, dir.file(u"loader"_s));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(OSTREL_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(process.readAllStandardOutput().contains("PASS Qt Widgets rendering and resource check"));
        EXPECT_FALSE(QImage::fromData(process.readAllStandardError(), "PNG").isNull());

        QByteArray loaded;
        for (const QString& name : QDir(dir.path()).entryList({u"loader*"_s}, QDir::Files))
            loaded += testsupport::readAll(dir.file(name));
        ASSERT_FALSE(loaded.isEmpty()) << "the loader wrote no record";
        EXPECT_TRUE(loaded.contains("libQt6Widgets")) << "the record names what was mapped";
        EXPECT_FALSE(loaded.contains("WebEngine"));
        EXPECT_FALSE(loaded.contains("ostrel-webengine"));
        EXPECT_FALSE(loaded.contains("QtWebEngineProcess"));
    }
}

} // namespace
