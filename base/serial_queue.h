#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>

namespace ryn {

// A serial queue of work on one dedicated thread with its own event loop. Sockets and timers
// created inside a task belong to that thread, so a component that owns a queue never needs
// locks for state it touches only from its queue. The thread carries the queue's label as its
// name, which makes it readable in a debugger and in `top -H`.
class SerialQueue {
public:
    enum class Latency {
        ordinary,
        // The thread runs in short time slices (`askForShortTimeSlices`), so that it starts
        // promptly when it wakes: for queues that carry remote input.
        interactive,
    };

    explicit SerialQueue(const QString& label, Latency latency = Latency::ordinary);
    // Waits for the running task, drops the pending ones. A task may destroy its own queue.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }

    // The object that lives on the queue's thread: a parent or context for timers and sockets.
    QObject* context() const { return context_; }
    QThread* thread() const { return thread_; }
    bool isCurrent() const { return QThread::currentThread() == thread_; }

    void async(std::function<void()> task) const;
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> task) const;

    // Runs the task on the queue and waits for it. Called from the queue itself, it runs inline,
    // so a component may call its own synchronous entry points from its queue without deadlock.
    template <typename F>
    auto sync(F&& task) const -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (isCurrent())
            return task();
        if constexpr (std::is_void_v<R>) {
            runBlocking([&] { task(); });
        } else {
            std::optional<R> result;
            runBlocking([&] { result.emplace(task()); });
            return std::move(*result);
        }
    }

private:
    void runBlocking(const std::function<void()>& task) const;

    QString label_;
    QThread* thread_;
    QObject* context_;
};

} // namespace ryn
