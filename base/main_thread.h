#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <utility>

namespace ryn {

// Two ways to hand work to the thread a QObject lives on (the main thread, for every front that
// QML reads). They differ on purpose, so each call site says which it means:
//
// `postTo` always queues, even from the owner's own thread: the caller finishes its step before
// the task runs, which keeps signals from re-entering a half-done change.
inline void postTo(QObject* owner, std::function<void()> task)
{
    QMetaObject::invokeMethod(owner, std::move(task), Qt::QueuedConnection);
}

// `runOn` runs at once when already on the owner's thread and queues otherwise: for results that
// must be seen before the caller's next line when it is the owner itself.
inline void runOn(QObject* owner, std::function<void()> task)
{
    if (QThread::currentThread() == owner->thread())
        task();
    else
        postTo(owner, std::move(task));
}

// `postAfter` runs `task` on the owner's thread `delay` after the call, its timer armed there: a
// timer started on a thread Qt did not start (one of GStreamer's, say) never fires in Qt 6.4.
inline void postAfter(QObject* owner, std::chrono::milliseconds delay, std::function<void()> task)
{
    const QDeadlineTimer due(delay);
    postTo(owner, [owner, due, task = std::move(task)] {
        QTimer::singleShot(std::chrono::milliseconds(due.remainingTime()), owner, task);
    });
}

// Whether the caller runs on the thread that owns `owner`: the check at entry points that must not
// be reached from a worker queue.
inline bool onThreadOf(const QObject* owner)
{
    return QThread::currentThread() == owner->thread();
}

// Whether the caller runs on the application's main thread: the check at entry points of parts
// that are no QObject.
inline bool onMainThread()
{
    const QCoreApplication* const application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace ryn
