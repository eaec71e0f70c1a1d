#include "EngineLoader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// Exported by QtGui but declared only in its private headers. The engine draws through a
// context shared with this one; Qt makes it at start-up only when asked before the
// application object exists, which would cost every run the GL set-up.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace engineloader {

namespace {

const QString moduleName = u"ostrel-webengine.so"_s;

bool s_tried = false;
BrowserEngine* s_engine = nullptr;

void addFlag(QByteArray& flags, const QByteArray& flag)
{
    flags += flags.isEmpty() ? flag : " " + flag;
}

void prepareLateStart()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Chromium will not start as root with its sandbox; a normal user keeps it.
    if (::geteuid() == 0 && !flags.split(' ').contains("--no-sandbox"))
        addFlag(flags, "--no-sandbox");
    // Chromium's own log lines are for its developers; only a fatal one is kept, unless
    // whoever started the program asked for its logging.
    if (!flags.contains("--log-level") && !flags.contains("--enable-logging"))
        addFlag(flags, "--log-level=3");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    if (!qt_gl_global_share_context()) {
        auto* context = new QOpenGLContext(QCoreApplication::instance());
        context->create(); // off screen this fails, and the engine still draws
        qt_gl_set_global_share_context(context);
    }
}

} // namespace

QString defaultModulePath()
{
    const QString here = QCoreApplication::applicationDirPath();
    const QString beside = here + u"/modules/"_s + moduleName;
    if (QFileInfo::exists(beside))
        return beside;
    return QFileInfo(here + u"/../lib/ostrel-video-downloader/modules/"_s + moduleName).absoluteFilePath();
}

BrowserEngine* engine(const QString& modulePath)
{
    if (s_tried)
        return s_engine;
    s_tried = true;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    prepareLateStart();
    // Never unloaded: the engine's threads and process live until the program ends.
    auto* loader = new QPluginLoader(modulePath.isEmpty() ? defaultModulePath() : modulePath,
                                     QCoreApplication::instance());
    s_engine = qobject_cast<BrowserEngine*>(loader->instance());
    return s_engine;
}

bool loaded()
{
    return s_engine != nullptr;
}

} // namespace engineloader
