// The queue clock: the system's timers run on their queue, repeat, and stop when destroyed, even
// from their own task; the manual clock runs what comes due, in order, on each timer's queue.
#include "base/queue_clock.h"

#include "base/serial_queue.h"
#include "base/testing/manual_queue_clock.h"

#include <QMutex>
#include <QTest>

#include <memory>

using namespace ryn;
using namespace std::chrono_literals;

namespace {

// What the timers' tasks saw, filled on the queue.
struct Fired {
    // Guards both lists, because tasks append on the queue's thread while the test thread reads.
    QMutex lock;
    QStringList names;
    QList<QThread*> threads;

    void note(const QString& name)
    {
        QMutexLocker hold(&lock);
        names << name;
        threads << QThread::currentThread();
    }
    // Returns a copy taken under the lock, so counts can be checked while timers keep firing.
    QStringList now()
    {
        QMutexLocker hold(&lock);
        return names;
    }
};

} // namespace

class QueueClockTest : public QObject {
    Q_OBJECT

private slots:
    void systemTimersRunOnTheirQueue()
    {
        SerialQueue queue(QStringLiteral("test.clock"));
        QueueClock& clock = QueueClock::system();
        auto fired = std::make_shared<Fired>();
        std::unique_ptr<QueueTimer> once;
        std::unique_ptr<QueueTimer> repeating;
        std::unique_ptr<QueueTimer> stopped;
        // All scheduling happens inside sync because schedule must be called on the queue's own
        // thread.
        queue.sync([&] {
            once = clock.schedule(queue, 10ms, 0ms, [fired] { fired->note(QStringLiteral("once")); });
            // Captures repeating by reference, so its own task can destroy it.
            repeating = clock.schedule(queue, 10ms, 10ms, [fired, &repeating] {
                fired->note(QStringLiteral("again"));
                // Stopped from its own task at the third run.
                if (fired->now().count(QStringLiteral("again")) == 3)
                    repeating.reset();
            });
            stopped = clock.schedule(queue, 10ms, 0ms, [fired] { fired->note(QStringLiteral("stopped")); });
            // Destroyed on the queue before its 10 ms pass, so "stopped" must never appear.
            stopped.reset();
        });
        QTRY_COMPARE(fired->now().count(QStringLiteral("again")), 3);
        // Waits 100 ms more, about ten periods, in which any run after the reset would raise the
        // count.
        QTest::qWait(100);
        // The one-shot timer is also destroyed on its queue, as schedule requires.
        queue.sync([&] { once.reset(); });
        QCOMPARE(fired->now().count(QStringLiteral("again")), 3);
        QCOMPARE(fired->now().count(QStringLiteral("once")), 1);
        QVERIFY(!fired->now().contains(QStringLiteral("stopped")));
        // Held while reading threads, which tasks append to under the same lock.
        QMutexLocker hold(&fired->lock);
        for (QThread* thread : fired->threads)
            QCOMPARE(thread, queue.thread());
    }

    void manualTimersRunInOrderOnTheirQueues()
    {
        SerialQueue first(QStringLiteral("test.first"));
        SerialQueue second(QStringLiteral("test.second"));
        // Time moves only through advance, so each task runs at an exact, known instant.
        test::ManualQueueClock clock;
        const QDateTime start = clock.wallNow();
        auto fired = std::make_shared<Fired>();
        std::unique_ptr<QueueTimer> a;
        std::unique_ptr<QueueTimer> b;
        std::unique_ptr<QueueTimer> c;
        first.sync([&] {
            // Each task notes the clock in milliseconds; for example, a at 30 s notes a@30000.
            a = clock.schedule(first, 30s, 0ms, [fired, &clock] { fired->note(QStringLiteral("a@%1").arg(clock.now().count())); });
            c = clock.schedule(first, 5s, 0ms, [fired] { fired->note(QStringLiteral("never")); });
        });
        second.sync([&] {
            b = clock.schedule(second, 10s, 10s, [fired, &clock, &b] {
                fired->note(QStringLiteral("b@%1").arg(clock.now().count()));
                // Stopped from its own task at its second run.
                if (clock.now() == 20s)
                    b.reset();
            });
        });
        // c is destroyed before any time passes, so its 5 s never comes due.
        first.sync([&] { c.reset(); });
        QCOMPARE(clock.timers(), 2);
        // 25 s runs b at 10 s and 20 s. b resets itself at 20 s, so nothing is left for 30 s
        // except a, still ahead.
        clock.advance(25s);
        QCOMPARE(fired->now(), QStringList({"b@10000", "b@20000"}));
        QCOMPARE(clock.now(), 25s);
        QCOMPARE(clock.wallNow(), start.addSecs(25));
        // Five more seconds reach 30 s, where only a is due, on first's thread.
        clock.advance(5s);
        QCOMPARE(fired->now(), QStringList({"b@10000", "b@20000", "a@30000"}));
        QCOMPARE(fired->threads, QList<QThread*>({second.thread(), second.thread(), first.thread()}));
        // A one-shot that has fired no longer counts, even though a still holds its timer until
        // the next line.
        QCOMPARE(clock.timers(), 0);
        first.sync([&] { a.reset(); });
    }
};

QTEST_GUILESS_MAIN(QueueClockTest)
#include "queue_clock_test.moc"
