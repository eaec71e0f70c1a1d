#pragma once

#include <chrono>
#include <functional>
#include <memory>

// Where the views' timers come from, so a test can move time on by hand instead of waiting.
// The default is the event loop's clock.
class Clock {
public:
    // A single-shot timer; dropping it stops it.
    class Timer {
    public:
        virtual ~Timer() = default;
        // (Re)starts the countdown from now.
        virtual void start(std::chrono::milliseconds delay) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
    };

    virtual ~Clock() = default;

    // A stopped timer that runs `timeout` on the calling (main) thread each time it expires.
    virtual std::unique_ptr<Timer> timer(std::function<void()> timeout);
};
