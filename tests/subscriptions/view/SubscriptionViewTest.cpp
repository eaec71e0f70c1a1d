/*
 * Drives a SubscriptionView on a temporary Library and reads the outcome from the widgets, the
 * preferences and the saved history file. Follow and Check now start a check in the monitor, whose
 * listing answers off the main thread with the same 15 ids, and the view shows the monitor's
 * status. Tests that look at a running check set held first and release the gate later. The
 * buttons are disabled during a check, so a test waits until the monitor is idle before it clicks
 * again.
 */
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "ui/Controls.h"
#include "ui/FormRows.h"
#include "subscriptions/SubscriptionMonitor.h"
#include "subscriptions/view/SubscriptionView.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Already in the form the view stores, so it can be compared directly with the saved
// subscriptions.
const QString kHandle = QStringLiteral("https://www.youtube.com/@ostrel/videos");

QStringList ids(int count, char first = 'a')
{
    // Each id is one letter repeated 11 times, so ids(15) goes from eleven times a to eleven times
    // o. From a, counts above 26 would run past the letters.
    QStringList result;
    for (int i = 0; i < count; ++i)
        result.append(QString(11, QLatin1Char(char(first + i))));
    return result;
}

// A listing that answers with fixed ids, optionally only when the test lets it go on.
struct FakeListing {
    // The state is shared because the monitor gets a copy of the lambda, which has to see the same
    // gate, flag and counter as the test.
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
    std::shared_ptr<std::atomic<bool>> held = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    SubscriptionMonitor::Listing listing() const
    {
        // The flag is read once, after the call was counted. Clearing it later does not wake a
        // call that already waits; that takes a permit from the gate, one for each waiting call.
        return [gate = gate, held = held, calls = calls](const QString&) -> std::optional<QStringList> {
            ++*calls;
            if (*held)
                gate->acquire();
            return ids(15);
        };
    }
};

// The view is given pointers to the library and the monitor, so it is declared last and destroyed
// first.
struct ViewFixture {
    testsupport::TempDir dir;
    FakeListing fake;
    std::unique_ptr<Library> library;
    std::unique_ptr<SubscriptionMonitor> monitor;
    std::unique_ptr<SubscriptionView> view;

    ViewFixture()
    {
        library = std::make_unique<Library>(dir.file(QStringLiteral("history.json")));
        Preferences preferences = library->preferences();
        // Without accepted terms the monitor would drop each check.
        preferences.accepted = true;
        library->setPreferences(preferences);
        monitor = std::make_unique<SubscriptionMonitor>(fake.listing());
        view = std::make_unique<SubscriptionView>(library.get(), monitor.get());
    }

    ~ViewFixture()
    {
        // A listing still waiting must end before the monitor goes.
        *fake.held = false;
        // The flag is cleared before this so that later sources of the same check do not block;
        // the permits then free a call that already waits.
        fake.gate->release(100);
        testsupport::waitFor([&] { return !monitor->busy(); }, 5000);
    }

    std::optional<Library::Session> saved() const
    {
        return historyfile::decode(testsupport::readAll(library->file()));
    }

    // Goes through the field and the button as a user would. A disabled button ignores click(), so
    // nothing is followed while a check runs.
    void follow(const QString& text)
    {
        view->setInput(text);
        view->followButton()->click();
    }
};

} // namespace

TEST(SubscriptionView, ShowsItsControlsWithTheirTexts)
{
    ViewFixture f;
    const QStringList labels = [&] {
        QStringList texts;
        // QLabel::text() is not virtual, so a NoteText has to be asked through its own type for
        // its own text.
        for (QLabel* label : f.view->findChildren<QLabel*>())
            texts.append(qobject_cast<NoteText*>(label) ? qobject_cast<NoteText*>(label)->text() : label->text());
        return texts;
    }();
    EXPECT_TRUE(labels.contains(QStringLiteral("New uploads from YouTube")));
    EXPECT_TRUE(labels.contains(QStringLiteral(
        "Follow a public channel or newest-first playlist. The first check records up to 15 entries. Future checks "
        "save new items above the last known entry with your current settings. If all 15 change, the baseline resets.")));
    EXPECT_EQ(f.view->field()->placeholderText(), QStringLiteral("Public channel or playlist URL"));
    EXPECT_EQ(f.view->followButton()->text(), QStringLiteral("Follow"));
    EXPECT_EQ(f.view->checkButton()->text(), QStringLiteral("Check now"));
    EXPECT_EQ(f.view->intervalPicker()->title(), QStringLiteral("Check while running"));
    EXPECT_EQ(f.view->intervalPicker()->texts(), (QStringList{u"Never"_s, u"Hourly"_s, u"Every 6 hours"_s, u"Daily"_s}));
    EXPECT_EQ(f.view->intervalPicker()->width(), 292);
    EXPECT_EQ(f.view->intervalPicker()->current(), QStringLiteral("Never"));
    // Nothing followed: no rows and no check.
    EXPECT_TRUE(f.view->rowTexts().isEmpty());
    EXPECT_FALSE(f.view->checkButton()->isEnabled());
    // Follow stays enabled with an empty field; the refusal comes with the click.
    EXPECT_TRUE(f.view->followButton()->isEnabled());
}

TEST(SubscriptionView, FollowRefusesWhatIsNotASourceAndWhatIsAlreadyFollowed)
{
    ViewFixture f;
    const QString notSource = QStringLiteral("Paste a YouTube @handle page, channel ID page or playlist URL.");
    // Another site, a bare handle, a single video, a channel's Shorts tab and an empty text all
    // get the same refusal.
    for (const QString& text : {QStringLiteral("https://vimeo.com/channels/staffpicks"), QStringLiteral("@ostrel"),
                                QStringLiteral("https://youtu.be/dQw4w9WgXcQ"),
                                QStringLiteral("https://www.youtube.com/@ostrel/shorts"), QString()}) {
        SCOPED_TRACE(text.toStdString());
        f.follow(text);
        EXPECT_EQ(f.view->warning(), notSource);
        EXPECT_EQ(f.view->statusLabel()->text(), notSource);
        EXPECT_EQ(f.view->input(), text) << "the text stays in the field";
        EXPECT_TRUE(f.library->preferences().subscriptions.isEmpty());
    }

    f.follow(kHandle);
    ASSERT_TRUE(testsupport::waitFor([&] { return !f.monitor->busy(); }));
    ASSERT_EQ(f.library->preferences().subscriptions, QStringList{kHandle});
    // The same handle from the mobile site, without "/videos" and with spaces around it.
    const int listed = *f.fake.calls;
    f.follow(QStringLiteral("  https://m.youtube.com/@ostrel  "));
    EXPECT_EQ(f.view->warning(), QStringLiteral("Already following this source."));
    EXPECT_EQ(f.library->preferences().subscriptions, QStringList{kHandle});
    EXPECT_EQ(*f.fake.calls, listed) << "nothing was checked";
}

TEST(SubscriptionView, FollowSavesTheSourceChecksItAndShowsTheStatus)
{
    ViewFixture f;
    *f.fake.held = true;
    // With the listing held, the state between the click and the answer lasts until the test ends
    // it, so it can be read without a race.
    f.follow(QStringLiteral("https://www.youtube.com/playlist?list=PL0123456789abcdef"));
    const QString address = QStringLiteral("https://www.youtube.com/playlist?list=PL0123456789abcdef");
    EXPECT_TRUE(f.view->input().isEmpty());
    EXPECT_TRUE(f.view->warning().isEmpty());
    // Saved on disk before the check ends.
    ASSERT_TRUE(f.saved());
    EXPECT_EQ(f.saved()->preferences.subscriptions, QStringList{address});
    EXPECT_EQ(f.view->rowTexts(), QStringList{QStringLiteral("playlist?list=PL0123456789abcdef")});
    EXPECT_TRUE(f.monitor->busy());
    EXPECT_EQ(f.view->statusLabel()->text(), QStringLiteral("Checking public uploads…"));

    // One followed source means one waiting call, so a single permit ends the check.
    f.fake.gate->release();
    ASSERT_TRUE(testsupport::waitFor([&] { return !f.monitor->busy(); }));
    EXPECT_EQ(f.view->statusLabel()->text(), QStringLiteral("0 queued · 1 baselines saved"));
    EXPECT_EQ(f.saved()->preferences.seen.value(address), ids(15));
}

TEST(SubscriptionView, WhileACheckRunsOnlyTheFieldAndThePickerStayUsable)
{
    ViewFixture f;
    f.follow(kHandle);
    ASSERT_TRUE(testsupport::waitFor([&] { return !f.monitor->busy(); }));
    *f.fake.held = true;
    f.view->checkButton()->click();
    ASSERT_TRUE(f.monitor->busy());
    EXPECT_FALSE(f.view->followButton()->isEnabled());
    EXPECT_FALSE(f.view->checkButton()->isEnabled());
    ASSERT_EQ(f.view->unfollowButtons().size(), 1);
    EXPECT_FALSE(f.view->unfollowButtons().first()->isEnabled());
    EXPECT_TRUE(f.view->field()->isEnabled());
    EXPECT_TRUE(f.view->intervalPicker()->isEnabled());
    ASSERT_TRUE(f.view->intervalPicker()->choose(QStringLiteral("Every 6 hours")));
    EXPECT_EQ(f.library->preferences().interval, 6);

    f.fake.gate->release();
    ASSERT_TRUE(testsupport::waitFor([&] { return !f.monitor->busy(); }));
    EXPECT_TRUE(f.view->followButton()->isEnabled());
    EXPECT_TRUE(f.view->checkButton()->isEnabled());
    EXPECT_TRUE(f.view->unfollowButtons().first()->isEnabled());
}

TEST(SubscriptionView, UnfollowRemovesTheSourceAndItsSeenIds)
{
    ViewFixture f;
    const QString channel = QStringLiteral("https://www.youtube.com/channel/UC0123456789abcdefghijkl/videos");
    f.follow(kHandle);
    ASSERT_TRUE(testsupport::waitFor([&] { return !f.monitor->busy(); }));
    f.follow(channel);
    ASSERT_TRUE(testsupport::waitFor([&] { return !f.monitor->busy(); }));
    EXPECT_EQ(f.view->rowTexts(), (QStringList{u"@ostrel/videos"_s, u"channel/UC0123456789abcdefghijkl/videos"_s}));
    ASSERT_EQ(f.saved()->preferences.seen.size(), 2);

    // Both sources were answered with the same 15 ids, so their seen lists differ only by key.
    // Removing the first must leave the channel's list in place.
    f.view->unfollowButtons().first()->click();
    EXPECT_EQ(f.library->preferences().subscriptions, QStringList{channel});
    const auto saved = f.saved();
    EXPECT_EQ(saved->preferences.subscriptions, QStringList{channel});
    EXPECT_FALSE(saved->preferences.seen.contains(kHandle));
    EXPECT_TRUE(saved->preferences.seen.contains(channel));
    testsupport::waitFor([] { return false; }, 50); // the old row goes once its click returned
    EXPECT_EQ(f.view->rowTexts(), QStringList{QStringLiteral("channel/UC0123456789abcdefghijkl/videos")});
    EXPECT_EQ(f.view->unfollowButtons().size(), 1);
}

TEST(SubscriptionView, CheckNowClearsTheWarningAndChecksEverySource)
{
    ViewFixture f;
    f.follow(kHandle);
    ASSERT_TRUE(testsupport::waitFor([&] { return !f.monitor->busy(); }));
    f.follow(QStringLiteral("nothing"));
    ASSERT_FALSE(f.view->warning().isEmpty());
    const int listed = *f.fake.calls;
    f.view->checkButton()->click();
    EXPECT_TRUE(f.view->warning().isEmpty());
    ASSERT_TRUE(testsupport::waitFor([&] { return !f.monitor->busy(); }));
    EXPECT_EQ(*f.fake.calls, listed + 1);
    // All 15 ids are known from the first check, so this one has nothing to queue and no baseline
    // to set.
    EXPECT_EQ(f.view->statusLabel()->text(), QStringLiteral("0 queued · 0 baselines saved"));
}

// The keyboard stays where it was when a row goes (on the row that takes its place) and when
// a check greys the buttons (on the picker beside Check now), instead of hopping through
// every Unfollow and out of the view.
TEST(SubscriptionView, TheKeyboardStaysInPlaceWhenARowGoesOrACheckStarts)
{
    ViewFixture f;
    Preferences preferences = f.library->preferences();
    // Writing the sources straight into the preferences gives four rows without starting the check
    // that Follow would.
    for (int i = 0; i < 4; ++i)
        preferences.subscriptions.append(QStringLiteral("https://www.youtube.com/@source%1/videos").arg(i));
    f.library->setPreferences(preferences);
    f.view->show();
    QApplication::setActiveWindow(f.view.get());
    // Focus needs an active window; without one QApplication::focusWidget() returns null and the
    // cases below could not be judged.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
    const auto unfollowOf = [](int source) { return QStringLiteral("Unfollow @source%1/videos").arg(source); };
    const auto press = [](QWidget* button) {
        // Space acts on the widget with the focus, so the button has to be focused first. This is
        // how a row or button goes away while it holds the keyboard.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        testsupport::waitFor([] { return false; }, 50); // the old rows go once the click returned
    };

    // Cases: the row pressed, and where the keyboard goes.
    const struct {
        int row;
        QString focus;
    } cases[] = {
        {1, unfollowOf(2)}, // the row below moves up into its place
        {2, unfollowOf(2)}, // the last one: the row above
        {0, unfollowOf(2)},
        {0, QStringLiteral("Public channel or playlist URL")}, // none left: the address field
    };
    // The cases build on each other in one view. From sources 0 1 2 3, row 1 takes out 1 and
    // leaves 0 2 3; row 2 takes out 3 and leaves 0 2; row 0 takes out 0 and leaves 2; the last
    // press empties the list. Changing the order changes the expected focus.
    for (const auto& step : cases) {
        SCOPED_TRACE(step.focus.toStdString());
        press(f.view->unfollowButtons().at(step.row));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "the keyboard went nowhere";
        EXPECT_EQ(focus->accessibleName(), step.focus);
    }

    f.follow(kHandle);
    ASSERT_TRUE(testsupport::waitFor([&] { return !f.monitor->busy(); }));
    *f.fake.held = true;
    press(f.view->checkButton());
    ASSERT_TRUE(f.monitor->busy());
    // Check now is disabled while it has the focus, and Qt by itself hands such focus to the next
    // widget in tab order. The picker is the expected place because it stays enabled during a
    // check.
    EXPECT_EQ(QApplication::focusWidget(), f.view->intervalPicker()->popup()) << "the keyboard left the check";
    f.fake.gate->release();
    ASSERT_TRUE(testsupport::waitFor([&] { return !f.monitor->busy(); }));
}
