/*
 * Renders a download list with rows in several states to an image file, and times the painting of
 * its progress line. The first test writes a history file, opens a Library on it whose transfers
 * do nothing, feeds one of them events by hand and saves a grab of the list. The second prints its
 * timings as warnings. The pictures and numbers are not checked; the one assertion is that the
 * sample file gave a preview.
 */
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "library/MediaFacts.h"
#include "support/TestSupport.h"
#include "window/DownloadList.h"
#include "window/DownloadListView.h"
#include "window/Theme.h"
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

namespace {
// A transfer that does nothing, so a download changes only when the test calls receive() itself.
class Still : public RunningTransfer { public: void start() override {} void cancel() override {} };
}

TEST(DownloadListScratch, Render)
{
    QApplication::setPalette(theme::darkPalette());
    testsupport::TempDir dir;
    auto inspection = MediaFacts::inspect("/work/main/build-list/resources/Ostrel-Sample.mp4", {"/usr/bin"});
    ASSERT_TRUE(inspection.preview);
    QList<Item> items;
    auto make = [&](QString title, Phase phase, QString detail) {
        Item item; item.id = QUuid::createUuid(); item.link = "https://www.youtube.com/watch?v=abcdefghijk";
        item.title = title; item.phase = phase; item.detail = detail; item.subscribed = false; return item; };
    Item saved = make("Ostrel Sample  ·  Colour study", Phase::saved, "Saved");
    saved.lastFile = "/work/main/build-list/resources/Ostrel-Sample.mp4"; saved.count = 1; saved.facts = inspection.facts; saved.artist = "Ostrel Video Downloader";
    Item audio = make("Late night radio session — episode 14", Phase::saved, "Saved");
    audio.lastFile = "/tmp/x/radio.m4a"; audio.count = 1; audio.artist = "Night Owl"; audio.options.mp3 = true;
    Item failed = make("A video that could not be saved", Phase::failed, "ERROR: [youtube] abcdefghijk: Video unavailable. This video is no longer available because the YouTube account associated with this video has been terminated. Check the link or try a different quality.");
    Item stopped = make("Conference keynote 2024 (full)", Phase::stopped, "Stopped · Retry to continue");
    items = {saved, audio, failed, stopped};
    Library::Session session; session.items = items; session.preferences.parallel = 8;
    // The history has to be on disk before the Library is constructed with the same path.
    dir.write("history.json", HistoryFile::encode(session));
    Library::Environment env; env.make = [](const QString&, const TransferOptions&, TransferCallback) { return std::make_shared<Still>(); };
    env.toolFolders = {dir.path()};
    Library library(dir.file("history.json"), env);
    TransferOptions options; options.directory = dir.file("Saved");
    library.enqueue("https://www.youtube.com/watch?v=bbbbbbbbbbb", options, false);
    // The id is read while this download is still first in the list, before the second enqueue.
    QUuid run = library.items().first().id;
    library.receive(run, TransferEvent::title("Mountain timelapse in 4K — sunrise over the ridge"));
    library.receive(run, TransferEvent::progress(0.42, "42.0%  ·  3.1 MiB/s  ·  ETA 00:12"));
    // Pausing comes before the next enqueue so that this download waits: with `parallel` at 8, the
    // limit alone would not hold it back.
    library.setPaused(true);
    library.enqueue("https://vimeo.com/123456", options, false);
    library.setPreview(saved.id, *inspection.preview);
    library.setNotice(library.items().last());
    DownloadList list(&library, {});
    list.resize(1000, 600);
    list.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // hover the failed row
    auto* view = list.view();
    if (getenv("HOVER")) {
        QPoint at = view->visualRect(view->model()->index(atoi(getenv("HOVER")), 0)).center();
        QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    }
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // The list is 1000 by 600 and is drawn at (20, 20), which leaves a 20 pixel margin all round.
    QImage image(QSize(1040, 640), QImage::Format_ARGB32);
    image.fill(theme::ink());
    QPainter painter(&image);
    painter.drawPixmap(20, 20, list.grab());
    painter.end();
    image.save(getenv("OUT") ? getenv("OUT") : "/tmp/list.png");
}
#include "window/DownloadListLook.h"
#include <QElapsedTimer>
#include <QTextLayout>
TEST(DownloadListScratch, TextCost)
{
    QImage image(1000, 80, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    listlook::Content content; content.title = "x"; content.bar = 0.5;
    listlook::Geometry g; g.status = QRect(100, 10, 700, 15); g.bar = QRect(100, 5, 700, 4);
    // The second text replaces the characters outside ASCII with plain ones, so the two timings
    // show what those characters cost.
    for (const QString& text : {QString("42.0%  ·  3.1 MiB/s  ·  ETA 00:12  ·  MP4 · ≤1080p"), QString("42.0%  -  3.1 MiB/s  -  ETA 00:12  -  MP4 - 1080p")}) {
        g.statusLines = {text};
        QElapsedTimer t; t.start();
        for (int i = 0; i < 1000; ++i) listlook::paintProgress(painter, g, content);
        // Dividing by 1000 gives microseconds, and again by 1000 the share of one call: 5,000,000
        // ns in total is 5.0 us.
        qWarning("paintProgress %s: %.1f us", qPrintable(text), t.nsecsElapsed() / 1000.0 / 1000);
        t.restart();
        for (int i = 0; i < 1000; ++i) { painter.setFont(listlook::statusFont()); painter.drawText(QPointF(100, 30), text); }
        qWarning("drawText: %.1f us", t.nsecsElapsed() / 1000.0 / 1000);
    }
    qWarning("font %s", qPrintable(listlook::statusFont().toString()));
    // QFontInfo names the font that was matched, which may differ from the one requested.
    QFontInfo info(listlook::statusFont()); qWarning("resolved %s", qPrintable(info.family()));
}
