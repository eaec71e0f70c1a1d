/*
 * Checks that asking the desktop's file manager to show something never blocks and reports its
 * outcome through a callback. A request goes over a private bus to SlowFileManager, which records
 * and holds it. The test waits until calls() shows it, lets it go with answer(), and then waits
 * for the callback. That order matters, because answer() replies only to calls already held.
 */
#include "platform/FileManager.h"
#include "platform/NotifierTestBus.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusVirtualObject>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>

using testsupport::waitFor;

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

// org.freedesktop.FileManager1 that keeps each call unanswered until the test lets it go,
// like a file manager that is slow to start.
class SlowFileManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    // Returning true tells Qt the message is handled, so Qt sends no error reply of its own and
    // the caller is left waiting.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_calls.append(message.member() + QLatin1Char(' ') + message.arguments().value(0).toStringList().join(QLatin1Char(',')));
        // The connection is kept with the message because the reply has to go out where the call
        // came in.
        m_pending.append({message, connection});
        return true;
    }

    QStringList calls() const
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }

    // Answers every held call, with success or an error.
    void answer(bool success)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        for (auto& [message, connection] : m_pending) {
            connection.send(success ? message.createReply()
                                    : message.createErrorReply(QDBusError::Failed, QStringLiteral("no window")));
        }
        // Without this a later answer() would reply to the same calls again.
        m_pending.clear();
    }

private:
    mutable std::mutex m_lock;
    QStringList m_calls;
    QList<std::pair<QDBusMessage, QDBusConnection>> m_pending;
};

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.running()) << "dbus-daemon did not start"; }

    // Declared first because host is built from it. Destruction runs the other way, so host goes
    // before the manager it was given a pointer to.
    testbus::PrivateBus bus;
    SlowFileManager manager;
    testbus::ServiceHost host{bus};
};

} // namespace

TEST_F(FileManagerTest, ShowsAFileWithoutWaitingForTheAnswer)
{
    ASSERT_TRUE(host.serve(kService, kPath, &manager));
    const QString file = QStringLiteral("/tmp/Saved video.mp4");
    QObject context;
    // Empty means no answer yet, which a plain bool could not tell from a false one.
    std::optional<bool> answer;
    // The FileManager is a temporary that is gone after this statement; the callback must still
    // come.
    platform::FileManager(bus.connect(), 20000).showItem(file, &context, [&answer](bool shown) { answer = shown; });
    EXPECT_FALSE(answer) << "the call waited for the file manager";
    ASSERT_TRUE(waitFor([&] { return !manager.calls().isEmpty(); }, 10000));
    // The path travels as an encoded URL: the space in "Saved video.mp4" becomes %20.
    EXPECT_EQ(manager.calls(), QStringList{QStringLiteral("ShowItems ") + QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    manager.answer(true);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_TRUE(*answer);
}

TEST_F(FileManagerTest, AnswersFalseOnAnErrorOrWithoutAFileManager)
{
    {
        QObject context;
        std::optional<bool> answer;
        // Nothing serves the name yet, so the false must come from the failed call itself.
        platform::FileManager(bus.connect()).showFolder(QStringLiteral("/tmp"), &context,
                                                        [&answer](bool shown) { answer = shown; });
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 10000));
        EXPECT_FALSE(*answer) << "no file manager on this bus";
    }
    ASSERT_TRUE(host.serve(kService, kPath, &manager));
    QObject context;
    std::optional<bool> answer;
    platform::FileManager(bus.connect()).showFolder(QStringLiteral("/tmp"), &context,
                                                    [&answer](bool shown) { answer = shown; });
    ASSERT_TRUE(waitFor([&] { return !manager.calls().isEmpty(); }, 10000));
    manager.answer(false);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_FALSE(*answer);
}

TEST_F(FileManagerTest, AnAnswerAfterTheCallerIsGoneIsDropped)
{
    ASSERT_TRUE(host.serve(kService, kPath, &manager));
    int answers = 0;
    {
        // Destroyed at the closing brace while the call is still held, so the reply finds no
        // receiver.
        QObject context;
        platform::FileManager(bus.connect()).showItem(QStringLiteral("/tmp/a.mp4"), &context,
                                                      [&answers](bool) { ++answers; });
        ASSERT_TRUE(waitFor([&] { return !manager.calls().isEmpty(); }, 10000));
    }
    manager.answer(true);
    // A second full round trip gives the late reply time to arrive; checking the count right after
    // answer() would prove little.
    QObject later;
    std::optional<bool> second;
    platform::FileManager(bus.connect()).showItem(QStringLiteral("/tmp/b.mp4"), &later,
                                                  [&second](bool shown) { second = shown; });
    // calls() keeps the first request too, hence 2, while the list of held calls was cleared and
    // now holds the second alone.
    ASSERT_TRUE(waitFor([&] { return manager.calls().size() == 2; }, 10000));
    manager.answer(true);
    ASSERT_TRUE(waitFor([&] { return second.has_value(); }, 10000));
    EXPECT_EQ(answers, 0);
}
