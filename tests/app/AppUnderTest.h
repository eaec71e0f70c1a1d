#pragma once

#include "app/Assembly.h"
#include "app/OstrelVideoDownloaderApp.h"
#include "mediatools/view/MediaTools.h"
#include "support/IdleTransfer.h"
#include "support/Media.h"
#include "support/TestSupport.h"

#include <QPointer>
#include <QSettings>
#include <QStringList>

#include <memory>

namespace apptest {

// The real application over the history file "history.json" in `dir`, with its window frame
// kept there too: jobs stay idle, there is no tray and no browser (the web engine has tests of
// its own), and no tool is missing. The Media Tools sheet is made with the tool folders
// `toolFolders` holds when it opens, and kept in `media`.
inline OstrelVideoDownloaderApp::Environment environment(const testsupport::TempDir& dir, QPointer<MediaTools>& media,
                                                         const QStringList& toolFolders,
                                                         std::shared_ptr<Dialogs> dialogs,
                                                         std::shared_ptr<DesktopService> desktop)
{
    OstrelVideoDownloaderApp::Environment environment;
    environment.historyFile = dir.file(QStringLiteral("history.json"));
    environment.settings = std::make_shared<QSettings>(dir.file(QStringLiteral("frame.ini")), QSettings::IniFormat);
    environment.dialogs = std::move(dialogs);
    environment.library.make = testsupport::idleFactory();
    environment.trayAvailable = [] { return false; };
    environment.window.arguments = QStringList{QStringLiteral("ostrel-video-downloader")};
    environment.window.missingTools = [] { return QStringList(); };
    environment.window.desktop = std::move(desktop);
    environment.window.views = assembly::makeViews();
    environment.window.views.browser = nullptr;
    environment.window.views.mediaTools = [&media, &toolFolders](const ViewContext& context, const QString& source,
                                                                 const MediaToolsHooks& hooks,
                                                                 QWidget* parent) -> QWidget* {
        MediaTools::Environment tools;
        tools.toolFolders = toolFolders;
        tools.dialogs = context.dialogs;
        tools.desktop = context.desktop;
        media = new MediaTools(QUrl::fromLocalFile(source), hooks.close, {}, tools, parent);
        return media;
    };
    return environment;
}

// A short video with a stereo sound track at `path`, made by ffmpeg.
inline ::testing::AssertionResult makeStereoVideo(const QString& path)
{
    return testsupport::ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("testsrc=s=64x48:d=1:r=10"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                QStringLiteral("-i"), QStringLiteral("sine=duration=1"), QStringLiteral("-ac"),
                                QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("ffv1"), QStringLiteral("-c:a"),
                                QStringLiteral("flac"), QStringLiteral("-shortest"), path});
}

} // namespace apptest
