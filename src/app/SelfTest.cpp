/*
 * Checks that the program's resources and download tools are present and, on request, pictures one
 * view as a PNG. The checks print to standard output; the picture goes to standard error, and only
 * when the last argument is --render. For a picture, a library is set up in a fresh temporary
 * folder, the view is made by the program's own factories, laid out off screen and painted into an
 * image. Absent tools are reported without changing the exit status, while a failed step of the
 * rendering ends the process at once with a status of its own.
 */
#include "SelfTest.h"

#include "Assembly.h"
#include "engine/Transfer.h"
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "library/MediaFacts.h"
#include "platform/Resources.h"
#include "platform/ToolFolders.h"
#include "ui/AppStyle.h"
#include "ui/DesktopService.h"
#include "ui/Dialogs.h"
#include "ui/Theme.h"
#include "window/DownloadWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace selftest {

namespace {

// Flushed line by line, so the report keeps its order relative to what is written to standard
// error.
void printLine(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Ends the process without running destructors or exit handlers, so half-built widgets and
// libraries are not torn down. Standard output is flushed by hand because _Exit need not do it.
[[noreturn]] void fail(int status)
{
    std::fflush(stdout);
    std::_Exit(status);
}

// The main window's minimum and starting sizes, without the menu bar's height that the real window
// adds.
QSize frameFor(const QString& view)
{
    return view == QLatin1String("Compact") ? QSize(890, 620) : QSize(1060, 720);
}

// The "Library" picture: a second library on a hand-written history holding one saved sample.
std::unique_ptr<Library> sampleLibrary(const QString& folder, const Library& first, const QString& mark)
{
    // The sample lies beside the mark: /x/Mark.png leads to /x/Ostrel-Sample.mp4.
    const QString sample = QFileInfo(mark).absolutePath() + QStringLiteral("/Ostrel-Sample.mp4");
    const MediaFacts::Inspection inspection = MediaFacts::inspect(sample, platform::toolFolders());
    if (!inspection.facts || !inspection.preview)
        fail(6);

    Item item;
    item.id = QUuid::createUuid();
    item.link = QString();
    item.title = QStringLiteral("Ostrel Sample  ·  Colour study");
    item.options = first.options();
    item.phase = Phase::saved;
    item.detail = QStringLiteral("Saved");
    item.lastFile = sample;
    item.count = 1;
    item.artist = QStringLiteral("Ostrel Video Downloader");
    item.facts = inspection.facts;

    // The sample goes through the real history encoding and is read back from the file, so the
    // picture depends on that round trip working.
    const QJsonObject encodedItem = historyfile::encodeItem(item);
    const QJsonObject encodedOptions = historyfile::encodeOptions(first.options());
    if (encodedItem.isEmpty() || encodedOptions.isEmpty())
        fail(7);
    QJsonObject history;
    history.insert(QStringLiteral("items"), QJsonArray{encodedItem});
    history.insert(QStringLiteral("options"), encodedOptions);
    const QByteArray bytes = QJsonDocument(history).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        fail(7);

    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/history.json");
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(bytes);
    // Closing writes out what is still buffered; the library below must find the complete file.
    out.close();

    auto second = assembly::makeLibrary(file);
    if (second->items().size() != 1)
        fail(8);
    // The item was encoded without a preview, so the picture is attached afterwards, found by the
    // id that was written to the history.
    second->setPreview(item.id, *inspection.preview);
    second->setNotice(second->items().first());
    return second;
}

// Standard error carries the picture and nothing else, so the toolkit's diagnostics are dropped.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

int render(const QStringList& arguments, int argc, char** argv, const QString& mark)
{
    // Installed before the application object exists, so messages from its startup are dropped
    // too.
    qInstallMessageHandler(quiet);
    // The platform is chosen while QApplication is constructed, so this has to come first. An
    // explicit QT_QPA_PLATFORM or a display that is set takes precedence.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the libraries and the widget, so it is destroyed after them; a widget must
    // not outlive its application. An instance that already exists is used instead.
    std::unique_ptr<QApplication> application;
    if (!QApplication::instance())
        application = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle(new AppStyle);
    QApplication::setPalette(theme::darkPalette());

    // The caller only checked that the file is readable; here it must also decode as an image.
    if (QImage(mark).isNull())
        fail(3);

    // A new name for each run keeps this history apart from the user's own and from other runs.
    const QString folder = platform::temporaryFolder() + QLatin1Char('/')
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QDir().mkpath(folder);
    auto library = assembly::makeLibrary(folder + QStringLiteral("/history.json"));

    // The last argument is --render, so a view name needs at least four: with "Compact" third and
    // --render fourth, Compact is drawn; with three arguments, Home.
    const QString view = arguments.size() >= 4 ? arguments.at(2) : QStringLiteral("Home");
    std::unique_ptr<Library> shown;
    if (view == QLatin1String("Library"))
        shown = sampleLibrary(folder, *library, mark);
    Library* pictured = shown ? shown.get() : library.get();

    // The pictures are made by the program's own factories, with hooks that do nothing.
    const ViewFactories views = assembly::makeViews();
    ViewContext context;
    context.library = pictured;
    context.dialogs = std::make_shared<QtDialogs>();
    context.desktop = std::make_shared<DesktopService>();
    std::unique_ptr<QWidget> widget;
    if (view == QLatin1String("Home") || view == QLatin1String("Compact") || view == QLatin1String("Library")) {
        DownloadWindow::Environment environment;
        environment.arguments = arguments;
        environment.dialogs = context.dialogs;
        environment.desktop = context.desktop;
        environment.views = views;
        widget = std::make_unique<DownloadWindow>(pictured, environment);
        widget->resize(frameFor(view));
    } else if (view == QLatin1String("Media")) {
        const QString sample = QFileInfo(mark).absolutePath() + QStringLiteral("/Ostrel-Sample.mp4");
        widget.reset(views.mediaTools(context, sample, MediaToolsHooks(), nullptr));
    } else if (view == QLatin1String("Welcome") || view == QLatin1String("Tour")) {
        // One widget gives both pictures, told apart by the accepted preference: false for
        // Welcome, true for Tour. It is set before the widget is made.
        Preferences preferences = pictured->preferences();
        preferences.accepted = view == QLatin1String("Tour");
        pictured->setPreferences(preferences);
        widget.reset(views.walkthrough(context, WalkthroughHooks(), nullptr));
    } else {
        // Any other name is taken as a section of the settings.
        SettingsHooks hooks;
        hooks.section = view;
        widget.reset(views.settings(context, hooks, nullptr));
    }
    // A view this program does not have yet has no picture to make.
    if (!widget)
        fail(3);
    // An explicit resize sets WA_Resized, so the sizes chosen above stay. Otherwise the size hint
    // applies, and an invalid hint of -1 by -1 becomes 1 by 1, which still gives a valid image.
    if (widget->size().isEmpty() || !widget->testAttribute(Qt::WA_Resized))
        widget->resize(widget->sizeHint().expandedTo(QSize(1, 1)));

    // Showing the widget triggers its polishing and layout without a window appearing; the pending
    // events are then handled before it is painted.
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->show();
    QApplication::processEvents();
    // Rendered into a bitmap of device pixel ratio 1, whatever the screen's scale.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        fail(3);
    image.setDevicePixelRatio(1);
    image.fill(theme::ink());
    widget->render(&image);
    printLine(QStringLiteral("PASS Qt Widgets rendering and resource check"));

    // Encoded in memory first, so a failed encoding leaves no partial picture on standard error.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        fail(4);
    std::fwrite(png.constData(), 1, size_t(png.size()), stderr);
    std::fflush(stderr);

    // The widget works on the library, and the libraries on files in the folder, so they go in
    // that order.
    widget.reset();
    shown.reset();
    library.reset();
    QDir(folder).removeRecursively();
    return 0;
}

} // namespace

// Returns 2 when the mark cannot be read, otherwise 0 or the rendering's result. The argument list
// must not be empty, since its last entry is read.
int run(const QStringList& arguments, int argc, char** argv)
{
    const QString mark = platform::resourcePath(QStringLiteral("Mark.png"));
    if (mark.isEmpty() || !QFileInfo(mark).isReadable())
        return 2;
    printLine(QStringLiteral("PASS Mac resources"));

    QStringList missing = Transfer::missingTools();
    // A yt-dlp too old for the job's command line is as good as missing: every job would fail.
    const std::optional<QString> outdated =
        missing.contains(QStringLiteral("yt-dlp")) ? std::nullopt : Transfer::outdatedTool();
    // The age is looked up only when yt-dlp is not already listed, so it never appears twice.
    if (outdated)
        missing.prepend(QStringLiteral("yt-dlp"));
    if (missing.isEmpty())
        printLine(QStringLiteral("PASS local download tools found"));
    else
        printLine(QStringLiteral("Missing download tools: ") + missing.join(QStringLiteral(", ")));
    // Why yt-dlp counts as missing goes to standard error, which a picture would take instead.
    const bool rendering = arguments.last() == QLatin1String("--render");
    if (outdated && !rendering) {
        const QByteArray why = (*outdated + QLatin1Char('\n')).toUtf8();
        std::fwrite(why.constData(), 1, size_t(why.size()), stderr);
        std::fflush(stderr);
    }

    if (arguments.last() != QLatin1String("--render"))
        return 0;
    return render(arguments, argc, argv, mark);
}

} // namespace selftest
