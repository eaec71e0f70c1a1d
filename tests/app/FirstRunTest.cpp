#include "app/Assembly.h"
#include "app/OstrelVideoDownloaderApp.h"

#include "library/HistoryFile.h"
#include "settings/Welcome.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

// The real application on a fresh history: declining the terms on the walkthrough ends the
// run through the quit rule, although the walkthrough's sheet refuses to be closed.
TEST(FirstRun, CancelOnTheConsentPageEndsTheApplication)
{
    testsupport::TempDir dir;
    OstrelVideoDownloaderApp::Environment environment;
    environment.historyFile = dir.file(QStringLiteral("history.json"));
    environment.settings = std::make_shared<QSettings>(dir.file(QStringLiteral("frame.ini")), QSettings::IniFormat);
    environment.window.arguments = QStringList{QStringLiteral("ostrel-video-downloader")};
    environment.window.missingTools = [] { return QStringList(); };
    environment.window.views = assembly::makeViews();
    // Only the walkthrough is needed here.
    environment.window.views.browser = nullptr;
    OstrelVideoDownloaderApp app(environment);
    app.finishLaunching();
    QApplication::processEvents();

    Welcome* welcome = app.window()->findChild<Welcome*>();
    ASSERT_TRUE(welcome);
    ASSERT_EQ(welcome->leftButton()->text(), QStringLiteral("Cancel"));
    bool timedOut = false;
    QTimer::singleShot(0, welcome->leftButton(), &QPushButton::click);
    // Owned by this test, so it cannot fire into a later one.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut) << "the application kept running";
    EXPECT_TRUE(app.terminated());
    EXPECT_FALSE(app.model()->preferences().accepted);
    // The quit rule's shutdown saves the library as it is: the terms still not accepted.
    const auto saved = historyfile::decode(testsupport::readAll(environment.historyFile));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->preferences.accepted);
    EXPECT_FALSE(saved->preferences.tour);
}
