#pragma once

#include "base/queue_clock.h"
#include "base/serial_queue.h"

#include <QMutex>

#include <map>
#include <optional>
#include <set>

namespace ryn::test {

// A queue clock whose time moves only when the test calls advance(): the timers that come due on
// the way run in the order of their times, each on its own queue, and advance() returns once they
// have run. Wall and monotonic time move together.
class ManualQueueClock final : public QueueClock {
public:
    explicit ManualQueueClock(QDateTime wall = QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC))
    {
        state_->wall = std::move(wall);
    }

    std::chrono::milliseconds now() const override
    {
        QMutexLocker lock(&state_->mutex);
        return state_->now;
    }

    QDateTime wallNow() const override
    {
        QMutexLocker lock(&state_->mutex);
        return state_->wall.addMSecs(state_->now.count());
    }

    std::unique_ptr<QueueTimer> schedule(const SerialQueue& queue, std::chrono::milliseconds delay,
                                         std::chrono::milliseconds period, std::function<void()> task) override
    {
        QMutexLocker lock(&state_->mutex);
        const quint64 id = state_->nextId++;
        state_->timers[id] = Timer{state_->now + delay, period, &queue,
                                   std::make_shared<std::function<void()>>(std::move(task))};
        return std::make_unique<Handle>(state_, id);
    }

    // Moves time on by `duration`, running every timer due by then. Never on a timer's queue.
    void advance(std::chrono::milliseconds duration)
    {
        std::chrono::milliseconds end;
        {
            QMutexLocker lock(&state_->mutex);
            end = state_->now + duration;
        }
        while (const auto due = takeNext(end))
            due->queue->sync([state = state_, id = due->id, task = due->task] {
                // A timer stopped on its queue after it came due does not run.
                bool alive = false;
                {
                    QMutexLocker lock(&state->mutex);
                    alive = state->timers.contains(id) || state->fired.erase(id) > 0;
                }
                if (alive)
                    (*task)();
            });
        QMutexLocker lock(&state_->mutex);
        state_->now = end;
    }

    // Timers set and not yet stopped.
    int timers() const
    {
        QMutexLocker lock(&state_->mutex);
        return int(state_->timers.size());
    }

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::chrono::milliseconds period;
        const SerialQueue* queue = nullptr;
        std::shared_ptr<std::function<void()>> task;
    };
    struct State {
        mutable QMutex mutex;
        std::chrono::milliseconds now{0};
        QDateTime wall;
        std::map<quint64, Timer> timers;
        // One-shot timers taken to run and not stopped since.
        std::set<quint64> fired;
        quint64 nextId = 0;
    };
    struct Due {
        quint64 id;
        const SerialQueue* queue;
        std::shared_ptr<std::function<void()>> task;
    };

    class Handle final : public QueueTimer {
    public:
        Handle(const std::shared_ptr<State>& state, quint64 id) : state_(state), id_(id) {}
        ~Handle() override
        {
            if (const auto state = state_.lock()) {
                QMutexLocker lock(&state->mutex);
                state->timers.erase(id_);
                state->fired.erase(id_);
            }
        }

    private:
        std::weak_ptr<State> state_;
        quint64 id_;
    };

    // The earliest timer due by `end`, with the time moved to it.
    std::optional<Due> takeNext(std::chrono::milliseconds end)
    {
        QMutexLocker lock(&state_->mutex);
        auto next = state_->timers.end();
        for (auto it = state_->timers.begin(); it != state_->timers.end(); ++it) {
            if (it->second.due <= end && (next == state_->timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == state_->timers.end())
            return std::nullopt;
        state_->now = std::max(state_->now, next->second.due);
        const Due due{next->first, next->second.queue, next->second.task};
        if (next->second.period.count() > 0) {
            next->second.due += next->second.period;
        } else {
            state_->timers.erase(next);
            state_->fired.insert(due.id);
        }
        return due;
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace ryn::test
