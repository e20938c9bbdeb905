#pragma once

#include "power/power_clock.h"

#include <QMutex>

#include <map>

namespace ryn::test {

// A power clock whose time moves only when the test says: advance() runs the timers that come
// due on the way, in order; sleep() moves the boot time and the wall clock as a suspended machine
// sees them, without running or moving any timer; setWallClock() sets the wall clock alone.
class FakePowerClock : public PowerClock {
public:
    explicit FakePowerClock(const QDateTime& wallClock);

    std::chrono::milliseconds sinceBoot() const override;
    QDateTime now() const override;
    std::unique_ptr<PowerTimer> schedule(std::chrono::milliseconds delay, std::chrono::milliseconds period,
                                         std::function<void()> task) override;

    void advance(std::chrono::milliseconds duration);
    void sleep(std::chrono::milliseconds duration);
    void setWallClock(const QDateTime& wallClock);
    int timers() const;

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::chrono::milliseconds period;
        std::shared_ptr<std::function<void()>> task;
    };
    struct State {
        mutable QMutex mutex;
        std::chrono::milliseconds awake{0}; // what the timers count
        std::chrono::milliseconds boot{0};
        QDateTime wall;
        std::map<quint64, Entry> entries;
        quint64 nextId = 0;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace ryn::test
