/*
 * Drives the whole download list through its widgets, menus, keyboard and scroll bar over a real
 * Library. A test builds its history with entry(), loads it with open(), may add busy jobs with
 * queue(), and then shows the list with makeList(); open() must come first because the other two
 * use the library it makes. Transfers do not end by themselves, so the tests move jobs on by
 * handing events to the library. What the list asks of the outside, such as pages, folders,
 * dialogs and opened files, is recorded in the fixture and compared there. Later tests look at
 * painting, row heights and the live row that replaces a painted one under the pointer or the
 * keyboard.
 */
#include "library/HistoryFile.h"
#include "engine/RealParts.h"
#include "library/Library.h"
#include "platform/TextRules.h"
#include "support/IdleTransfer.h"
#include "support/Media.h"
#include "support/TestSupport.h"
#include "support/ui/ManualClock.h"
#include "support/ui/RecordingDesktop.h"
#include "support/ui/ScriptedDialogs.h"
#include "ui/Controls.h"
#include "library/view/DownloadList.h"
#include "library/view/DownloadListCard.h"
#include "library/view/DownloadListRow.h"
#include "library/view/DownloadListToolbar.h"
#include "library/view/DownloadListView.h"
#include "ui/Theme.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QPaintEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using testsupport::TempDir;
using testsupport::waitFor;

namespace {

// Expected both when a saved file is missing and when the desktop cannot open one that exists.
const QString moved = QStringLiteral("The file or a suitable player is unavailable. Check the save folder.");

// The number is padded to nine digits after "id", so 901 gives id000000901.
QString youtube(int n)
{
    // Eleven characters of id, unique per n.
    return QStringLiteral("https://www.youtube.com/watch?v=") + QStringLiteral("id%1").arg(n, 9, 10, QLatin1Char('0'));
}

// A Library on a history file of finished entries written by the test, busy jobs queued
// through the real queue on transfers that never end by themselves, and a list over it whose
// every outside interface is recorded.
class DownloadListTest : public ::testing::Test {
protected:
    // Members are destroyed from the last to the first, so the list goes before the library it
    // points to, and the library before the folder with its history.
    TempDir dir;
    std::unique_ptr<Library> library;
    std::unique_ptr<DownloadList> list;
    std::shared_ptr<testsupport::ScriptedDialogs> dialogs = std::make_shared<testsupport::ScriptedDialogs>();
    std::shared_ptr<testsupport::RecordingDesktop> desktop = std::make_shared<testsupport::RecordingDesktop>();
    std::shared_ptr<testsupport::ManualClock> clock = std::make_shared<testsupport::ManualClock>();

    QStringList shown;
    QStringList folders;
    QStringList channels;
    QList<QUuid> media;
    int pastes = 0;
    int browsers = 0;
    // Short names for members of the recording desktop. References cannot be bound again, so a
    // test must keep this desktop object and not replace it.
    QList<QUrl>& opened = desktop->opened;
    QStringList& revealed = desktop->revealed;
    bool& openWorks = desktop->openWorks;

    // Builds a finished item but puts it into no library; open() does that. Any phase other than
    // saved or failed gets the detail text of a stopped job.
    Item entry(const QString& title, Phase phase, const QString& link = QString())
    {
        // Static, so each generated link differs from the last, also across tests run in one
        // process.
        static int serial = 0;
        Item item;
        item.id = QUuid::createUuid();
        // An empty link means "make one up". A test that needs an entry with no link has to clear
        // it afterwards.
        item.link = link.isEmpty() ? youtube(++serial) : link;
        item.title = title;
        item.phase = phase;
        item.subscribed = false;
        item.options.directory = dir.file(QStringLiteral("Saved"));
        switch (phase) {
        case Phase::saved:
            item.detail = QStringLiteral("Saved");
            item.count = 1;
            // Only the path is set and no file is created, so a saved entry counts as moved or
            // deleted unless the test writes a file itself.
            item.lastFile = dir.file(QStringLiteral("Saved/") + item.id.toString(QUuid::WithoutBraces) + ".mp4");
            break;
        case Phase::failed:
            item.detail = QStringLiteral("No file was saved. Check the link or try a different quality.");
            break;
        default:
            item.detail = QStringLiteral("Stopped · Retry to continue");
            break;
        }
        return item;
    }

    // `finished` is newest first, as the Library keeps it.
    void open(const QList<Item>& finished, Preferences preferences = {})
    {
        Library::Session session;
        session.items = finished;
        session.preferences = preferences;
        const QString file = dir.file(QStringLiteral("history.json"));
        // The entries go through the real file format, so a field that was not saved and loaded
        // would be missing in the tests too.
        dir.write(QStringLiteral("history.json"), historyfile::encode(session));
        Library::Environment environment;
        environment.make = testsupport::idleFactory();
        environment.probe = engine::mediaProbe({QStringLiteral("/usr/bin")});
        // Replaces any earlier library. A list made on that one holds a raw pointer to it and has
        // to be destroyed before.
        library = std::make_unique<Library>(file, environment);
    }

    // Adds a job through the real queue and returns its id. It relies on the library keeping the
    // newest item first. Whether the job runs at once depends on the pause setting and on how many
    // jobs may run in parallel.
    QUuid queue(const QString& link)
    {
        TransferOptions options;
        options.directory = dir.file(QStringLiteral("Saved"));
        EXPECT_TRUE(library->enqueue(link, options, false)) << library->error().value_or(QString()).toStdString();
        return library->items().first().id;
    }

    // Needs open() to have made the library. Each hook only records its call, so a test can
    // compare what was asked for and how often.
    void makeList()
    {
        ListHooks callbacks;
        callbacks.paste = [this] { ++pastes; };
        callbacks.show = [this](const QString& page) { shown.append(page); };
        callbacks.openFolder = [this](const QString& folder) { folders.append(folder); };
        callbacks.media = [this](const Item& item) { media.append(item.id); };
        callbacks.channel = [this](const QString& address) { channels.append(address); };
        callbacks.browser = [this] { ++browsers; };
        ViewContext context;
        context.library = library.get();
        context.dialogs = dialogs;
        context.desktop = desktop;
        context.clock = clock;
        list = std::make_unique<DownloadList>(context, callbacks);
        // A fixed size keeps row widths, and with them line breaks and heights, independent of the
        // screen.
        list->resize(1000, 640);
        list->show();
        // Handles the events that showing the window queued, so tests start from a list that is
        // laid out.
        QCoreApplication::processEvents();
    }

    // The rows as shown, from top to bottom, each looked up by id in the library; it relies on the
    // library knowing each id the list shows.
    QStringList rowLinks() const
    {
        QStringList links;
        for (const QUuid& id : list->rows())
            links.append(library->find(id)->link);
        return links;
    }

    // Like rowLinks(), for tests whose entries are told apart by title.
    QStringList rowTitles() const
    {
        QStringList titles;
        for (const QUuid& id : list->rows())
            titles.append(library->find(id)->title);
        return titles;
    }

    // A list of 400 saved jobs, far longer than the view; its items.
    QList<Item> openLongList()
    {
        // All entries are finished, and finished ones keep their stored order, so item i stands in
        // row i.
        QList<Item> history;
        for (int i = 0; i < 400; ++i)
            history.append(entry(QStringLiteral("video %1").arg(i), Phase::saved));
        open(history);
        makeList();
        return history;
    }

    // Moves the pointer over the row of `id`, which gives it its real widgets.
    DownloadListRow* hover(const QUuid& id)
    {
        DownloadListView* view = list->view();
        const int row = int(list->rows().indexOf(id));
        // The index is -1 when a filter hides the job, and no position could be worked out for it.
        EXPECT_GE(row, 0);
        const QModelIndex index = view->model()->index(row, 0);
        // Scrolling has to come before the position is taken, because the rectangle is relative to
        // the viewport and moves with it.
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // Sent directly and not posted, so the view has handled the move by the time the live row
        // is asked for. The result can be null, which callers that go on to use it check.
        QApplication::sendEvent(view->viewport(), &move);
        return view->liveRow(id);
    }

    // Takes the first action with exactly this text, or null. Tests use the null to show that a
    // menu does not offer an entry.
    static QAction* find(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // Separators are left out by kind and not by empty text, since a separator may carry a
    // heading, as "Show" does in the sort menu.
    static QStringList texts(QMenu* menu)
    {
        QStringList result;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                result.append(action->text());
        return result;
    }

    // Emits the signal that Qt sends before a menu opens, so the entries follow the present state
    // without a popup on screen. Fetch the menu again after a change instead of keeping an action
    // from before it.
    QMenu* queueMenu()
    {
        QMenu* menu = list->toolbar()->queueMenu();
        emit menu->aboutToShow();
        return menu;
    }

    // Brings the sort menu up to date in the same way as queueMenu().
    QMenu* sortMenu()
    {
        QMenu* menu = list->toolbar()->sortMenu();
        emit menu->aboutToShow();
        return menu;
    }

    // Finds the label by its object name, which therefore must not change without this test.
    QString emptyHeadline() const { return list->emptyState()->findChild<QLabel*>("emptyHeadline")->text(); }
    QPushButton* emptyButton() const { return list->emptyState()->findChild<QPushButton*>("emptyButton"); }

    // Ends a job as a transfer would: the saved file is reported first, then the finish. With no
    // file only the finish is sent, with the message as the reason it failed.
    void finish(const QUuid& id, const std::optional<QString>& file, const std::optional<QString>& message = {})
    {
        if (file)
            library->receive(id, TransferEvent::saved(*file));
        library->receive(id, TransferEvent::finished(message));
    }

    // A real media file of one second, made by ffmpeg.
    QString media_file(const QString& name)
    {
        // A tiny picture in one colour and a plain tone, so that encoding is quick while the file
        // still has both a video and an audio stream to inspect.
        const QString path = dir.file(name);
        EXPECT_TRUE(testsupport::makeMedia(path, {"-f", "lavfi", "-i", "color=c=red:s=96x54:d=1", "-f", "lavfi", "-i",
                                                  "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt",
                                                  "yuv420p", "-c:a", "aac", "-shortest"}));
        return path;
    }
};

// Goes through the tabs on one empty list and clicks the button of the empty state on each. Only
// the subscriptions tab leads to its settings page; the others call the browser hook.
TEST_F(DownloadListTest, EmptyLibraryOffersTheBrowserOnEveryTabButSubscriptions)
{
    open({});
    makeList();
    for (const LibraryTab tab : allLibraryTabs()) {
        SCOPED_TRACE(toString(tab).toStdString());
        list->setTab(tab);
        EXPECT_FALSE(list->emptyState()->isHidden());
        EXPECT_EQ(emptyHeadline(), "Your download queue is empty");
        const bool subscriptions = tab == LibraryTab::subscriptions;
        EXPECT_EQ(emptyButton()->text(), subscriptions ? "Manage subscriptions…" : "Find a video");
        // Cleared before each click, so the expectations below count this tab's click alone.
        shown.clear();
        browsers = 0;
        emptyButton()->click();
        EXPECT_EQ(shown, subscriptions ? QStringList{"Subscriptions"} : QStringList{});
        EXPECT_EQ(browsers, subscriptions ? 0 : 1);
    }
    // Zero takes the plural, whereas the next test expects "1 item" for a single entry.
    EXPECT_EQ(list->toolbar()->count()->text(), "0 items");
}

TEST_F(DownloadListTest, NoMatchOffersShowAllWhichKeepsTheOrder)
{
    open({entry("Clip", Phase::saved)});
    makeList();
    EXPECT_TRUE(list->emptyState()->isHidden());
    EXPECT_EQ(list->toolbar()->count()->text(), "1 item");

    // Every setting is moved off its default, so the button shows which ones it resets and which
    // it leaves.
    list->setOrder("Name Z–A");
    list->setSearching(true);
    list->setSearch("nothing like it");
    list->setStatus("Needs attention");
    list->setTab(LibraryTab::audio);
    EXPECT_FALSE(list->emptyState()->isHidden());
    EXPECT_EQ(emptyHeadline(), "No matching downloads");
    EXPECT_EQ(emptyButton()->text(), "Show all downloads");

    emptyButton()->click();
    EXPECT_EQ(list->tab(), LibraryTab::all);
    EXPECT_EQ(list->search(), "");
    EXPECT_EQ(list->status(), "Any status");
    // The order and the open search field hide no rows, so they survive while tab, search text and
    // status go back.
    EXPECT_EQ(list->order(), "Name Z–A");
    EXPECT_TRUE(list->searching());
    EXPECT_EQ(list->rows().size(), 1);
    EXPECT_TRUE(list->emptyState()->isHidden());
}

TEST_F(DownloadListTest, QueueOrderAndOldestFirst)
{
    const Item d = entry("D", Phase::failed);
    const Item c = entry("C", Phase::saved);
    open({d, c});
    // Paused, so both new jobs stay waiting and count as busy.
    library->setPaused(true);
    queue(youtube(901)); // A
    queue(youtube(902)); // B, newest
    makeList();

    const QString a = youtube(901), b = youtube(902);
    // The library holds B, A, D, C. The queue order turns the busy pair round and leaves the
    // finished pair, giving A, B, D, C; "Oldest first" is the full reverse, C, D, A, B.
    EXPECT_EQ(rowLinks(), (QStringList{a, b, d.link, c.link}));
    list->setOrder("Oldest first");
    EXPECT_EQ(rowLinks(), (QStringList{c.link, d.link, a, b}));
    list->setOrder("Newest first");
    EXPECT_EQ(rowLinks(), (QStringList{b, a, d.link, c.link}));
}

TEST_F(DownloadListTest, NameSortsAreStableNumericAndCaseInsensitive)
{
    const Item first = entry("Same", Phase::saved);
    const Item second = entry("same", Phase::failed);
    // "Same" is listed before "same" with another title between them, so only a stable sort that
    // ignores case keeps the two in this order.
    open({entry("clip 10", Phase::saved), first, entry("Clip 2", Phase::saved), second, entry("apple", Phase::saved)});
    makeList();

    list->setOrder("Name A–Z");
    // "Clip 2" comes before "clip 10" because 2 is less than 10; compared letter by letter, "1"
    // would come first.
    EXPECT_EQ(rowTitles(), (QStringList{"apple", "Clip 2", "clip 10", "Same", "same"}));
    list->setOrder("Name Z–A");
    // Equal titles keep their newest-first order here too: not the plain reverse.
    EXPECT_EQ(rowTitles(), (QStringList{"Same", "same", "clip 10", "Clip 2", "apple"}));
}

TEST_F(DownloadListTest, SearchUsesTheTextExactlyAsTyped)
{
    Item spaced = entry("Night drive", Phase::saved);
    Item joined = entry("Nightdrive", Phase::saved);
    Item artist = entry("Untitled", Phase::saved);
    // The word is only in the artist here, so finding "Untitled" shows that the search also covers
    // the metadata.
    artist.artist = QStringLiteral("The DRIVE band");
    open({spaced, joined, artist});
    makeList();
    list->setSearching(true);

    // The leading space counts: it fits "Night drive" and "The DRIVE band", but "Nightdrive" has
    // no space before the word.
    list->setSearch(" drive");
    EXPECT_EQ(rowTitles(), (QStringList{"Night drive", "Untitled"}));
    list->setSearch("DRIVE");
    EXPECT_EQ(rowTitles(), (QStringList{"Night drive", "Nightdrive", "Untitled"}));
    // The link and the detail line count as well.
    list->setSearch(spaced.link.right(6));
    // The last six digits of a generated link occur in none of the other two links.
    EXPECT_EQ(rowTitles(), QStringList{"Night drive"});
    // All three entries have "Saved" as their detail line, and none has the word in its title.
    list->setSearch("saved");
    EXPECT_EQ(list->rows().size(), 3);
}

TEST_F(DownloadListTest, StatusFilters)
{
    Preferences preferences;
    // Enough room for the first queued job to start at once, so that stopping it goes through the
    // stopping phase.
    preferences.parallel = 8;
    open({entry("failed", Phase::failed), entry("stopped", Phase::stopped), entry("saved", Phase::saved)}, preferences);
    const QUuid stopping = queue(youtube(801));
    // The idle transfer does not confirm the stop, so the job stays in the stopping phase for the
    // rest of the test.
    library->stop(stopping);
    ASSERT_EQ(library->find(stopping)->phase, Phase::stopping);
    // Paused only now, so that the second job stays waiting beside the one that is being stopped.
    library->setPaused(true);
    const QUuid waiting = queue(youtube(802));
    makeList();

    list->setStatus("Needs attention");
    EXPECT_EQ(rowTitles(), (QStringList{"failed", "stopped"}));
    list->setStatus("In progress");
    // Waiting and stopping both count as in progress. The older job comes first, as the queue
    // order has it.
    EXPECT_EQ(list->rows(), (QList<QUuid>{stopping, waiting}));
    list->setStatus("Saved");
    EXPECT_EQ(rowTitles(), QStringList{"saved"});
    list->setStatus("Any status");
    // The three loaded entries and the two queued jobs.
    EXPECT_EQ(list->rows().size(), 5);
}

TEST_F(DownloadListTest, SecondSavedJobReplacesTheCardAndRestartsItsTimer)
{
    Preferences preferences;
    // Both jobs must be running, since each is finished below by its own transfer events.
    preferences.parallel = 8;
    open({}, preferences);
    const QUuid first = queue(youtube(701));
    const QUuid second = queue(youtube(702));
    library->receive(first, TransferEvent::title("First video"));
    library->receive(second, TransferEvent::title("Second video"));
    makeList();
    // One second instead of the usual delay; time passes only when the test advances the manual
    // clock.
    list->setNoticeDelay(std::chrono::milliseconds(1000));
    DownloadListCard* card = list->card();
    EXPECT_TRUE(card->isHidden());

    finish(first, dir.file("first.mp4"));
    EXPECT_FALSE(card->isHidden());
    EXPECT_EQ(card->headline(), "Download Complete");
    EXPECT_EQ(card->title(), "First video");

    // At 600 ms the first card is still up, so the second job replaces a visible card and not an
    // expired one.
    clock->advance(std::chrono::milliseconds(600));
    finish(second, dir.file("second.mp4"));
    EXPECT_EQ(card->title(), "Second video");
    // Past the first card's five seconds (here one): the second card is still up.
    clock->advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(card->isHidden());
    // Checked before the notice is read on the next line. By now 1200 ms have passed since the
    // first card but only 600 ms since the second, so a timer that was not restarted would have
    // cleared it.
    ASSERT_TRUE(library->notice());
    EXPECT_EQ(library->notice()->id, second);
    // Brings the time since the second card to 600 + 400 = 1000 ms, the whole delay.
    clock->advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(waitFor([&] { return !library->notice(); }, 5000));
    EXPECT_TRUE(card->isHidden());
}

TEST_F(DownloadListTest, CardShowsProcessedItemsAndCloses)
{
    Item processed = entry("Voice only", Phase::saved);
    // An item that names a tool is the result of processing, which is what changes the headline.
    processed.tool = QStringLiteral("Extract Voice");
    open({processed});
    // Set before the list exists, so the list has to pick up a notice that is already there and
    // not only later changes.
    library->setNotice(processed);
    makeList();
    EXPECT_FALSE(list->card()->isHidden());
    EXPECT_EQ(list->card()->headline(), "Processing Complete");
    list->card()->closeButton()->click();
    // Closing clears the notice in the library as well as hiding the card.
    EXPECT_FALSE(library->notice());
    EXPECT_TRUE(list->card()->isHidden());
}

TEST_F(DownloadListTest, DeleteAllKeepsRunningAndWaitingRows)
{
    Preferences preferences;
    // With one place in the queue the first job runs and the second waits, so both kinds of busy
    // job are present.
    preferences.parallel = 1;
    open({entry("old saved", Phase::saved), entry("old failed", Phase::failed)}, preferences);
    const QUuid running = queue(youtube(601));
    const QUuid waiting = queue(youtube(602));
    ASSERT_EQ(library->find(running)->phase, Phase::running);
    ASSERT_EQ(library->find(waiting)->phase, Phase::waiting);
    makeList();

    // Scripts the reply by button index: 0 is the first button, the one that deletes.
    dialogs->answers = {0};
    QAction* clear = find(queueMenu(), "Clear history…");
    ASSERT_TRUE(clear);
    clear->trigger();
    ASSERT_EQ(dialogs->asked.size(), 1);
    EXPECT_EQ(dialogs->asked.first().title, "Clear all download history?");
    EXPECT_EQ(dialogs->asked.first().buttons, (QStringList{"Delete All from History", "Cancel"}));
    EXPECT_EQ(dialogs->asked.first().informative,
              "Your files stay on this Mac. Running and queued downloads are kept.");
    // The two finished entries are gone, while both busy jobs keep their place and order.
    EXPECT_EQ(list->rows(), (QList<QUuid>{running, waiting}));
    EXPECT_EQ(library->items().size(), 2);
}

TEST_F(DownloadListTest, DeleteOneEntryAsksAboutThatEntryAndCancelKeepsIt)
{
    const Item saved = entry("keep me", Phase::saved);
    const Item other = entry("other", Phase::failed);
    open({saved, other});
    makeList();

    // The caller owns the menu that actions() returns, so it is held in a unique pointer.
    std::unique_ptr<QMenu> menu(list->actions(saved.id));
    // No answer is scripted yet, and the dialog then counts as cancelled.
    find(menu.get(), "Delete…")->trigger();
    ASSERT_EQ(dialogs->asked.size(), 1);
    EXPECT_EQ(dialogs->asked.first().title, "Remove this entry?");
    EXPECT_EQ(dialogs->asked.first().buttons.first(), "Delete from History");
    EXPECT_EQ(library->items().size(), 2); // cancelled

    // The same menu is used a second time, now with the delete button as the reply, and only the
    // entry it was made for goes.
    dialogs->answers = {0};
    find(menu.get(), "Delete…")->trigger();
    EXPECT_EQ(list->rows(), QList<QUuid>{other.id});
}

TEST_F(DownloadListTest, DeleteQuestionsDefaultToCancel)
{
    const Item saved = entry("keep me", Phase::saved);
    open({saved});
    makeList();
    find(queueMenu(), "Clear history…")->trigger();
    std::unique_ptr<QMenu> menu(list->actions(saved.id));
    find(menu.get(), "Delete…")->trigger();
    ASSERT_EQ(dialogs->asked.size(), 2);
    for (const Dialogs::Question& question : dialogs->asked) {
        SCOPED_TRACE(question.title.toStdString());
        // Reading with value() gives an empty string for an index out of range, so a wrong default
        // fails the comparison instead of stopping the test program.
        EXPECT_EQ(question.buttons.value(question.defaultButton), "Cancel") << "Return keeps the history";
        // Return and Escape thus lead to the same harmless button, while the one marked as
        // destructive is the first.
        EXPECT_EQ(question.cancel, question.defaultButton);
        EXPECT_EQ(question.destructive, 0);
    }
}

TEST_F(DownloadListTest, SubscriptionsTabOpensTheSettingsUntilSomethingIsFollowed)
{
    open({entry("plain", Phase::saved)});
    makeList();
    // Moves off the first tab, so that a refused switch can be told from a jump back to "All".
    list->setTab(LibraryTab::video);
    list->toolbar()->tabButton(LibraryTab::subscriptions)->click();
    EXPECT_EQ(shown, QStringList{"Subscriptions"});
    EXPECT_EQ(list->tab(), LibraryTab::video);

    // Preferences are replaced as a whole, so the present ones are copied and a single field is
    // changed.
    Preferences preferences = library->preferences();
    preferences.subscriptions = {QStringLiteral("https://www.youtube.com/@someone")};
    library->setPreferences(preferences);
    list->toolbar()->tabButton(LibraryTab::subscriptions)->click();
    // Still one: the second click switched the tab and did not open the settings again.
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(list->tab(), LibraryTab::subscriptions);
    EXPECT_TRUE(list->toolbar()->tabButton(LibraryTab::subscriptions)->selected());
    EXPECT_FALSE(list->toolbar()->tabButton(LibraryTab::video)->selected());
    // Following a channel is enough to open the tab, although no entry came from it yet, so the
    // empty state shows there.
    EXPECT_EQ(emptyButton()->text(), "Manage subscriptions…");

    list->toolbar()->tabButton(LibraryTab::processed)->click();
    EXPECT_EQ(list->tab(), LibraryTab::processed);
}

TEST_F(DownloadListTest, SubscribedItemSelectsTheTabWithoutFollowedSources)
{
    Item subscribed = entry("from a channel", Phase::saved);
    // No channel is followed in this test; the mark on a single entry has to be enough to open the
    // tab.
    subscribed.subscribed = true;
    open({subscribed, entry("mine", Phase::saved)});
    makeList();
    list->toolbar()->tabButton(LibraryTab::subscriptions)->click();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(list->rows(), QList<QUuid>{subscribed.id});
}

TEST_F(DownloadListTest, CommandFTwiceOpensThenClosesAndClearsTheSearch)
{
    open({entry("one", Phase::saved), entry("two", Phase::saved)});
    makeList();
    // Shortcuts and keyboard focus work only in the active window, so the test waits for that
    // before it sends keys.
    QApplication::setActiveWindow(list.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));

    // A button's shortcut clicks it a moment later, as a click animation.
    QTest::keyClick(list.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return list->searching(); }, 2000));
    QLineEdit* field = list->filterRow()->field();
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(waitFor([&] { return field->hasFocus(); }, 2000));
    // Typed into the field and not set through the list, so the path from field to filter is
    // covered.
    QTest::keyClicks(field, "one");
    EXPECT_EQ(list->search(), "one");
    EXPECT_EQ(list->rows().size(), 1);

    QTest::keyClick(list.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return !list->searching(); }, 2000));
    // Closing the search also drops its text; otherwise a hidden field would go on hiding rows.
    EXPECT_EQ(list->search(), "");
    EXPECT_EQ(list->rows().size(), 2);
    EXPECT_TRUE(list->filterRow()->isHidden());
}

TEST_F(DownloadListTest, ClearHistoryIsDisabledWhileEveryJobIsBusy)
{
    Preferences preferences;
    preferences.parallel = 1;
    open({}, preferences);
    makeList();
    // An empty library has nothing to clear, so the entry is disabled here as well.
    EXPECT_FALSE(find(queueMenu(), "Clear history…")->isEnabled());
    const QUuid running = queue(youtube(501));
    queue(youtube(502));
    EXPECT_FALSE(find(queueMenu(), "Clear history…")->isEnabled());
    // The job ends without a file and becomes a finished entry. That single one is enough to
    // enable the command, although the other job is still busy.
    finish(running, std::nullopt, QStringLiteral("Cancelled"));
    EXPECT_TRUE(find(queueMenu(), "Clear history…")->isEnabled());
}

TEST_F(DownloadListTest, FilterRowShowsForSearchStatusAndPause)
{
    open({entry("one", Phase::saved)});
    makeList();
    DownloadListFilterRow* row = list->filterRow();
    SymbolButton* sort = list->toolbar()->sortButton();
    EXPECT_TRUE(row->isHidden());
    // The muted colour means that no filter is set; the button takes another colour while one is.
    EXPECT_EQ(sort->colour(), theme::muted());

    // Choosing "Saved" under "Show".
    QAction* saved = nullptr;
    // The menu is made of sections with headings. "Saved" is looked for only after the "Show"
    // heading, so an action with that text in an earlier section would not be taken by mistake.
    QMenu* menu = sortMenu();
    bool show = false;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() && action->text() == "Show")
            show = true;
        if (show && action->text() == "Saved")
            saved = action;
    }
    ASSERT_TRUE(saved);
    saved->trigger();
    EXPECT_EQ(list->status(), "Saved");
    EXPECT_FALSE(row->isHidden());
    EXPECT_FALSE(row->statusButton()->isHidden());
    // The button shows the filter and removes it with a click, which the lines below do.
    EXPECT_EQ(row->statusButton()->text(), "Saved  ×");
    EXPECT_NE(sort->colour(), theme::muted());
    row->statusButton()->click();
    EXPECT_EQ(list->status(), "Any status");
    EXPECT_TRUE(row->isHidden());
    EXPECT_EQ(sort->colour(), theme::muted());

    // Pausing shows the row with "Resume queue" even with no search and no filter.
    find(queueMenu(), "Pause queue")->trigger();
    // The queue menu is fetched anew after this, because its entry changes from "Pause queue" to
    // "Resume queue".
    EXPECT_TRUE(library->paused());
    EXPECT_FALSE(row->isHidden());
    EXPECT_FALSE(row->resumeButton()->isHidden());
    EXPECT_TRUE(find(queueMenu(), "Resume queue"));
    row->resumeButton()->click();
    EXPECT_FALSE(library->paused());
    // With the queue running, no status filter and no search, nothing is left for the row to show.
    EXPECT_TRUE(row->isHidden());

    list->setSearching(true);
    EXPECT_FALSE(row->isHidden());
    EXPECT_FALSE(row->field()->isHidden());
    row->doneButton()->click();
    EXPECT_FALSE(list->searching());
    EXPECT_TRUE(row->isHidden());
}

// One row of the phase table: the phase, whether the media tools are switched on, and the buttons
// expected in order. cancelEnabled is read only for rows that have a cancel button, so its value
// in the saved, failed and stopped cases does not matter.
struct PhaseCase {
    const char* name;
    Phase phase;
    bool tools;
    QList<listlook::Button> buttons;
    bool cancelEnabled;
    bool thumbnailEnabled;
};

TEST_F(DownloadListTest, RowButtonsFollowThePhase)
{
    using B = listlook::Button;
    // Retry takes the place of cancel once a job has failed or stopped, and only a saved row has a
    // thumbnail that can be clicked.
    const PhaseCase cases[] = {
        {"waiting", Phase::waiting, true, {B::cancel, B::more}, true, false},
        {"running", Phase::running, true, {B::cancel, B::more}, true, false},
        {"stopping", Phase::stopping, true, {B::cancel, B::more}, false, false},
        {"saved", Phase::saved, true, {B::mediaTools, B::showInFinder, B::more}, true, true},
        {"saved without tools", Phase::saved, false, {B::showInFinder, B::more}, true, true},
        {"failed", Phase::failed, true, {B::retry, B::more}, true, false},
        {"stopped", Phase::stopped, true, {B::retry, B::more}, true, false},
    };
    for (const PhaseCase& test : cases) {
        SCOPED_TRACE(test.name);
        Preferences preferences;
        preferences.parallel = 8;
        preferences.tools = test.tools;
        QUuid id;
        // Busy jobs go through the queue, and finished ones are loaded from the history file.
        // Pausing keeps a job waiting; without it the job runs, and can then be stopped.
        if (isBusy(test.phase)) {
            open({}, preferences);
            library->setPaused(test.phase == Phase::waiting);
            id = queue(youtube(400));
            if (test.phase == Phase::stopping)
                library->stop(id);
        } else {
            const Item item = entry("item", test.phase);
            open({item}, preferences);
            id = item.id;
        }
        // Confirms that the set-up reached the phase before the row is judged by it.
        ASSERT_EQ(library->find(id)->phase, test.phase);
        makeList();
        DownloadListRow* row = hover(id);
        ASSERT_TRUE(row);
        QList<B> kinds;
        for (DownloadListRowButton* button : row->buttons())
            kinds.append(button->kind());
        EXPECT_EQ(kinds, test.buttons);
        if (DownloadListRowButton* cancel = row->button(B::cancel)) {
            EXPECT_EQ(cancel->isEnabled(), test.cancelEnabled);
        }
        EXPECT_EQ(row->thumbnail()->isEnabled(), test.thumbnailEnabled);
        const QString tip = row->thumbnail()->toolTip();
        // Only a saved row offers to play; the others explain themselves with their detail line.
        EXPECT_TRUE(tip.contains(test.phase == Phase::saved ? "Play saved file" : library->find(id)->detail)) << tip.toStdString();

        std::unique_ptr<QMenu> menu(list->actions(id));
        const QStringList entries = texts(menu.get());
        EXPECT_EQ(entries.contains("Play"), test.phase == Phase::saved);
        // The preference takes the button off the row but not the entry out of the menu, so the
        // case without tools expects it as well.
        EXPECT_EQ(entries.contains("Media Tools…"), test.phase == Phase::saved);
        EXPECT_EQ(find(menu.get(), "Delete…")->isEnabled(), !isBusy(test.phase));
        EXPECT_EQ(find(menu.get(), "Delete All…")->isEnabled(), !isBusy(test.phase));
        // The list goes first because it points to the library. Both go before the next round
        // writes the same history file again.
        list.reset();
        library.reset();
    }
}

TEST_F(DownloadListTest, RowButtonsAct)
{
    Preferences preferences;
    preferences.parallel = 8;
    const Item saved = entry("saved", Phase::saved);
    open({saved}, preferences);
    const QUuid running = queue(youtube(300));
    makeList();

    hover(running)->button(listlook::Button::cancel)->click();
    // Stopping, and not stopped: the idle transfer has not answered the request.
    EXPECT_EQ(library->find(running)->phase, Phase::stopping);
    // The live row follows the phase at once.
    EXPECT_FALSE(list->view()->liveRow(running)->button(listlook::Button::cancel)->isEnabled());

    hover(saved.id)->button(listlook::Button::mediaTools)->click();
    EXPECT_EQ(media, QList<QUuid>{saved.id});
}

TEST_F(DownloadListTest, CopyLinkAddressOnlyForValidLinks)
{
    const Item valid = entry("valid", Phase::saved);
    const Item foreign = entry("foreign", Phase::saved, QStringLiteral("https://example.com/video"));
    Item local = entry("local", Phase::saved);
    // Cleared here because entry() would replace an empty link with a generated one.
    local.link.clear();
    open({valid, foreign, local});
    makeList();

    std::unique_ptr<QMenu> menu(list->actions(valid.id));
    ASSERT_TRUE(find(menu.get(), "Copy Link Address"));
    EXPECT_TRUE(find(menu.get(), "Open Link in Browser"));
    find(menu.get(), "Copy Link Address")->trigger();
    // The clipboard is the real one of the application, while opening a link ends in the recording
    // desktop.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), valid.link);
    find(menu.get(), "Open Link in Browser")->trigger();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(valid.link)});

    // A link to another site and an empty one both lose the two link entries, while "Paste Link",
    // which does not depend on the entry, stays.
    for (const Item& item : {foreign, local}) {
        std::unique_ptr<QMenu> other(list->actions(item.id));
        EXPECT_FALSE(find(other.get(), "Copy Link Address"));
        EXPECT_FALSE(find(other.get(), "Open Link in Browser"));
        EXPECT_TRUE(find(other.get(), "Paste Link"));
    }
    find(menu.get(), "Paste Link")->trigger();
    EXPECT_EQ(pastes, 1);
}

TEST_F(DownloadListTest, ChannelSubmenuTitle)
{
    struct Case {
        std::optional<QString> artist;
        std::optional<QString> profile;
        QString title; // empty: no submenu
    };
    // Qt menus take a single "&" as the mark of a shortcut letter, so the one in "Rock & Roll" has
    // to be doubled. An artist that is missing or empty gives the general title, and a profile
    // that is missing or not https gives no submenu.
    const Case cases[] = {
        {QStringLiteral("Night Owl"), QStringLiteral("https://www.youtube.com/@nightowl"), "Download Night Owl"},
        {std::nullopt, QStringLiteral("https://www.youtube.com/@nightowl"), "Download channel"},
        {QStringLiteral(""), QStringLiteral("https://www.youtube.com/@nightowl"), "Download channel"},
        {QStringLiteral("Rock & Roll"), QStringLiteral("https://www.youtube.com/@rr"), "Download Rock && Roll"},
        {QStringLiteral("Someone"), QStringLiteral("http://www.youtube.com/@insecure"), ""},
        {QStringLiteral("Someone"), std::nullopt, ""},
    };
    QList<Item> items;
    for (const Case& test : cases) {
        Item item = entry("video", Phase::saved);
        item.artist = test.artist;
        item.profile = test.profile;
        items.append(item);
    }
    open(items);
    makeList();
    // Item i was made from case i in the loop above, so one index serves both.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].title.toStdString());
        std::unique_ptr<QMenu> menu(list->actions(items.at(i).id));
        QMenu* channel = nullptr;
        // The submenu is found as the action that owns a menu, so its title can be checked apart
        // from how it was found.
        for (QAction* action : menu->actions())
            if (action->menu())
                channel = action->menu();
        if (cases[i].title.isEmpty()) {
            EXPECT_FALSE(channel);
            continue;
        }
        ASSERT_TRUE(channel);
        EXPECT_EQ(channel->title(), cases[i].title);
        EXPECT_EQ(texts(channel), (QStringList{"Download channel…", "Copy channel link", "Manage subscriptions…"}));
        find(channel, "Download channel…")->trigger();
        // The profile can be read without a check here, since the cases without a submenu have
        // already been skipped.
        EXPECT_EQ(channels.last(), *cases[i].profile);
        find(channel, "Copy channel link")->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), *cases[i].profile);
        find(channel, "Manage subscriptions…")->trigger();
        EXPECT_EQ(shown.last(), "Subscriptions");
    }
}

TEST_F(DownloadListTest, MovedFileGivesTheMessageAndShowsTheFolder)
{
    const Item gone = entry("gone", Phase::saved);
    open({gone});
    makeList();

    DownloadListRow* row = hover(gone.id);
    ASSERT_TRUE(row);
    // entry() created no file, so the click has to end in the message and must not reach the
    // desktop.
    row->thumbnail()->click();
    EXPECT_EQ(library->error().value_or(QString()), moved);
    EXPECT_TRUE(opened.isEmpty());

    // Cleared so that the message seen next can come only from the menu's own "Play".
    library->setError(std::nullopt);
    std::unique_ptr<QMenu> menu(list->actions(gone.id));
    find(menu.get(), "Play")->trigger();
    EXPECT_EQ(library->error().value_or(QString()), moved);

    row->button(listlook::Button::showInFinder)->click();
    find(menu.get(), "Show in Finder")->trigger();
    // One folder from the row button and one from the menu entry. With no file to reveal, both
    // fall back on the folder the item was saved to.
    EXPECT_EQ(folders, (QStringList{gone.options.directory, gone.options.directory}));
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(DownloadListTest, PresentFileIsPlayedAndRevealed)
{
    Item here = entry("here", Phase::saved);
    // Writing returns the full path. The content is not real media: for handing the file to the
    // desktop it only has to exist.
    here.lastFile = dir.write("Saved/here.mp4", QByteArray(64, 'x'));
    open({here});
    makeList();

    list->play(here.id);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(*here.lastFile)});
    EXPECT_FALSE(library->error());
    list->showInFinder(here.id);
    EXPECT_EQ(revealed, QStringList{*here.lastFile});
    EXPECT_TRUE(folders.isEmpty());

    // No player for it: the same message as a missing file.
    openWorks = false;
    list->play(here.id);
    EXPECT_EQ(library->error().value_or(QString()), moved);
}

TEST_F(DownloadListTest, RetrySwitchesToAllWithAnyStatus)
{
    const Item failed = entry("broken", Phase::failed);
    open({entry("fine", Phase::saved), failed});
    // Paused, so that the retried job stays waiting and its phase can be checked.
    library->setPaused(true);
    makeList();
    list->setTab(LibraryTab::video);
    list->setStatus("Needs attention");
    list->setSearching(true);
    // Fits "broken" and not "fine", so one row is left before and after the retry.
    list->setSearch("bro");
    list->setOrder("Name A–Z");

    DownloadListRow* row = hover(failed.id);
    ASSERT_TRUE(row);
    row->button(listlook::Button::retry)->click();
    // Tab and status are reset because the retried job is no longer one that needs attention and
    // would vanish from view. The search text and the order stay.
    EXPECT_EQ(list->tab(), LibraryTab::all);
    EXPECT_EQ(list->status(), "Any status");
    EXPECT_EQ(list->search(), "bro");
    EXPECT_EQ(list->order(), "Name A–Z");
    ASSERT_EQ(list->rows().size(), 1);
    // Found through the row that is shown and not through the old id, so the check does not depend
    // on whether a retry keeps the id.
    const Item* retried = library->find(list->rows().first());
    EXPECT_EQ(retried->phase, Phase::waiting);
    EXPECT_EQ(retried->link, failed.link);
}

TEST_F(DownloadListTest, RefusedRetryStillSwitchesTabs)
{
    const Item failed = entry("not public", Phase::failed, QStringLiteral("https://example.com/x"));
    open({failed});
    makeList();
    list->setTab(LibraryTab::video);
    list->setStatus("Needs attention");
    hover(failed.id)->button(listlook::Button::retry)->click();
    // A link outside the supported site is refused with this message, yet the tab and status
    // switch just as for an accepted retry.
    EXPECT_EQ(library->error().value_or(QString()), "Add a new public link instead.");
    EXPECT_EQ(list->tab(), LibraryTab::all);
    EXPECT_EQ(list->status(), "Any status");
}

TEST_F(DownloadListTest, RowsOnScreenAndPhaseChangesAreInspected)
{
    Preferences preferences;
    preferences.parallel = 8;
    Item saved = entry("on screen", Phase::saved);
    // The inspection reads the file itself, so this test needs real media where others do with a
    // path.
    saved.lastFile = media_file("visible.mp4");
    open({saved}, preferences);
    const QUuid running = queue(youtube(200));
    const QString later = media_file("later.mp4");
    makeList();

    // The preview arrives later, so it is waited for, with a generous limit for a slow machine.
    // The row only has to be on screen; nothing in the test asks for it.
    EXPECT_TRUE(waitFor([&] { return library->previews().contains(saved.id); }, 20000));
    EXPECT_TRUE(library->find(saved.id)->facts);
    // The second way in: a job that was already listed gets a file, and the change of phase has to
    // trigger its inspection.
    finish(running, later);
    EXPECT_TRUE(waitFor([&] { return library->previews().contains(running); }, 20000));

    // The thumbnail shows the decoded preview.
    DownloadListRow* row = hover(saved.id);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->content().preview.isNull());
}

TEST_F(DownloadListTest, ProgressRepaintsOnlyItsOwnRow)
{
    Preferences preferences;
    preferences.parallel = 8;
    QList<Item> history;
    for (int i = 0; i < 50; ++i)
        history.append(entry(QStringLiteral("old %1").arg(i), i % 3 ? Phase::saved : Phase::failed));
    open(history, preferences);
    // The only busy job, so it stands at the top, and the row number 0 below refers to it.
    const QUuid running = queue(youtube(100));
    makeList();

    QAbstractItemModel* rows = list->view()->model();
    // The spies are attached after the list is up, so they count only what the progress events
    // cause.
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    QSignalSpy layout(rows, &QAbstractItemModel::layoutChanged);
    QSignalSpy rowsMoved(rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    for (int step = 1; step <= 10; ++step)
        library->receive(running, TransferEvent::progress(step / 10.0, QStringLiteral("%1 %").arg(step * 10)));
    // One change for each of the ten events, with both ends of its range in row 0.
    EXPECT_EQ(changed.size(), 10);
    for (const auto& signal : changed) {
        EXPECT_EQ(signal.at(0).toModelIndex().row(), 0);
        EXPECT_EQ(signal.at(1).toModelIndex().row(), 0);
    }
    // Adding the counts up is enough, since zero means that none of these signals came: nothing
    // was reset, sorted anew, moved or removed.
    EXPECT_EQ(reset.size() + layout.size() + rowsMoved.size() + removed.size(), 0);
}

TEST_F(DownloadListTest, SingleLineKeepsTextAndReplacesOnlyBreaksAndDirectionControls)
{
    // Each break character becomes one space, so "\r\n" leaves two and "one\ntwo\r\nthree" turns
    // into "one two  three". Direction controls vanish without a space, and the clapper board, a
    // pair of UTF-16 units, stays whole.
    const struct {
        QString text;
        QString line;
    } cases[] = {
        {QStringLiteral("plain title"), QStringLiteral("plain title")},
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("one\ntwo\r\nthree"), QStringLiteral("one two  three")},
        {QStringLiteral("a\u2028b\u2029c\u0085d"), QStringLiteral("a b c d")},
        {QStringLiteral("\u202Egnp.exe\u2066x\u2069"), QStringLiteral("gnp.exex")},
        {QStringLiteral("film \U0001F3AC · 1080p"), QStringLiteral("film \U0001F3AC · 1080p")},
        {QStringLiteral("مرحبا \U0001F3AC\n"), QStringLiteral("مرحبا \U0001F3AC ")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text.toStdString());
        EXPECT_EQ(platform::text::singleLine(test.text), test.line);
    }
}

// Records where the list's rows were painted.
class PaintSpy : public QObject {
public:
    // The area of each paint event in the viewport's coordinates, in the order they came.
    QList<QRect> painted;

protected:
    // Only looks on: passing the event to the base class lets it travel further, so the viewport
    // still paints.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted.append(static_cast<QPaintEvent*>(event)->rect());
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(DownloadListTest, ProgressPaintsOnlyItsRowsBarAndStatusWithinAFrame)
{
    Preferences preferences;
    preferences.parallel = 8;
    QList<Item> history;
    for (int i = 0; i < 20; ++i)
        history.append(entry(QStringLiteral("old %1").arg(i), Phase::saved));
    open(history, preferences);
    const QUuid running = queue(youtube(150));
    const QUuid other = queue(youtube(151));
    makeList();
    // A window that is not exposed gets no paint events, and the test would then wait in vain.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    DownloadListView* view = list->view();
    // Works out the place of a job afresh on each call, since rows can move between calls.
    const auto rectOf = [&](const QUuid& id) {
        return view->visualRect(view->model()->index(int(list->rows().indexOf(id)), 0));
    };
    // The first value adds the bar, which is painted with the whole row.
    library->receive(running, TransferEvent::progress(0.1, QStringLiteral("10 %")));
    library->receive(other, TransferEvent::progress(0.1, QStringLiteral("10 %")));
    // Lets the first frame pass before the spy is installed, so that the full-row paints for the
    // new bars are not recorded.
    ASSERT_TRUE(waitFor([&] { return !view->progressPending(); }, 2000));
    QCoreApplication::processEvents();

    PaintSpy spy;
    view->viewport()->installEventFilter(&spy);
    // Four values arrive with no event loop in between. They must not be painted one by one, which
    // is why the view still reports progress as pending afterwards.
    for (int step = 2; step <= 5; ++step)
        library->receive(running, TransferEvent::progress(step / 10.0, QStringLiteral("%1 %").arg(step * 10)));
    EXPECT_TRUE(view->progressPending());
    ASSERT_TRUE(waitFor([&] { return !view->progressPending() && !spy.painted.isEmpty(); }, 2000));
    QCoreApplication::processEvents();
    const QRect row = rectOf(running);
    for (const QRect& painted : std::as_const(spy.painted)) {
        EXPECT_TRUE(row.contains(painted)) << painted.y() << " " << painted.height();
        // Less than half the row's height: the bar and the status line are painted, but not the
        // title or the thumbnail as a whole.
        EXPECT_LT(painted.height(), row.height() / 2);
    }

    // A row that leaves the list before its frame is simply not painted.
    spy.painted.clear();
    library->receive(other, TransferEvent::progress(0.6, QStringLiteral("60 %")));
    // The filter hides the running job while its progress is still pending, so the frame finds no
    // row to paint and has to clear its pending state all the same.
    list->setStatus("Saved");
    EXPECT_TRUE(waitFor([&] { return !view->progressPending(); }, 2000));
    list->setStatus("Any status");

    // A finished job changes its buttons: its row is painted at once, not with the frame.
    QCoreApplication::processEvents();
    finish(running, dir.file("done.mp4"));
    EXPECT_FALSE(view->progressPending());
}

TEST_F(DownloadListTest, OutsideTextNeverBreaksARow)
{
    const QString strange[] = {
        QStringLiteral("line one\nline two\r\nline three"),
        QStringLiteral("tab\tand\u0007bell\u0000null"),
        QStringLiteral("\u202Egnp.exe"),
        QStringLiteral("<b>bold</b> <img src=x>"),
        QStringLiteral("مرحبا بالعالم ويديو"),
        QString(5000, QChar(u'W')),
        QStringLiteral("clip \U0001F3AC\u2028second\u2029third"),
    };
    QList<Item> items;
    for (const QString& text : strange) {
        Item item = entry(text, Phase::saved);
        item.artist = text;
        items.append(item);
        Item problem = entry(text, Phase::failed);
        // Twice the text makes failed rows as long as they get: the title of 5000 letters gives a
        // detail of 10001 characters, which must still be cut to a few lines.
        problem.detail = text + QStringLiteral(" ") + text;
        items.append(problem);
    }
    const Item plain = entry("plain", Phase::saved);
    const Item plainFailed = entry("plain", Phase::failed);
    items.append(plain);
    items.append(plainFailed);
    open(items);
    makeList();

    DownloadListView* view = list->view();
    auto height = [&](const QUuid& id) {
        return view->visualRect(view->model()->index(int(list->rows().indexOf(id)), 0)).height();
    };
    // A saved row with an ordinary title is the measure for all the others.
    const int plainHeight = height(plain.id);
    for (const Item& item : items) {
        const listlook::Content content = view->content(view->model()->index(int(list->rows().indexOf(item.id)), 0));
        // Checks the texts as the view will draw them. Control characters and the right-to-left
        // override would break the line or turn its reading order round.
        for (const QChar c : content.title + content.status) {
            EXPECT_NE(c.category(), QChar::Other_Control);
            EXPECT_NE(c.unicode(), 0x202E);
        }
        if (item.phase == Phase::saved) {
            EXPECT_EQ(height(item.id), plainHeight);
        } else {
            // Failed rows may grow with their message, but by no more than three lines of the
            // status font.
            EXPECT_LE(height(item.id), plainHeight + 3 * QFontMetrics(listlook::statusFont()).height());
        }
    }
    EXPECT_EQ(listlook::plainTip("<b>bold</b>"), "<qt>&lt;b&gt;bold&lt;/b&gt;</qt>");

    // A title that looks like markup stays literal on the card.
    library->setNotice(items.at(6));
    EXPECT_EQ(list->card()->title(), "<b>bold</b> <img src=x>");
    const QImage picture = list->grab().toImage();
    EXPECT_FALSE(picture.isNull());
}

TEST_F(DownloadListTest, LongListScrollsWithOneLiveRow)
{
    const QList<Item> history = openLongList();
    DownloadListView* view = list->view();
    // Without a scroll range the test would pass without scrolling anything.
    ASSERT_GT(view->verticalScrollBar()->maximum(), 0);
    hover(history.at(0).id);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    DownloadListRow* last = hover(history.last().id);
    ASSERT_TRUE(last);
    QCoreApplication::processEvents();
    int shownRows = 0;
    // Hidden row widgets are found as well, so only those that are not hidden are counted.
    for (const DownloadListRow* row : view->viewport()->findChildren<DownloadListRow*>())
        shownRows += row->isHidden() ? 0 : 1;
    EXPECT_EQ(shownRows, 1);
    // Row 399 is the last of 400; the live widget has to cover exactly the place where the view
    // paints that row.
    EXPECT_EQ(last->geometry(), view->visualRect(view->model()->index(399, 0)));
}

TEST_F(DownloadListTest, FailedRowsTakeTheirMeasuredHeightOnScreenAndWhenScrolledTo)
{
    // Failure messages of one to three lines, each its own, of narrow and of wide letters:
    // their heights are guessed from their length at first and measured where they show.
    QList<Item> history;
    for (int i = 0; i < 600; ++i) {
        Item item = entry(QStringLiteral("video %1").arg(i), Phase::failed);
        // The same number of letters takes very different widths in these two words, so a guess
        // from the length alone is wrong for many rows. Between 0 and 39 repeats give messages
        // from a few letters to about 200.
        const QString word = i % 2 ? QStringLiteral("iiil ") : QStringLiteral("WMWM ");
        item.detail = QStringLiteral("Failure %1: ").arg(i) + word.repeated(i % 40);
        history.append(item);
    }
    open(history);
    makeList();
    DownloadListView* view = list->view();
    const auto index = [&](int row) { return view->model()->index(row, 0); };
    // The height worked out directly from a row's content at its present width, independent of
    // what the view has stored for it.
    const auto measured = [&](int row) {
        return listlook::height(view->content(index(row)), view->visualRect(index(row)).width());
    };
    const auto expectRowsOnScreenMeasured = [&] {
        const QRect area = view->viewport()->rect();
        int onScreen = 0;
        for (int row = 0; row < 600; ++row) {
            // Only rows that touch the viewport are compared, as the rest may still have guessed
            // heights.
            if (!view->visualRect(index(row)).intersects(area))
                continue;
            ++onScreen;
            EXPECT_EQ(view->visualRect(index(row)).height(), measured(row)) << row;
        }
        // Keeps the check from passing on an empty screen.
        EXPECT_GT(onScreen, 0);
    };
    // Repaints at once and does not wait for the event loop, so the visible rows have been
    // painted, and so measured, when they are compared.
    view->viewport()->repaint();
    expectRowsOnScreenMeasured();

    // Scrolling to any row measures the rows above it first, so the row lands on screen at
    // the place the real heights give it.
    for (int target : {599, 17, 450, 0, 301}) {
        SCOPED_TRACE(target);
        // The targets jump from end to end, so rows are measured in pieces and not simply from the
        // top down.
        view->scrollTo(index(target), QAbstractItemView::PositionAtCenter);
        EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(index(target))));
        for (int row = 1; row <= target; ++row) {
            ASSERT_EQ(view->visualRect(index(row - 1)).height(), measured(row - 1)) << row - 1;
            // The bottom of a QRect is its last pixel, top + height - 1, so one more pixel and the
            // gap lead to the next row's top.
            ASSERT_EQ(view->visualRect(index(row)).top(),
                      view->visualRect(index(row - 1)).bottom() + 1 + listlook::rowGap) << row;
        }
        view->viewport()->repaint();
        expectRowsOnScreenMeasured();
    }

    // While idle the rest is measured: the scroll bar then spans the real heights, so its
    // end shows the last row whole at the bottom.
    auto* delegate = static_cast<DownloadListDelegate*>(view->itemDelegate());
    // Measuring goes on while the event loop is idle, and waiting runs that loop until no guessed
    // height is left.
    EXPECT_TRUE(waitFor([&] { return !delegate->hasEstimates(); }, 10000));
    QCoreApplication::processEvents();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    const QRect last = view->visualRect(index(599));
    EXPECT_EQ(last.height(), measured(599));
    EXPECT_LE(last.bottom(), view->viewport()->rect().bottom());
    // At most one gap may lie below the last row, which is the gap that follows it like any other
    // row.
    EXPECT_GE(last.bottom(), view->viewport()->rect().bottom() - listlook::rowGap);
    int total = 0;
    for (int row = 0; row < 600; ++row)
        total += measured(row) + listlook::rowGap;
    // The range of a scroll bar is the content's height less the viewport's, so both together have
    // to equal the sum of all rows and their gaps.
    EXPECT_EQ(view->verticalScrollBar()->maximum() + view->viewport()->height(), total);
}

} // namespace

// A scroll moves the rows under a pointer that stays: the live row is the one under it now,
// not one scrolled out of view. A row live for the pointer alone is no Tab stop.
TEST_F(DownloadListTest, TheRowUnderAStillPointerFollowsTheScroll)
{
    const QList<Item> history = openLongList();
    DownloadListView* view = list->view();
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    DownloadListRow* first = hover(history.at(0).id);
    ASSERT_TRUE(first);
    // A point in the viewport, kept while the rows move, as a pointer at rest would be.
    const QPoint pointer = first->geometry().center();
    EXPECT_EQ(first->thumbnail()->focusPolicy(), Qt::NoFocus) << "a row under the pointer is a Tab stop";
    for (DownloadListRowButton* button : first->buttons())
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << "a button of a row under the pointer is a Tab stop";

    // No mouse event is sent after this, so the view itself has to notice that another row is now
    // under the pointer.
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    const QModelIndex under = view->indexAt(pointer);
    // A point in the gap between two rows belongs to no row, and the lookups below need a real
    // one.
    ASSERT_TRUE(under.isValid());
    EXPECT_EQ(view->liveRow(history.at(0).id), nullptr) << "the row scrolled away is still live";
    DownloadListRow* now = view->liveRow(list->rows().at(under.row()));
    ASSERT_TRUE(now) << "the row under the pointer is not live";
    EXPECT_EQ(now->geometry(), view->visualRect(under));
}

TEST_F(DownloadListTest, TheKeyboardWorksTheCurrentRow)
{
    const Item failed = entry("failed one", Phase::failed);
    const Item saved = entry("saved one", Phase::saved);
    open({failed, saved});
    makeList();
    QApplication::setActiveWindow(list.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    DownloadListView* view = list->view();
    // Taking the focus has to make a row current, since no key or click has chosen one before.
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view->currentIndex().isValid());
    const QUuid first = list->rows().first();
    EXPECT_TRUE(view->showsCurrent(view->currentIndex()));
    DownloadListRow* row = view->liveRow(first);
    ASSERT_NE(row, nullptr) << "the current row is a live row";
    QImage picture(row->size(), QImage::Format_ARGB32_Premultiplied);
    // A known dark background, so the colour measured below comes from what the row paints.
    picture.fill(Qt::black);
    row->render(&picture);
    // One pixel in from the left edge at half height, away from the corners, where the outline has
    // to show as clearly more green than blue.
    const QColor edge = picture.pixelColor(1, row->height() / 2);
    EXPECT_GT(edge.green(), 120) << "the current row is outlined";
    EXPECT_GT(edge.green(), edge.blue() + 40);

    // Delete asks about the current row.
    QTest::keyClick(view, Qt::Key_Delete);
    // No answer is scripted, so the question is cancelled and both entries remain for the steps
    // below.
    ASSERT_EQ(dialogs->asked.size(), 1);
    EXPECT_EQ(dialogs->asked.first().title, "Remove this entry?");
    EXPECT_EQ(library->items().size(), 2) << "the default answer keeps it";

    // Return on the failed row retries it; the keyboard stays in the list.
    const QUuid failedId = failed.id;
    while (list->rows().at(view->currentIndex().row()) != failedId) {
        const int before = view->currentIndex().row();
        QTest::keyClick(view, Qt::Key_Down);
        // Stops the test if Down no longer moves the current row, which would otherwise make this
        // loop endless.
        ASSERT_NE(view->currentIndex().row(), before);
    }
    QTest::keyClick(view, Qt::Key_Return);
    // Looked up by link, so the check holds whether or not the retried job keeps its id.
    const auto retried = std::find_if(library->items().cbegin(), library->items().cend(),
                                      [&](const Item& item) { return item.link == failed.link; });
    ASSERT_NE(retried, library->items().cend());
    EXPECT_TRUE(isBusy(retried->phase)) << "the failed job runs again";
    QCoreApplication::processEvents();
    // Can be null when nothing has the focus, which the message below allows for.
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == list.get() || list->isAncestorOf(focus))
        << "the keyboard stays in the list, not " << (focus ? focus->metaObject()->className() : "nowhere");

    // Shift+F10 and the menu key open the current row's menu.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
        bool menuShown = false;
        // Queued before the key is sent: a menu that runs its own event loop holds up the key
        // press until it closes, so the popup has to be checked and closed from inside that loop.
        QTimer::singleShot(0, [&menuShown] {
            QWidget* popup = QApplication::activePopupWidget();
            menuShown = popup && popup->objectName() == QStringLiteral("rowActions");
            if (popup)
                popup->close();
        });
        QTest::keyClick(view, key, modifiers);
        // Lets the timer fire in case the menu opened without a loop of its own.
        QCoreApplication::processEvents();
        EXPECT_TRUE(menuShown);
    }
}
