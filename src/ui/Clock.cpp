/*
 * Backs the clock's timers with single-shot QTimers, so a timeout runs from the event loop of the
 * thread that made the timer.
 */
#include "ui/Clock.h"

#include <QTimer>

namespace {

class EventLoopTimer : public Clock::Timer {
public:
    explicit EventLoopTimer(std::function<void()> timeout)
    {
        m_timer.setSingleShot(true);
        // The timer is its own context object, so destroying it drops the callback too.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(timeout));
    }

    void start(std::chrono::milliseconds delay) override { m_timer.start(delay); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<Clock::Timer> Clock::timer(std::function<void()> timeout)
{
    return std::make_unique<EventLoopTimer>(std::move(timeout));
}
