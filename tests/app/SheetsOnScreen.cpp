// The real main window and its sheets on a real X server (Xvfb), with the openbox window
// manager and without one. Windows are inspected through the X server itself (their
// properties, stacking and focus as the window manager keeps them) and keys are typed through
// XTEST (xdotool), so they travel the way a user's keys do. Xvfb is started once for the
// program; openbox by each case that wants one. Every wait is bounded.
#include "app/AppUnderTest.h"

#include "library/HistoryFile.h"
#include "mediatools/view/MediaTools.h"
#include "mediatools/view/MediaToolsParts.h"
#include "settings/PreferencesView.h"
#include "support/FakeTools.h"
#include "support/Media.h"
#include "support/ui/RecordingDesktop.h"
#include "support/ui/ScriptedDialogs.h"
#include "ui/FormRows.h"
#include "settings/Welcome.h"
#include "ui/ActionStyle.h"
#include "ui/Dialogs.h"
#include "ui/Sheet.h"
#include "ui/Theme.h"
#include "window/WindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using testsupport::waitFor;

namespace {

QString g_skip;  // why the cases cannot run here; empty when the X server is up
pid_t g_xvfb = -1;

// Starts Xvfb on a free display well away from the usual low numbers (other programs on the
// machine may talk to those); it writes the number back on a pipe once it is ready (bounded).
QString startXvfbOn(int display)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        ::close(pipeEnds[0]);
        const std::string fd = std::to_string(pipeEnds[1]);
        const std::string name = ":" + std::to_string(display);
        ::execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1400x900x24", "-nolisten",
                 "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string number;
    pollfd wait{pipeEnds[0], POLLIN, 0};
    while (::poll(&wait, 1, 10000) > 0) {
        char buffer[16];
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, std::size_t(got));
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(pipeEnds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (number.empty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return {};
    }
    g_xvfb = pid;
    return u":"_s + QString::fromStdString(number);
}

QString startXvfb()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString display = startXvfbOn(300 + int((::getpid() + attempt * 131) % 600));
        if (!display.isEmpty())
            return display;
    }
    return {};
}

void stopXvfb()
{
    if (g_xvfb <= 0)
        return;
    ::kill(g_xvfb, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(g_xvfb, nullptr, WNOHANG) == g_xvfb)
            return;
        ::usleep(100000);
    }
    ::kill(g_xvfb, SIGKILL);
    ::waitpid(g_xvfb, nullptr, 0);
}

// What the X server says about windows.
namespace x11 {

xcb_connection_t* connection()
{
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

xcb_atom_t atom(const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection(), xcb_intern_atom(connection(), 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

std::vector<uint32_t> property(xcb_window_t window, const char* name, xcb_atom_t type)
{
    std::vector<uint32_t> values;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection(), xcb_get_property(connection(), 0, window, atom(name), type, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

bool has(const std::vector<uint32_t>& atoms, const char* name)
{
    return std::find(atoms.begin(), atoms.end(), atom(name)) != atoms.end();
}

xcb_window_t transientFor(xcb_window_t window)
{
    const auto values = property(window, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW);
    return values.empty() ? xcb_window_t(XCB_WINDOW_NONE) : values.front();
}

bool viewable(xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), window), nullptr);
    const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
}

xcb_window_t activeWindow()
{
    const auto values = property(root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return values.empty() ? xcb_window_t(XCB_WINDOW_NONE) : values.front();
}

// Position of `window` in the window manager's stacking order, bottom first; -1 if absent.
int stackingIndex(xcb_window_t window)
{
    const auto order = property(root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    const auto found = std::find(order.begin(), order.end(), window);
    return found == order.end() ? -1 : int(found - order.begin());
}

bool windowManagerRunning()
{
    return !property(root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty();
}

// Whether `upper` is stacked above `lower`: in the window manager's order when they are
// `managed`, else in the X server's own order of the root's children. (A window manager that
// has gone may leave its properties behind on the root.)
bool stackedAbove(xcb_window_t upper, xcb_window_t lower, bool managed)
{
    if (managed)
        return stackingIndex(upper) > stackingIndex(lower);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), root()), nullptr);
    if (!tree)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const std::vector<xcb_window_t> order(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    const auto up = std::find(order.begin(), order.end(), upper);
    const auto low = std::find(order.begin(), order.end(), lower);
    return up != order.end() && low != order.end() && up > low;
}

// Asks the window manager to maximise `window`, as its title bar button would.
void requestMaximise(xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_WM_STATE");
    message.data.data32[0] = 1; // add
    message.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    message.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    message.data.data32[3] = 1; // from an application
    xcb_send_event(connection(), 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection());
}

} // namespace x11

xcb_window_t idOf(const QWidget* widget)
{
    return xcb_window_t(widget->winId());
}

// Runs xdotool with `arguments` while the event loop goes on.
bool xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(u"xdotool"_s, arguments);
    if (!tool.waitForStarted(5000))
        return false;
    const bool done = waitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000);
    return done && tool.exitCode() == 0;
}

bool key(const QString& keys)
{
    return xdotool({u"key"_s, u"--clearmodifiers"_s, keys});
}

// The user works in the window (a key goes to it), as before anything opens a sheet: the
// window manager lets only windows of the application in use take the keyboard.
void touch()
{
    key(u"shift"_s);
    waitFor([] { return false; }, 300);
}

// The real application over a fresh or a finished-walkthrough history, with the browser left
// out (the sheets are what matters) and the questions answered by the test.
class OnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_skip.isEmpty())
            GTEST_SKIP() << g_skip.toStdString();
    }

    void TearDown() override
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        if (windowManager) {
            windowManager->terminate();
            if (!windowManager->waitForFinished(5000))
                windowManager->kill();
            windowManager->waitForFinished(5000);
            windowManager.reset();
        }
    }

    void startWindowManager()
    {
        windowManager = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, dir.file(u"config"_s));
        windowManager->setProcessEnvironment(environment);
        // openbox runs its start-up command once it manages windows; a window mapped before
        // that can be lost.
        const QString ready = dir.file(u"openbox-ready"_s);
        windowManager->start(u"openbox"_s, {u"--sm-disable"_s, u"--startup"_s, u"touch '"_s + ready + u"'"_s});
        ASSERT_TRUE(windowManager->waitForStarted(5000)) << "openbox does not start";
        ASSERT_TRUE(waitFor([&] { return x11::windowManagerRunning() && QFile::exists(ready); }, 10000))
            << "openbox does not come up";
    }

    void launch(bool firstRun)
    {
        if (!firstRun) {
            Library::Session session;
            session.preferences.accepted = true;
            session.preferences.tour = true;
            dir.write(u"history.json"_s, historyfile::encode(session));
        }
        app = std::make_unique<OstrelVideoDownloaderApp>(apptest::environment(dir, media, toolFolders, dialogs, desktop));
        app->finishLaunching();
        ASSERT_TRUE(waitFor([&] { return x11::viewable(idOf(app->window())); })) << "the main window is not mapped";
    }

    // The sheet now shown over the window, once the X server shows it (and the window
    // manager, when there is one, manages it).
    Sheet* shownSheet()
    {
        Sheet* found = nullptr;
        const bool up = waitFor([&] {
            found = Sheet::shownOver(app->window());
            if (!found || !x11::viewable(idOf(found)))
                return false;
            return !windowManager || !x11::property(idOf(found), "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM).empty();
        });
        return up ? found : nullptr;
    }

    bool sheetHasKeyboard(Sheet* sheet)
    {
        return waitFor([&] { return QApplication::activeWindow() == sheet; });
    }

    void openMediaTools(const QString& file)
    {
        Item item = finishedItem(u"https://www.youtube.com/watch?v=abc"_s, u"Interview"_s);
        item.lastFile = file;
        app->downloadWindow()->setMedia(item);
    }

    QString stereoFile()
    {
        const QString path = dir.file(u"Interview.mkv"_s);
        EXPECT_TRUE(apptest::makeStereoVideo(path));
        return path;
    }

    // Opens the sheet of `kind` ("walkthrough" comes up by itself on a first run).
    Sheet* openSheet(const std::string& kind)
    {
        touch();
        if (kind == "settings") {
            app->openSettings();
        } else if (kind == "media") {
            openMediaTools(stereoFile());
            if (!waitFor([&] { return media && media->info().has_value(); }, 20000))
                return nullptr;
        }
        return shownSheet();
    }

    testsupport::TempDir dir;
    std::shared_ptr<testsupport::ScriptedDialogs> dialogs = std::make_shared<testsupport::ScriptedDialogs>();
    std::shared_ptr<testsupport::RecordingDesktop> desktop = std::make_shared<testsupport::RecordingDesktop>();
    QStringList toolFolders;
    QPointer<MediaTools> media;
    std::unique_ptr<QProcess> windowManager;
    std::unique_ptr<OstrelVideoDownloaderApp> app;
};

class EachSheet : public OnScreen, public ::testing::WithParamInterface<std::string> {};

std::string nameOf(const ::testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

const auto kSheets = ::testing::Values(std::string("walkthrough"), std::string("settings"), std::string("media"));

} // namespace

// Minimises `window` as a user would and waits until it and `other` are both off screen. A
// request that reaches the window manager while the last activation is still settling can be
// undone by it, so the request is repeated, a few times at most, as a user would click again.
bool minimise(xcb_window_t window, xcb_window_t other)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!xdotool({u"windowminimize"_s, QString::number(window)}))
            return false;
        if (waitFor([&] { return !x11::viewable(window) && !x11::viewable(other); }, 3000))
            return true;
    }
    return false;
}

TEST_P(EachSheet, IsADialogOfTheMainWindowThatComesAndGoesWithIt)
{
    startWindowManager();
    launch(GetParam() == "walkthrough");
    Sheet* sheet = openSheet(GetParam());
    ASSERT_TRUE(sheet) << "no sheet on screen";
    const xcb_window_t main = idOf(app->window());
    const xcb_window_t own = idOf(sheet);

    EXPECT_EQ(x11::transientFor(own), main);
    const auto type = x11::property(own, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
    ASSERT_FALSE(type.empty());
    EXPECT_EQ(type.front(), x11::atom("_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_TRUE(x11::has(x11::property(own, "_NET_WM_STATE", XCB_ATOM_ATOM), "_NET_WM_STATE_MODAL"));
    const auto actions = x11::property(own, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM);
    EXPECT_FALSE(x11::has(actions, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(x11::has(actions, "_NET_WM_ACTION_MAXIMIZE_VERT"));
    EXPECT_FALSE(x11::has(actions, "_NET_WM_ACTION_RESIZE"));
    EXPECT_GT(x11::stackingIndex(own), x11::stackingIndex(main)) << "the sheet is not above its window";
    EXPECT_TRUE(sheetHasKeyboard(sheet));
    EXPECT_TRUE(waitFor([&] { return x11::activeWindow() == own; }));
    // A sheet whose content is still being read grows once it is, and centres itself again.
    const auto offset = [&] { return sheet->geometry().center() - app->window()->geometry().center(); };
    EXPECT_TRUE(waitFor([&] { return std::abs(offset().x()) <= 2 && std::abs(offset().y()) <= 40; }))
        << "not centred over the window: off by " << offset().x() << ", " << offset().y();

    // A maximise request changes nothing.
    const QSize size = sheet->size();
    x11::requestMaximise(own);
    EXPECT_FALSE(waitFor([&] {
        return sheet->size() != size
               || x11::has(x11::property(own, "_NET_WM_STATE", XCB_ATOM_ATOM), "_NET_WM_STATE_MAXIMIZED_VERT");
    }, 1500));

    // Minimising the sheet takes its window along; showing the window again (a second
    // launch, the tray) brings both back with the sheet on top and at the keyboard.
    EXPECT_TRUE(minimise(own, main)) << "the sheet went alone, leaving its window blocked";
    app->reopen();
    EXPECT_TRUE(waitFor([&] { return x11::viewable(own) && x11::viewable(main); })) << "the sheet did not come back";
    EXPECT_GT(x11::stackingIndex(own), x11::stackingIndex(main));
    EXPECT_TRUE(waitFor([&] { return x11::activeWindow() == own; }));

    // Minimising the window and restoring it from the window manager brings the sheet too.
    EXPECT_TRUE(minimise(main, own));
    ASSERT_TRUE(xdotool({u"windowactivate"_s, QString::number(main)}));
    EXPECT_TRUE(waitFor([&] { return x11::viewable(own) && x11::viewable(main); })) << "the sheet did not come back";
    EXPECT_GT(x11::stackingIndex(own), x11::stackingIndex(main));
    EXPECT_EQ(Sheet::shownOver(app->window()), sheet);
}

TEST_P(EachSheet, QuitAndSettingsKeepTheirShortcuts)
{
    startWindowManager();
    launch(GetParam() == "walkthrough");
    // A running job, so the quit rule asks first.
    app->model()->enqueue(u"https://www.youtube.com/watch?v=dQw4w9WgXcQ"_s, app->model()->options(), false);
    ASSERT_FALSE(app->model()->items().isEmpty());
    Sheet* sheet = openSheet(GetParam());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheetHasKeyboard(sheet));

    // "Settings…" does what the window does with it: nothing over the walkthrough and Media
    // Tools, page "General" over the settings.
    if (GetParam() == "settings")
        app->downloadWindow()->openSettings(u"Advanced"_s);
    ASSERT_TRUE(key(u"ctrl+comma"_s));
    if (GetParam() == "settings")
        EXPECT_TRUE(waitFor([&] { return app->downloadWindow()->section() == u"General"_s; }));
    else
        EXPECT_FALSE(waitFor([&] { return app->downloadWindow()->settings(); }, 1000));
    EXPECT_EQ(Sheet::shownOver(app->window()), sheet);

    dialogs->answers = {0};
    ASSERT_TRUE(key(u"ctrl+q"_s));
    ASSERT_TRUE(waitFor([&] { return dialogs->questions.size() == 1; })) << "Ctrl+Q did not reach the quit rule";
    EXPECT_EQ(dialogs->questions.front(), u"Stop downloads and quit Ostrel Video Downloader?"_s);
    EXPECT_FALSE(app->terminated()) << "\"Keep downloading\" keeps the application";
    dialogs->answers = {1};
    ASSERT_TRUE(sheetHasKeyboard(sheet));
    ASSERT_TRUE(key(u"ctrl+q"_s));
    EXPECT_TRUE(waitFor([&] { return app->terminated(); })) << "\"Stop and quit\" did not end the run";
}

INSTANTIATE_TEST_SUITE_P(Sheets, EachSheet, kSheets, nameOf);

TEST_F(OnScreen, ReturnOnTheConsentPageNeverDeclinesAndAcceptsOnlyFromItsButton)
{
    startWindowManager();
    launch(true);
    Sheet* sheet = shownSheet();
    ASSERT_TRUE(sheet);
    auto* welcome = qobject_cast<Welcome*>(sheet->content());
    ASSERT_TRUE(welcome);
    ASSERT_TRUE(sheetHasKeyboard(sheet));
    EXPECT_EQ(QApplication::focusWidget(), welcome->rightButton()) << "the primary button is not under the keyboard";

    // Return from the other controls, then Tab: once the focus has moved on, the Return has
    // been handled.
    for (QWidget* control : {static_cast<QWidget*>(welcome->leftButton()),
                             static_cast<QWidget*>(welcome->languagePicker()->popup())}) {
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(key(u"Return"_s));
        ASSERT_TRUE(key(u"Tab"_s));
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != control; }));
        EXPECT_FALSE(app->terminated()) << "Return declined the terms";
        EXPECT_FALSE(app->model()->preferences().accepted) << "Return accepted away from the button";
        EXPECT_EQ(Sheet::shownOver(app->window()), sheet);
    }
    welcome->leftButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(key(u"Escape"_s));
    ASSERT_TRUE(key(u"Tab"_s));
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != welcome->leftButton(); }));
    EXPECT_EQ(Sheet::shownOver(app->window()), sheet) << "Escape ended the walkthrough";

    welcome->rightButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(key(u"Return"_s));
    EXPECT_TRUE(waitFor([&] { return app->model()->preferences().accepted; }));
    EXPECT_FALSE(app->terminated());
    EXPECT_EQ(welcome->rightButton()->text(), u"Next"_s);
}

// Counts the times the watched window becomes the active one.
class Activations : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The settings sheet at the keyboard, with openbox or without a window manager.
class FocusAfterSheet : public OnScreen, public ::testing::WithParamInterface<bool> {
protected:
    Sheet* settingsAtTheKeyboard()
    {
        if (GetParam())
            startWindowManager();
        launch(false);
        touch();
        app->openSettings();
        Sheet* sheet = shownSheet();
        return sheet && sheetHasKeyboard(sheet) ? sheet : nullptr;
    }

    // Clicks at `place` (global) on `window` as a user would; whether the click made it the
    // active window, if only for a moment.
    static bool clickActivates(QWidget* window, QPoint place)
    {
        Activations activations;
        window->installEventFilter(&activations);
        return xdotool({u"mousemove"_s, QString::number(place.x()), QString::number(place.y()), u"click"_s, u"1"_s})
               && waitFor([&] { return activations.count > 0; });
    }
};

TEST_P(FocusAfterSheet, TheWindowTakesTheKeyboardBackWhenASheetCloses)
{
    ASSERT_TRUE(settingsAtTheKeyboard());
    ASSERT_TRUE(key(u"Escape"_s));
    ASSERT_TRUE(waitFor([&] { return !app->downloadWindow()->settings(); }));
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == app->window(); }))
        << "no window has the keyboard";
    // The shortcuts work again at once: Ctrl+, opens the settings anew.
    ASSERT_TRUE(key(u"ctrl+comma"_s));
    EXPECT_TRUE(waitFor([&] { return app->downloadWindow()->settings(); })) << "the window's shortcuts are dead";
    EXPECT_TRUE(shownSheet());
}

TEST_P(FocusAfterSheet, AClickOnTheWindowUnderASheetLeavesTheKeyboardWithTheSheet)
{
    Sheet* sheet = settingsAtTheKeyboard();
    ASSERT_TRUE(sheet);

    // A corner of the window, which the centred sheet leaves uncovered. The click makes the
    // window the active one, for a moment at most; then the keys go to the sheet again.
    QWidget* window = app->window();
    const QPoint corner = window->mapToGlobal(QPoint(12, window->height() - 12));
    ASSERT_FALSE(sheet->frameGeometry().contains(corner));
    ASSERT_TRUE(clickActivates(window, corner)) << "the click did not reach the window";
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == sheet; })) << "the window keeps the keyboard";
    if (GetParam()) {
        EXPECT_TRUE(waitFor([&] { return x11::activeWindow() == idOf(sheet); }));
    }
    EXPECT_TRUE(x11::stackedAbove(idOf(sheet), idOf(window), GetParam())) << "the sheet is under its window";
    ASSERT_TRUE(key(u"Escape"_s));
    EXPECT_TRUE(waitFor([&] { return !app->downloadWindow()->settings(); })) << "the key went nowhere";
}

TEST_P(FocusAfterSheet, AMessageOverASheetKeepsTheKeyboardAndGivesItBack)
{
    Sheet* sheet = settingsAtTheKeyboard();
    ASSERT_TRUE(sheet);

    QtDialogs real;
    bool answered = false;
    real.inform(sheet->content(), u"Ostrel Video Downloader"_s, u"Could not save this file."_s, [&] { answered = true; });
    QWidget* message = nullptr;
    ASSERT_TRUE(waitFor([&] {
        message = QApplication::activeModalWidget();
        return message && message != sheet && x11::viewable(idOf(message)) && QApplication::activeWindow() == message;
    })) << "the message does not take the keyboard";

    // A click on the sheet beside the message leaves the keys with the message.
    const QPoint corner = sheet->mapToGlobal(QPoint(6, sheet->height() - 6));
    ASSERT_FALSE(message->frameGeometry().contains(corner));
    ASSERT_TRUE(clickActivates(sheet, corner)) << "the click did not reach the sheet";
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == message; })) << "the sheet keeps the keyboard";

    // Return answers the message; the keyboard goes back to the sheet, where Escape closes it.
    ASSERT_TRUE(key(u"Return"_s));
    ASSERT_TRUE(waitFor([&] { return answered; })) << "the key went nowhere";
    EXPECT_TRUE(sheetHasKeyboard(sheet));
    ASSERT_TRUE(key(u"Escape"_s));
    EXPECT_TRUE(waitFor([&] { return !app->downloadWindow()->settings(); })) << "the sheet lost the keyboard";
}

TEST_P(FocusAfterSheet, AMessageRightAfterASheetComesUpOverTheWindow)
{
    Sheet* sheet = settingsAtTheKeyboard();
    ASSERT_TRUE(sheet);

    // As an alert follows a file dialog, or the guide the settings: in the same turn.
    QtDialogs real;
    sheet->close();
    real.inform(app->window(), u"Ostrel Video Downloader"_s, u"Could not export these links."_s, [] {});
    QWidget* message = QApplication::activeModalWidget();
    ASSERT_TRUE(message && message != sheet);
    EXPECT_TRUE(waitFor([&] { return x11::viewable(idOf(message)) && QApplication::activeWindow() == message; }))
        << "the message does not take the keyboard";
    // The window's own hand-back was due long before the activation came: whatever it did is
    // with the X server by the time it answers.
    QApplication::processEvents();
    EXPECT_TRUE(x11::stackedAbove(idOf(message), idOf(app->window()), GetParam())) << "the message is under the window";
    EXPECT_EQ(QApplication::activeWindow(), message);
    ASSERT_TRUE(key(u"Return"_s));
    EXPECT_TRUE(waitFor([&] { return !QApplication::activeModalWidget(); })) << "the key went nowhere";
}

INSTANTIATE_TEST_SUITE_P(WindowManager, FocusAfterSheet, ::testing::Values(false, true),
                         [](const auto& generated) { return std::string(generated.param ? "Openbox" : "None"); });

// The main window's frame, with openbox or without a window manager.
class WindowFrame : public OnScreen, public ::testing::WithParamInterface<bool> {
protected:
    // Launches and waits until the window's place is settled: framed by the window manager
    // when there is one, and the same for a moment.
    QRect launchedFrame()
    {
        launch(false);
        if (::testing::Test::HasFatalFailure())
            return {};
        QMainWindow* window = app->window();
        if (GetParam()) {
            EXPECT_TRUE(waitFor([&] { return window->frameGeometry() != window->geometry(); }))
                << "openbox did not frame the window";
        }
        QRect last = window->frameGeometry();
        for (int look = 0; look < 25; ++look) {
            waitFor([] { return false; }, 200);
            if (window->frameGeometry() == last)
                break;
            last = window->frameGeometry();
        }
        return last;
    }

    // Ends the run as a quit does, which keeps the window's frame.
    void quit()
    {
        app->forceTerminate();
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
};

TEST_P(WindowFrame, ComesBackWhereItWasLeft)
{
    if (GetParam())
        startWindowManager();
    const QRect first = launchedFrame();
    ASSERT_FALSE(first.isNull());
    // The first start, with nothing kept, has the ideal size, which this screen holds.
    EXPECT_EQ(app->window()->centralWidget()->size(), QSize(1060, 720));
    quit();
    for (int run = 2; run <= 3; ++run) {
        const QRect again = launchedFrame();
        EXPECT_EQ(again, first) << "run " << run << ": " << again.x() << "," << again.y() << " " << again.width()
                                << "×" << again.height() << ", first " << first.x() << "," << first.y();
        quit();
    }
}

TEST_P(WindowFrame, AFrameKeptOnALargerScreenFitsThisOne)
{
    if (GetParam())
        startWindowManager();
    {
        // Kept on a screen larger than this 1400×900 one, partly beyond its right and bottom.
        QMainWindow larger;
        larger.setGeometry(300, 200, 1600, 1100);
        QSettings frame(dir.file(u"frame.ini"_s), QSettings::IniFormat);
        frame.setValue(u"OstrelVideoDownloaderHome"_s, larger.saveGeometry());
    }
    const QRect shown = launchedFrame();
    const QRect room = app->window()->screen()->availableGeometry();
    EXPECT_TRUE(room.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "×"
                                      << shown.height() << " on " << room.width() << "×" << room.height();
    EXPECT_GE(app->window()->width(), app->window()->minimumWidth());
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WindowFrame, ::testing::Values(false, true),
                         [](const auto& generated) { return std::string(generated.param ? "Openbox" : "None"); });

// Media Tools is 640 wide in every state, as tall as its content asks, and its tiles never
// shrink below 86.
TEST_F(OnScreen, MediaToolsKeepsItsWidthAndFollowsItsContent)
{
    startWindowManager();
    launch(false);
    const auto fits = [&](const char* state) {
        Sheet* sheet = shownSheet();
        ASSERT_TRUE(sheet) << state;
        ASSERT_TRUE(media) << state;
        // The layout settles from the innermost section outwards, one request at a time.
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const bool settled = waitFor([&] {
            return sheet->width() == 640 && sheet->height() == media->sizeHint().height()
                   && media->height() == sheet->height();
        }, 3000);
        EXPECT_TRUE(settled) << state << ": " << sheet->width() << "×" << sheet->height() << ", content asks "
                             << media->sizeHint().height();
        for (auto* tile : media->findChildren<mediaview::ToolTile*>()) {
            if (tile->isVisible()) {
                EXPECT_GE(tile->height(), 86) << state;
            }
        }
    };

    // Reading: a probe that takes its time.
    testsupport::TempDir slow;
    ASSERT_TRUE(testsupport::installFake(u"fake-ffprobe"_s, slow.file(u"ffprobe"_s)));
    ASSERT_TRUE(testsupport::linkTool(u"/usr/bin/ffmpeg"_s, slow.file(u"ffmpeg"_s)));
    slow.write(u"ffprobe.control"_s, "sleep 30\n");
    toolFolders = {slow.path()};
    const QString file = stereoFile();
    touch();
    openMediaTools(file);
    ASSERT_TRUE(waitFor([&] { return media && media->busy(); }));
    fits("reading");
    app->downloadWindow()->setMedia(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !Sheet::shownOver(app->window()); }));

    // Failed: the probe says no.
    testsupport::TempDir failing;
    ASSERT_TRUE(testsupport::installFake(u"fake-ffprobe"_s, failing.file(u"ffprobe"_s)));
    ASSERT_TRUE(testsupport::linkTool(u"/usr/bin/ffmpeg"_s, failing.file(u"ffmpeg"_s)));
    failing.write(u"ffprobe.control"_s, "exit 1\n");
    toolFolders = {failing.path()};
    openMediaTools(file);
    ASSERT_TRUE(waitFor([&] { return media && !media->busy() && !media->warning().isEmpty(); }, 20000));
    fits("failed");
    app->downloadWindow()->setMedia(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !Sheet::shownOver(app->window()); }));

    // Ready, then as the choices change.
    toolFolders.clear();
    openMediaTools(file);
    ASSERT_TRUE(waitFor([&] { return media && media->info().has_value() && !media->busy(); }, 20000));
    fits("ready");
    const int ready = Sheet::shownOver(app->window())->height();
    media->setTrim(true);
    fits("trim on");
    EXPECT_GT(Sheet::shownOver(app->window())->height(), ready);
    media->setTrim(false);
    fits("trim off");
    EXPECT_EQ(Sheet::shownOver(app->window())->height(), ready) << "blank bands after the trim row went";
    media->select(AudioTool::removeVocals, true);
    fits("Remove Vocals");
    media->select(std::nullopt, false);
    fits("video clip");
    x11::requestMaximise(idOf(Sheet::shownOver(app->window())));
    EXPECT_FALSE(waitFor([&] { return Sheet::shownOver(app->window())->width() != 640; }, 1500));
    fits("maximise refused");
}

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    QString display;
    if (!listing) {
        display = startXvfb();
        if (display.isEmpty())
            g_skip = u"Xvfb cannot start here, so there is no X server to put the windows on"_s;
    }
    // No session bus is started on our display behind our back (D-Bus would launch one for an
    // X display when none is named); the sheets need none.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    if (display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("DISPLAY", display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    int status = 0;
    {
        QApplication application(argc, argv);
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
        QApplication::setPalette(theme::darkPalette());
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    stopXvfb();
    return status;
}
