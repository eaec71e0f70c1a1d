// The whole program worked with the keyboard alone: every stop Tab makes in a window or a
// sheet shows that it has the focus, a stop in a scrolled page is scrolled to, and Return
// presses only what the sheet means it to.
#include "app/AppUnderTest.h"
#include "library/HistoryFile.h"
#include "library/view/DownloadListView.h"
#include "settings/PreferencesView.h"
#include "settings/Welcome.h"
#include "subscriptions/view/SubscriptionView.h"
#include "support/TestSupport.h"
#include "support/ui/RecordingDesktop.h"
#include "support/ui/ScriptedDialogs.h"
#include "ui/ActionStyle.h"
#include "ui/AppStyle.h"
#include "ui/Sheet.h"
#include "ui/Theme.h"
#include "window/WindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The pixels around `widget` (its rectangle and the room of a ring around it) that differ
// between two pictures of its window.
int changedAround(const QImage& one, const QImage& other, QWidget* widget)
{
    QWidget* window = widget->window();
    const QRect place = QRect(widget->mapTo(window, QPoint()), widget->size()).adjusted(-4, -4, 4, 4)
                        & QRect(QPoint(), one.size());
    int changed = 0;
    for (int y = place.top(); y <= place.bottom(); ++y) {
        for (int x = place.left(); x <= place.right(); ++x)
            changed += one.pixel(x, y) != other.pixel(x, y);
    }
    return changed;
}

std::string describe(const QWidget* widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->accessibleName().isEmpty())
        text += u" \""_s + widget->accessibleName() + u'"';
    else if (auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        text += u" \""_s + button->text() + u'"';
    return text.toStdString();
}

QWidget* tab(Qt::Key key = Qt::Key_Tab)
{
    QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QTest::keyClick(from, key);
    QApplication::processEvents();
    return QApplication::focusWidget();
}

struct Stop {
    std::string name;
    int changed;
    bool textInput;
};

// Tabs once into the active window, then on until Tab comes back to a stop already seen,
// noting for each stop how many pixels its focus changes there.
std::vector<Stop> walkTabChain(QWidget* window)
{
    std::vector<Stop> stops;
    QSet<QWidget*> seen;
    for (QWidget* current = tab(); current && !seen.contains(current) && stops.size() < 100; current = tab()) {
        seen.insert(current);
        const QImage focused = window->grab().toImage();
        current->clearFocus();
        QApplication::processEvents();
        const QImage unfocused = window->grab().toImage();
        current->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        stops.push_back({describe(current), changedAround(focused, unfocused, current),
                         current->testAttribute(Qt::WA_InputMethodEnabled)});
    }
    return stops;
}

QList<Item> savedItems(int count)
{
    QList<Item> items;
    for (int i = 0; i < count; ++i)
        items.append(finishedItem(u"https://www.youtube.com/watch?v=abc"_s + QString::number(i)));
    return items;
}

QStringList sources(int count)
{
    QStringList addresses;
    for (int i = 0; i < count; ++i)
        addresses.append(u"https://www.youtube.com/@source"_s + QString::number(i) + u"/videos"_s);
    return addresses;
}

// The first sidebar row of the settings sheet, with the keyboard's focus.
QWidget* focusFirstRow(Sheet* sheet)
{
    for (auto* row : sheet->findChildren<QAbstractButton*>()) {
        if (row->accessibleName() == u"General"_s) {
            row->setFocus(Qt::TabFocusReason);
            return row;
        }
    }
    return nullptr;
}

class Keyboard : public ::testing::Test {
protected:
    // The program's own look, as its entry point sets it: focus rings are drawn in it.
    void SetUp() override
    {
        m_style = QApplication::style()->name();
        m_palette = QApplication::palette();
        QApplication::setStyle(new AppStyle);
        QApplication::setPalette(theme::darkPalette());
    }

    void TearDown() override
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::setStyle(m_style);
        QApplication::setPalette(m_palette);
    }

    void launch(bool firstRun, QList<Item> items = {}, QStringList followed = {})
    {
        if (!firstRun) {
            Library::Session session;
            session.items = std::move(items);
            session.preferences.accepted = true;
            session.preferences.tour = true;
            session.preferences.subscriptions = std::move(followed);
            dir.write(u"history.json"_s, historyfile::encode(session));
        }
        app = std::make_unique<OstrelVideoDownloaderApp>(
            apptest::environment(dir, media, toolFolders, std::make_shared<testsupport::ScriptedDialogs>(),
                                 std::make_shared<testsupport::RecordingDesktop>()));
        app->finishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
    }

    // The sheet over the window once it has the keyboard.
    Sheet* activeSheet()
    {
        Sheet* sheet = nullptr;
        testsupport::waitFor([&] {
            sheet = Sheet::shownOver(app->window());
            return sheet && QApplication::activeWindow() == sheet;
        }, 5000);
        return sheet;
    }

    Sheet* openSettings(const QString& page)
    {
        app->downloadWindow()->openSettings(page);
        return activeSheet();
    }

    Sheet* openMediaTools()
    {
        const QString path = dir.file(u"Interview.mkv"_s);
        if (!apptest::makeStereoVideo(path))
            return nullptr;
        Item item = finishedItem(u"https://www.youtube.com/watch?v=abc"_s, u"Interview"_s);
        item.lastFile = path;
        app->downloadWindow()->setMedia(item);
        if (!testsupport::waitFor([&] { return media && media->info().has_value(); }, 20000))
            return nullptr;
        return activeSheet();
    }

    // Tab goes round the window and each of its stops draws its focus; a field shows it by
    // its caret, which blinks, so only that it is a stop is checked there.
    void expectEveryStopShowsItsFocus(QWidget* window)
    {
        const std::vector<Stop> stops = walkTabChain(window);
        EXPECT_GE(stops.size(), 2u) << "Tab does not go round the window";
        for (const Stop& stop : stops) {
            if (!stop.textInput) {
                EXPECT_GE(stop.changed, 20) << stop.name << ": Tab stops there and nothing shows it";
            }
        }
    }

    testsupport::TempDir dir;
    const QStringList toolFolders{};
    QPointer<MediaTools> media;
    std::unique_ptr<OstrelVideoDownloaderApp> app;

private:
    QString m_style;
    QPalette m_palette;
};

} // namespace

TEST_F(Keyboard, EveryTabStopOfTheMainWindowAndMediaToolsShowsItsFocus)
{
    launch(false, savedItems(3));
    app->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));
    {
        SCOPED_TRACE("main window");
        expectEveryStopShowsItsFocus(app->window());
    }
    Sheet* sheet = openMediaTools();
    ASSERT_TRUE(sheet);
    SCOPED_TRACE("Media Tools");
    expectEveryStopShowsItsFocus(sheet);
}

TEST_F(Keyboard, EveryTabStopOfTheWalkthroughShowsItsFocus)
{
    launch(true);
    Sheet* sheet = activeSheet();
    ASSERT_TRUE(sheet);
    auto* welcome = sheet->findChild<Welcome*>();
    ASSERT_TRUE(welcome);
    for (const char* page : {"consent", "tour 1", "tour 2", "tour 3"}) {
        SCOPED_TRACE(page);
        expectEveryStopShowsItsFocus(sheet);
        welcome->rightButton()->click();
        QApplication::processEvents();
    }
}

TEST_F(Keyboard, EveryTabStopOfEverySettingsPageShowsItsFocus)
{
    launch(false, {}, sources(2));
    for (const PreferencesView::Page& page : PreferencesView::pages()) {
        SCOPED_TRACE(page.title.toStdString());
        Sheet* sheet = openSettings(page.title);
        ASSERT_TRUE(sheet);
        expectEveryStopShowsItsFocus(sheet);
    }
}

TEST_F(Keyboard, AStopInALongPageIsScrolledToFromEitherSide)
{
    launch(false, {}, sources(25));
    Sheet* sheet = openSettings(u"Subscriptions"_s);
    ASSERT_TRUE(sheet);
    auto* view = sheet->findChild<PreferencesView*>();
    QScrollArea* scroll = view->scrollArea();
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page must be longer than the sheet";

    const auto shown = [&](QWidget* widget) {
        const QRect place(widget->mapTo(scroll->viewport(), QPoint()), widget->size());
        return scroll->viewport()->rect().contains(place);
    };
    // Backwards from the first sidebar row: the last Unfollow, at the page's end.
    ASSERT_TRUE(focusFirstRow(sheet));
    QWidget* last = tab(Qt::Key_Backtab);
    ASSERT_TRUE(last);
    EXPECT_EQ(qobject_cast<QPushButton*>(last) ? qobject_cast<QPushButton*>(last)->text() : QString(), u"Unfollow"_s);
    EXPECT_TRUE(shown(last)) << "the page did not scroll to the focus";
    // And forwards again, from the sidebar to the top of the page.
    tab();
    QWidget* field = nullptr;
    for (QWidget* stop = tab(); stop && !field; stop = tab()) {
        if (qobject_cast<QLineEdit*>(stop))
            field = stop;
    }
    ASSERT_TRUE(field);
    EXPECT_TRUE(shown(field)) << "the page did not scroll back to the focus";
}

// Escape on an open picker closes the picker, and only the picker: the sheet stays, with its
// value, and the next Escape closes it.
TEST_F(Keyboard, EscapeOnAnOpenPickerClosesOnlyThePicker)
{
    launch(false, {}, sources(2));
    for (const PreferencesView::Page& page : PreferencesView::pages()) {
        Sheet* sheet = openSettings(page.title);
        ASSERT_TRUE(sheet);
        QPointer<QComboBox> last;
        for (QComboBox* picker : sheet->findChildren<QComboBox*>()) {
            if (!picker->isVisible())
                continue;
            last = picker;
            SCOPED_TRACE(page.title.toStdString() + ": " + picker->accessibleName().toStdString());
            const int chosen = picker->currentIndex();
            picker->setFocus(Qt::TabFocusReason);
            QTest::keyClick(picker, Qt::Key_Space);
            ASSERT_TRUE(testsupport::waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000))
                << "Space does not open the picker";
            QWidget* popup = QApplication::activePopupWidget();
            QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_TRUE(testsupport::waitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
            const bool stayed = Sheet::shownOver(app->window()) == sheet && app->downloadWindow()->settings();
            EXPECT_TRUE(stayed) << "one Escape closed the sheet too";
            if (!stayed)
                break;
            EXPECT_EQ(picker->currentIndex(), chosen);
        }
        if (Sheet::shownOver(app->window()) == sheet) {
            // Off screen, the focus does not come back to the picker from its closed list.
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : last.data();
            ASSERT_TRUE(focus);
            QTest::keyClick(focus, Qt::Key_Escape);
            EXPECT_TRUE(testsupport::waitFor([&] { return !app->downloadWindow()->settings(); }, 5000))
                << "Escape no longer closes the sheet";
        }
        QApplication::processEvents();
    }
}

// The keyboard comes into the download list where the user is looking: after a scroll, at a
// row in view, from either side, never at one scrolled away.
TEST_F(Keyboard, TheListTakesTheKeyboardAtARowInView)
{
    launch(false, savedItems(60));
    app->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));
    auto* list = app->window()->findChild<DownloadListView*>();
    ASSERT_TRUE(list);
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list must be longer than the window";

    const auto inView = [&](const QModelIndex& index) {
        return index.isValid() && list->viewport()->rect().intersects(list->visualRect(index));
    };
    const auto inList = [&](QWidget* widget) { return widget && (widget == list || list->isAncestorOf(widget)); };
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        for (const int scrolled : {bar->maximum(), bar->maximum() / 2, 0}) {
            SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Backtab");
            SCOPED_TRACE(scrolled);
            app->window()->setFocus();
            QApplication::processEvents();
            bar->setValue(scrolled);
            QApplication::processEvents();
            // A live row goes when the focus leaves it: the stop is watched, not kept.
            QPointer<QWidget> stop;
            for (int i = 0; i < 60 && !inList(stop); ++i)
                stop = tab(key);
            ASSERT_TRUE(inList(stop)) << "Tab never reaches the list";
            EXPECT_TRUE(inView(list->currentIndex())) << "the keyboard is at row " << list->currentIndex().row()
                                                      << ", out of view";
            // Every stop inside the list is on screen.
            for (int i = 0; i < 20 && inList(stop); ++i, stop = tab(key)) {
                if (stop == list)
                    continue;
                const QRect place(stop->mapTo(list->viewport(), QPoint()), stop->size());
                EXPECT_TRUE(list->viewport()->rect().intersects(place)) << describe(stop) << ": out of view";
            }
        }
    }
}

// Return presses the sheet's default button, and a sheet without one has none. Qt would make
// one of the first auto-default button in the Tab chain as the sheet shows, or, when there is
// none there, of the first one that gets the focus, and keep it while the focus moves on.
TEST_F(Keyboard, ReturnPressesNoButtonTheKeyboardOnlyPassed)
{
    const QStringList followed = sources(2);
    const QString another = u"https://www.youtube.com/@another/videos"_s;
    launch(false, {}, followed);

    // Opened on Subscriptions: Return in the field follows, once.
    QPointer<Sheet> sheet = openSettings(u"Subscriptions"_s);
    ASSERT_TRUE(sheet);
    auto* view = sheet->findChild<SubscriptionView*>();
    ASSERT_TRUE(view);
    view->field()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(view->field(), u"https://www.youtube.com/@another"_s);
    QTest::keyClick(view->field(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(app->model()->preferences().subscriptions, followed + QStringList{another});
    EXPECT_TRUE(view->warning().isEmpty()) << "followed, and then asked to follow again: "
                                           << view->warning().toStdString();
    sheet->finish();
    ASSERT_TRUE(testsupport::waitFor([&] { return !sheet; }, 5000));

    // Opened on General: Return on a switch, after the keyboard passed "Replay the guide",
    // does not replay it.
    sheet = openSettings(u"General"_s);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(focusFirstRow(sheet));
    QWidget* replay = tab(Qt::Key_Backtab);
    ASSERT_TRUE(qobject_cast<ActionButton*>(replay)) << describe(replay);
    QWidget* toggle = tab(Qt::Key_Backtab);
    ASSERT_TRUE(toggle);
    QTest::keyClick(toggle, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(app->model()->preferences().tour) << "Return replayed the guide";
    ASSERT_TRUE(sheet) << "Return closed the settings";

    // On to Subscriptions: backwards from the sidebar to the last Unfollow, then to the field,
    // where Return on an address that is no source only says so.
    ASSERT_EQ(openSettings(u"Subscriptions"_s), sheet.data());
    view = sheet->findChild<SubscriptionView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(focusFirstRow(sheet));
    QWidget* unfollow = tab(Qt::Key_Backtab);
    ASSERT_TRUE(qobject_cast<QPushButton*>(unfollow)) << describe(unfollow);
    view->field()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(view->field(), u"hello"_s);
    QTest::keyClick(view->field(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(app->model()->preferences().subscriptions, followed + QStringList{another})
        << "Return unfollowed a source";
    EXPECT_FALSE(view->warning().isEmpty());
}
