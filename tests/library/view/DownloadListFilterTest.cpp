/*
 * Checks the filtered and sorted rows of the download list against a simple model of what they
 * should be. A real Library feeds a DownloadListModel, and a DownloadListFilter on top of that
 * keeps the visible rows. The main test changes the library and the filter settings at random and
 * after each step compares the kept rows with expected(), which computes them anew from the
 * library's items. The other tests pin down an order name the filter does not know and how search
 * treats accents and letter case in different locales.
 */
#include "library/HistoryFile.h"
#include "engine/RealParts.h"
#include "library/Library.h"
#include "support/IdleTransfer.h"
#include "support/TestSupport.h"
#include "library/view/DownloadListModel.h"
#include "library/view/DownloadListFilter.h"

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// The rows as a plain filter and stable sort of the whole list, computed from scratch.
QList<QUuid> expected(const Library& library, LibraryTab tab, const QString& status, const QString& search,
                      const QString& order)
{
    // Starts from the library's own order, newest first. A status other than the three tested
    // below lets each item through, which is how "Any status" works here.
    QList<Item> kept;
    for (const Item& item : library.items()) {
        if (!match(tab, item))
            continue;
        if (status == "Saved" && item.phase != Phase::saved)
            continue;
        if (status == "In progress" && !isBusy(item.phase))
            continue;
        if (status == "Needs attention" && item.phase != Phase::failed && item.phase != Phase::stopped)
            continue;
        // An item is dropped only if none of its title, link, metadata and detail line contains
        // the text. The text is not trimmed, so " 1" needs the space.
        if (!search.isEmpty() && !item.title.contains(search, Qt::CaseInsensitive)
            && !item.link.contains(search, Qt::CaseInsensitive)
            && !item.metadata().contains(search, Qt::CaseInsensitive)
            && !item.detail.contains(search, Qt::CaseInsensitive))
            continue;
        kept.append(item);
    }
    // Numeric mode puts "Clip 2" before "clip 10", and ignoring case makes "Alpha" and "alpha"
    // equal. The stable sorts then leave equal titles newest first in both directions.
    QCollator collator{QLocale(QLocale::English)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    if (order == "Oldest first") {
        std::reverse(kept.begin(), kept.end());
    } else if (order == "Name A–Z") {
        std::stable_sort(kept.begin(), kept.end(),
                         [&](const Item& a, const Item& b) { return collator.compare(a.title, b.title) < 0; });
    } else if (order == "Name Z–A") {
        std::stable_sort(kept.begin(), kept.end(),
                         [&](const Item& a, const Item& b) { return collator.compare(a.title, b.title) > 0; });
    } else if (order != "Newest first") {
        // The queue order, used for any name not handled above: busy jobs come first with the
        // oldest at the top, then finished ones newest first. "Newest first" itself needs no work,
        // as the items already stand that way.
        QList<Item> busy, finished;
        for (const Item& item : kept)
            (isBusy(item.phase) ? busy : finished).append(item);
        std::reverse(busy.begin(), busy.end());
        kept = busy + finished;
    }
    QList<QUuid> ids;
    for (const Item& item : kept)
        ids.append(item.id);
    return ids;
}

// What a library needs here: jobs that never run, and the real probe.
Library::Environment idleEnvironment(const QStringList& toolFolders = {})
{
    Library::Environment environment;
    environment.make = testsupport::idleFactory();
    environment.probe = engine::mediaProbe(toolFolders);
    return environment;
}

// Drives a real Library through random queue operations and checks after every step that the
// incrementally kept rows equal the rows computed from scratch, under changing filters.
TEST(DownloadListFilterTest, IncrementalRowsMatchARebuildThroughRandomChanges)
{
    testsupport::TempDir dir;
    Library::Session session;
    // Up to four jobs run at once, so random picks meet running and waiting jobs side by side.
    session.preferences.parallel = 4;
    // Chosen for ties and number order: "Alpha" and "alpha" compare equal, and "Clip 2" has to
    // sort before "clip 10".
    const QStringList words = {"Alpha", "beta", "Clip 2", "clip 10", "Delta", "alpha", "Zulu", "échelle"};
    for (int i = 0; i < 40; ++i) {
        // The remainders of i mix the properties. Entry 12, for example, is a saved "Delta" with
        // mp3 set, no playlist, subscribed, and with the file /nowhere/12.m4a.
        Item item;
        item.id = QUuid::createUuid();
        item.link = QStringLiteral("https://www.youtube.com/watch?v=old%1").arg(i, 8, 10, QLatin1Char('0'));
        item.title = words.at(i % words.size());
        const Phase phases[] = {Phase::saved, Phase::failed, Phase::stopped};
        item.phase = phases[i % 3];
        item.detail = QStringLiteral("entry %1").arg(i);
        item.options.mp3 = i % 4 == 0;
        item.options.playlist = i % 5 == 0;
        item.subscribed = i % 6 == 0;
        if (item.phase == Phase::saved) {
            item.lastFile = QStringLiteral("/nowhere/%1.%2").arg(i).arg(i % 4 == 0 ? "m4a" : "mp4");
            item.count = 1;
        }
        session.items.append(item);
    }
    dir.write("history.json", historyfile::encode(session));
    Library library(dir.file("history.json"), idleEnvironment({dir.path()}));

    DownloadListModel model(&library);
    DownloadListFilter rows(&model);
    // Both testers check each change signal against the model's contents and abort on a broken
    // one, so a wrong insert or move shows up even where the final rows happen to be right.
    QAbstractItemModelTester sourceTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester rowsTester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // The fixed seed gives the same stream of random numbers on each run, so a failing step can be
    // looked into again.
    QRandomGenerator random(20240611);
    int serial = 0;
    const QStringList searches = {"", "a", " 1", "clip", "entry 2", "MP4", "youtube"};
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        const int what = random.bounded(100);
        const QList<Item>& items = library.items();
        // Null when the library is empty, as there is no element to take. The branches that use it
        // test it first.
        const Item* pick = items.isEmpty() ? nullptr : &items.at(random.bounded(int(items.size())));
        // The limits cut 0 to 99 into shares, but a branch whose further condition fails passes
        // its draw on. A draw of 20 on a waiting job, for example, skips the transfer events and
        // stops that job instead. Draws from 86 up that reach the end change nothing.
        if (what < 14) {
            TransferOptions options;
            options.mp3 = random.bounded(2);
            options.directory = dir.file(QStringLiteral("f%1").arg(random.bounded(3)));
            library.enqueue(QStringLiteral("https://www.youtube.com/watch?v=new%1").arg(++serial, 8, 10, QLatin1Char('0')),
                            options, false);
        } else if (what < 40 && pick && pick->phase == Phase::running) {
            // Copied, because the pick points into the library's own list and one case below makes
            // two calls, the first of which may change that list.
            const QUuid id = pick->id;
            switch (random.bounded(4)) {
            case 0:
                library.receive(id, TransferEvent::title(words.at(random.bounded(int(words.size())))));
                break;
            case 1:
                library.receive(id, TransferEvent::progress(random.bounded(1.0), QStringLiteral("%1 %").arg(step)));
                break;
            case 2:
                // A file is reported before the end of the transfer; a finish with no message
                // stands for success.
                library.receive(id, TransferEvent::saved(QStringLiteral("/nowhere/new%1.mp4").arg(step)));
                library.receive(id, TransferEvent::finished(std::nullopt));
                break;
            default:
                library.receive(id, TransferEvent::finished(QStringLiteral("failed at %1").arg(step)));
                break;
            }
        } else if (what < 48 && pick) {
            library.stop(pick->id);
        } else if (what < 56 && pick) {
            library.retry(pick->id);
        } else if (what < 60 && pick) {
            library.clear(pick->id);
        } else if (what < 63) {
            library.setPaused(!library.paused());
            library.startNext();
        } else if (what < 70) {
            rows.setOrder(DownloadListFilter::orderNames().at(random.bounded(int(DownloadListFilter::orderNames().size()))));
        } else if (what < 75) {
            rows.setStatus(DownloadListFilter::statusNames().at(random.bounded(int(DownloadListFilter::statusNames().size()))));
        } else if (what < 80) {
            rows.setSearch(searches.at(random.bounded(int(searches.size()))));
        } else if (what < 85) {
            rows.setTab(allLibraryTabs().at(random.bounded(int(allLibraryTabs().size()))));
        } else if (what < 86) {
            library.clear();
        }
        // The settings are read back from the filter, so the comparison asks whether the rows fit
        // the settings the filter reports. Fatal, since each step builds on the state the last one
        // left.
        ASSERT_EQ(rows.ids(), expected(library, rows.tab(), rows.status(), rows.search(), rows.order()))
            << "order " << rows.order().toStdString() << ", status " << rows.status().toStdString() << ", search '"
            << rows.search().toStdString() << "', tab " << toString(rows.tab()).toStdString();
    }
}

TEST(DownloadListFilterTest, UnknownOrderSortsLikeTheQueue)
{
    testsupport::TempDir dir;
    Library library(dir.file("history.json"), idleEnvironment());
    DownloadListModel model(&library);
    DownloadListFilter rows(&model);
    // Pausing keeps both jobs waiting, and so busy, which is the group whose order the queue turns
    // round.
    library.setPaused(true);
    TransferOptions options;
    options.directory = dir.path();
    library.enqueue("https://www.youtube.com/watch?v=aaaaaaaaaaa", options, false);
    library.enqueue("https://www.youtube.com/watch?v=bbbbbbbbbbb", options, false);
    // Taken before an order is set, so these rows show the default order.
    const QList<QUuid> queued = rows.ids();
    rows.setOrder("Sideways");
    EXPECT_EQ(rows.ids(), queued);
    // The library keeps the newest item first, so its last item is the first one queued, and the
    // queue order shows that one at the top.
    EXPECT_EQ(library.items().last().id, queued.first());
}

} // namespace

// What a user types finds a title that reads the same, however its accents are stored and in
// the case rules of the user's language.
TEST(DownloadListFilterTest, SearchFindsWhatReadsTheSameInTheUsersLanguage)
{
    struct Case {
        const char* locale;
        const char* title;
        const char* typed;
        bool found;
    };
    const Case cases[] = {
        {"de_DE", "Caf\u00e9 am Meer", "Caf\u00e9", true},          // composed title, composed typed
        {"de_DE", "Cafe\u0301 am Meer", "Caf\u00e9", true},         // accent stored as a combining mark
        {"de_DE", "Caf\u00e9 am Meer", "cafe\u0301", true},         // and typed as one
        {"de_DE", "Caf\u00e9 am Meer", "Cafe", false},              // an accent is not left out
        {"de_DE", "Gr\u00fc\u00dfe aus Wien", "GR\u00dcSSE", true}, // SS finds ß
        {"de_DE", "Gr\u00fc\u00dfe aus Wien", "gr\u00fc\u00dfe", true},
        {"de_DE", "Gr\u00fcsse aus Wien", "gr\u00fc\u00dfe", true},
        {"tr_TR", "\u0130stanbul gezisi", "istanbul", true},        // Turkish dotted capital İ
        {"tr_TR", "\u0130stanbul gezisi", "\u0130STANBUL", true},
        {"tr_TR", "na\u0131ve", "NAIVE", true},                     // dotless ı and its capital I
        {"tr_TR", "Ispanak", "\u0131spanak", true},
        {"tr_TR", "Ispanak", "ispanak", false},                     // i is not the lower case of I
        {"en_US", "Ispanak", "ispanak", true},
        {"en_US", "A title", "TITLE", true},
        {"en_US", "A title", " title", true},                       // used exactly as typed
        {"en_US", "A title", "title ", false},
    };
    for (const Case& c : cases) {
        // Holds the default locale as it was; it is put back at the end of each round so that no
        // case affects the next or another test.
        const QLocale before;
        // Set before the library, the model and the filter are made, so whichever of them reads
        // the default locale finds the user's.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        testsupport::TempDir dir;
        Library::Session session;
        Item item;
        item.id = QUuid::createUuid();
        // The link contains none of the typed texts, so it cannot produce a match in a case that
        // expects none.
        item.link = QStringLiteral("https://www.youtube.com/watch?v=aaaaaaaaaaa");
        item.title = QString::fromUtf8(c.title);
        item.phase = Phase::stopped;
        session.items.append(item);
        dir.write("history.json", historyfile::encode(session));
        Library library(dir.file("history.json"), idleEnvironment());
        DownloadListModel model(&library);
        DownloadListFilter rows(&model);
        rows.setSearch(QString::fromUtf8(c.typed));
        // EXPECT goes on after a failure, so the line that restores the locale is reached.
        EXPECT_EQ(rows.rowCount(), c.found ? 1 : 0) << c.locale << ": \"" << c.typed << "\" in \"" << c.title << '"';
        QLocale::setDefault(before);
    }
}
