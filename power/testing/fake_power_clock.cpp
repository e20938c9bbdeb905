/*
 * Implements the fake clock on one shared State under one mutex. schedule stores an entry due at
 * the awake count plus the delay and returns a timer whose destructor erases that entry. advance
 * keeps picking the earliest entry due by its end, moves all three clocks to it and runs its task
 * with the mutex released. sleep moves only boot and wall time, so no timer is run or shifted.
 */
#include "power/testing/fake_power_clock.h"

namespace ryn::test {

namespace {

class FakeTimer : public PowerTimer {
public:
    explicit FakeTimer(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~FakeTimer() override { cancel_(); }

private:
    std::function<void()> cancel_;
};

} // namespace

FakePowerClock::FakePowerClock(const QDateTime& wallClock)
{
    state_->wall = wallClock;
    // Boot time starts at one hour while the awake count starts at zero; advance moves both by the
    // same steps, and sleep moves only boot time.
    state_->boot = std::chrono::hours(1);
}

std::chrono::milliseconds FakePowerClock::sinceBoot() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->boot;
}

QDateTime FakePowerClock::now() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->wall;
}

std::unique_ptr<PowerTimer> FakePowerClock::schedule(std::chrono::milliseconds delay, std::chrono::milliseconds period,
                                                     std::function<void()> task)
{
    QMutexLocker lock(&state_->mutex);
    const quint64 id = state_->nextId++;
    // The task is held by a shared pointer, so advance can copy it out and run it after the entry
    // has been erased or its timer destroyed.
    state_->entries[id] = {state_->awake + delay, period, std::make_shared<std::function<void()>>(std::move(task))};
    // Through a weak pointer, a timer destroyed after its clock finds no state and does nothing.
    return std::make_unique<FakeTimer>([weak = std::weak_ptr<State>(state_), id] {
        if (const std::shared_ptr<State> state = weak.lock()) {
            QMutexLocker inner(&state->mutex);
            state->entries.erase(id);
        }
    });
}

void FakePowerClock::advance(std::chrono::milliseconds duration)
{
    std::chrono::milliseconds end;
    {
        QMutexLocker lock(&state_->mutex);
        end = state_->awake + duration;
    }
    for (;;) {
        std::shared_ptr<std::function<void()>> task;
        {
            QMutexLocker lock(&state_->mutex);
            auto next = state_->entries.end();
            for (auto it = state_->entries.begin(); it != state_->entries.end(); ++it)
                if (it->second.due <= end && (next == state_->entries.end() || it->second.due < next->second.due))
                    next = it;
            if (next == state_->entries.end())
                break;
            // For example, awake at 0 with entries due at 10 and 30 and advance(25): the first
            // entry runs after every clock moves by 10. Nothing else is due by 25, so the loop
            // ends and the last 15 ms is added below.
            const std::chrono::milliseconds step = next->second.due - state_->awake;
            state_->awake += step;
            state_->boot += step;
            state_->wall = state_->wall.addMSecs(step.count());
            task = next->second.task;
            if (next->second.period.count() > 0)
                next->second.due += next->second.period;
            else
                state_->entries.erase(next);
        }
        (*task)();
    }
    QMutexLocker lock(&state_->mutex);
    const std::chrono::milliseconds rest = end - state_->awake;
    state_->awake += rest;
    state_->boot += rest;
    state_->wall = state_->wall.addMSecs(rest.count());
}

void FakePowerClock::sleep(std::chrono::milliseconds duration)
{
    QMutexLocker lock(&state_->mutex);
    // The awake count stays as it was, so no timer comes nearer to being due.
    state_->boot += duration;
    state_->wall = state_->wall.addMSecs(duration.count());
}

void FakePowerClock::setWallClock(const QDateTime& wallClock)
{
    QMutexLocker lock(&state_->mutex);
    state_->wall = wallClock;
}

int FakePowerClock::timers() const
{
    QMutexLocker lock(&state_->mutex);
    return int(state_->entries.size());
}

} // namespace ryn::test
