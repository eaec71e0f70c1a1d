/*
 * Provides a clock whose time changes only in advance(). Each timer shares a small state with the
 * clock: starting it sets a deadline from the current time, and advance() runs the due callbacks
 * on the calling thread.
 */
#pragma once

#include "ui/Clock.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace testsupport {

// A clock that stands still until the test moves it on; due timers then run in order.
class ManualClock : public Clock {
public:
    std::unique_ptr<Timer> timer(std::function<void()> timeout) override
    {
        auto state = std::make_shared<State>();
        state->timeout = std::move(timeout);
        // Held weakly here, so a timer the code under test has destroyed drops out of advance().
        m_states.push_back(state);
        return std::make_unique<ManualTimer>(this, state);
    }

    // Moves time on by `step`, running each timer that falls due on the way.
    void advance(std::chrono::milliseconds step)
    {
        const std::chrono::milliseconds end = m_now + step;
        // The search starts afresh after each callback, since a callback may start, stop, create
        // or destroy timers. With equal deadlines the timer created first runs first.
        for (;;) {
            std::shared_ptr<State> next;
            for (const auto& weak : m_states) {
                const auto state = weak.lock();
                if (state && state->active && state->deadline <= end && (!next || state->deadline < next->deadline))
                    next = state;
            }
            if (!next)
                break;
            // Time stands at the deadline while the callback runs, so a restart counts from there.
            // A 100 ms timer that restarts itself runs at 100 and 200 during advance(250) and is
            // then due at 300.
            m_now = next->deadline;
            // Cleared before the callback, so that a restart made inside it is kept.
            next->active = false;
            next->timeout();
        }
        m_now = end;
    }

private:
    struct State {
        std::function<void()> timeout;
        std::chrono::milliseconds deadline{0};
        bool active = false;
    };

    class ManualTimer : public Timer {
    public:
        ManualTimer(ManualClock* clock, std::shared_ptr<State> state) : m_clock(clock), m_state(std::move(state)) {}
        void start(std::chrono::milliseconds delay) override
        {
            m_state->deadline = m_clock->m_now + delay;
            m_state->active = true;
        }
        void stop() override { m_state->active = false; }
        bool isActive() const override { return m_state->active; }

    private:
        // Not owned: the clock must outlive any timer that is still to be started.
        ManualClock* m_clock;
        std::shared_ptr<State> m_state;
    };

    std::chrono::milliseconds m_now{0};
    std::vector<std::weak_ptr<State>> m_states;
};

} // namespace testsupport
