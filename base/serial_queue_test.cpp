/*
 * Runs SerialQueue on real threads and checks several behaviours. Tasks run in posting order on a
 * thread named after the label, and sync returns values and nests without deadlock. Delayed tasks
 * run after plain ones and in order of their deadlines. Interactive queues get shorter scheduler
 * slices, a task may delete its own queue, and a queue with a pending timer is destroyed without
 * running it. Semaphores with five-second timeouts keep a broken queue from hanging the test.
 */
#include "base/serial_queue.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <QVersionNumber>

#include <optional>
#include <vector>

using namespace ryn;
using namespace std::chrono_literals;

namespace {

// The calling thread's time slice in nanoseconds, as the kernel's scheduler statistics show it.
std::optional<qint64> timeSlice()
{
    // Per-thread scheduler statistics; nothing is returned when the file cannot be opened.
    QFile file(QStringLiteral("/proc/thread-self/sched"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        // Only a line split by exactly one colon whose name is se.slice is taken.
        if (parts.size() == 2 && parts[0].trimmed() == "se.slice")
            return parts[1].trimmed().toLongLong();
    }
    return std::nullopt;
}

} // namespace

class SerialQueueTest : public QObject {
    Q_OBJECT

private slots:
    void tasksRunInOrderOnTheNamedThread()
    {
        SerialQueue queue(QStringLiteral("ryndo.test.order"));
        std::vector<int> order;
        QSemaphore done;
        for (int i = 0; i < 100; ++i)
            queue.async([&, i] {
                QVERIFY(queue.isCurrent());
                order.push_back(i);
            });
        // The marker is queued last, so its release means all 100 earlier tasks have run.
        queue.async([&] { done.release(); });
        QVERIFY(done.tryAcquire(1, 5000));
        QCOMPARE(order.size(), size_t(100));
        for (int i = 0; i < 100; ++i)
            QCOMPARE(order[size_t(i)], i);
        QCOMPARE(queue.thread()->objectName(), QStringLiteral("ryndo.test.order"));
        // The test thread itself is not the queue's.
        QVERIFY(!queue.isCurrent());
    }

    void syncReturnsValuesAndNestsOnItsOwnQueue()
    {
        SerialQueue queue(QStringLiteral("ryndo.test.sync"));
        const int value = queue.sync([&] {
            // A synchronous call made from the queue itself must not deadlock.
            return queue.sync([] { return 41; }) + 1;
        });
        QCOMPARE(value, 42);
        QThread* seen = nullptr;
        // A void task through sync also runs on the queue's thread.
        queue.sync([&] { seen = QThread::currentThread(); });
        QCOMPARE(seen, queue.thread());
    }

    void asyncAfterWaitsAndKeepsTimersOnTheQueue()
    {
        SerialQueue queue(QStringLiteral("ryndo.test.after"));
        QMutex mutex;
        std::vector<QString> events;
        QSemaphore done;
        QElapsedTimer clock;
        clock.start();
        qint64 lateElapsed = 0;
        queue.asyncAfter(120ms, [&] {
            QMutexLocker lock(&mutex);
            lateElapsed = clock.elapsed();
            events.push_back(QStringLiteral("late"));
            QVERIFY(queue.isCurrent());
            done.release();
        });
        queue.asyncAfter(10ms, [&] {
            QMutexLocker lock(&mutex);
            events.push_back(QStringLiteral("early"));
        });
        queue.async([&] {
            QMutexLocker lock(&mutex);
            events.push_back(QStringLiteral("now"));
        });
        QVERIFY(done.tryAcquire(1, 5000));
        QMutexLocker lock(&mutex);
        // "now" comes first because each asyncAfter arms its timer from a queued task, so a plain
        // async posted after them still runs before either timer fires.
        QCOMPARE(events, (std::vector<QString>{"now", "early", "late"}));
        // Measured from before the timers were armed, so 120 ms is a lower bound.
        QVERIFY(lateElapsed >= 120);
    }

    // A queue that carries remote input runs in the shortest slices, from its first task on;
    // the others keep the usual ones.
    void interactiveQueuesRunInShortSlices()
    {
        if (QVersionNumber::fromString(QSysInfo::kernelVersion()) < QVersionNumber(6, 12))
            QSKIP("slices of a thread's choosing need Linux 6.12");
        SerialQueue ordinary(QStringLiteral("ryndo.test.ordinary"));
        SerialQueue interactive(QStringLiteral("ryndo.test.interactive"), SerialQueue::Latency::interactive);
        // Each read happens on its queue's own thread, because the file shows the calling thread's
        // slice.
        const std::optional<qint64> usual = ordinary.sync([] { return timeSlice(); });
        if (!usual)
            QSKIP("this kernel does not show time slices");
        // The interactive queue is expected to run in 100'000 ns slices, and the ordinary one in
        // longer slices.
        QCOMPARE(interactive.sync([] { return timeSlice(); }), std::optional<qint64>(100'000));
        QVERIFY(*usual > 100'000);
    }

    void aTaskMayDestroyItsOwnQueue()
    {
        // As when the last owner of a session lets go of it from the session's own callback.
        auto* queue = new SerialQueue(QStringLiteral("ryndo.test.self"));
        // The QPointer turns null once the thread object is deleted, which the destructor arranges
        // through deleteLater after the thread finishes.
        const QPointer<QThread> thread = queue->thread();
        QSemaphore done;
        queue->async([&] {
            delete queue;
            // The release after the delete shows the task runs on after its queue is gone.
            done.release();
        });
        QVERIFY(done.tryAcquire(1, 5000));
        // Polls while running the test thread's event loop, which the deleteLater queued on the
        // creating thread needs.
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
    }

    void destroyingAQueueWithPendingTimersIsClean()
    {
        auto queue = std::make_unique<SerialQueue>(QStringLiteral("ryndo.test.stop"));
        bool ran = false;
        queue->asyncAfter(10s, [&] { ran = true; });
        // An empty sync ensures the task that arms the 10 s timer has run, so the timer is pending
        // when the queue goes.
        queue->sync([] {});
        // Destruction quits the thread and waits for it, dropping the timer before its 10 s pass.
        queue.reset();
        QVERIFY(!ran);
    }
};

QTEST_GUILESS_MAIN(SerialQueueTest)
#include "serial_queue_test.moc"
