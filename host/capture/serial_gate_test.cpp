#include "host/capture/serial_gate.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using ryn::SerialGate;

class SerialGateTest : public QObject {
    Q_OBJECT

private slots:
    // B waits for A even while A blocks, and each caller gets its own operation's result.
    void runsInOrderOfEntry()
    {
        SerialGate gate;
        QSemaphore releaseA;
        QList<char> order;
        auto a = gate.run([&] {
            releaseA.acquire();
            order.append('A');
            return true;
        });
        auto b = gate.run([&] {
            order.append('B');
            return false;
        });
        QVERIFY(!b.isFinished());
        QVERIFY(gate.busy());
        releaseA.release();
        QVERIFY(b.result() == false);
        QVERIFY(a.result() == true);
        QCOMPARE(order, (QList<char>{'A', 'B'}));
        QVERIFY(QTest::qWaitFor([&] { return !gate.busy(); }, 5000));
    }

    // Closed while an operation runs: that one finishes, the next never runs.
    void closeSkipsWhatHasNotStarted()
    {
        SerialGate gate;
        bool ranLater = false;
        auto running = gate.run([&] {
            gate.close();
            return true;
        });
        auto later = gate.run([&] { return ranLater = true; });
        QVERIFY(running.result());
        QVERIFY(!later.result());
        QVERIFY(!ranLater);
    }

    // A held operation waits for its release and then for those queued before it; one held in
    // its place, or a closed gate, finishes it unrun.
    void heldOperationRunsWhenReleased()
    {
        SerialGate gate;
        QList<char> order;
        auto held = gate.hold([&] {
            order.append('H');
            return true;
        });
        auto queued = gate.run([&] {
            order.append('Q');
            return true;
        });
        QVERIFY(queued.result());
        QVERIFY(!held.isFinished());
        gate.releaseHeld();
        QVERIFY(held.result());
        QCOMPARE(order, (QList<char>{'Q', 'H'}));

        bool ranReplaced = false;
        auto replaced = gate.hold([&] { return ranReplaced = true; });
        auto closedOn = gate.hold([&] { return true; });
        QVERIFY(!replaced.result());
        gate.close();
        QVERIFY(!closedOn.result());
        gate.releaseHeld();
        QVERIFY(!ranReplaced);
    }

    // What follows an operation runs on the gate's thread, told its result, before the operation's
    // future finishes; a held one's follows its release, or hears false when it is dropped.
    void whatFollowsRunsInsideTheTask()
    {
        SerialGate gate;
        QThread* followedOn = nullptr;
        std::optional<bool> told;
        auto ran = gate.run([] { return true; }, [&](bool result) {
            followedOn = QThread::currentThread();
            told = result;
        });
        ran.waitForFinished();
        QCOMPARE(told, std::optional<bool>(true));
        QVERIFY(followedOn && followedOn != QThread::currentThread());

        std::optional<bool> heldTold;
        auto held = gate.hold([] { return true; }, [&](bool result) { heldTold = result; });
        QVERIFY(!heldTold);
        gate.releaseHeld();
        held.waitForFinished();
        QCOMPARE(heldTold, std::optional<bool>(true));

        std::optional<bool> droppedTold;
        auto dropped = gate.hold([] { return true; }, [&](bool result) { droppedTold = result; });
        gate.dropHeld();
        QCOMPARE(droppedTold, std::optional<bool>(false));
        QVERIFY(dropped.isFinished());
    }

    // Thousands of operations queued, held, released and dropped from several threads at once,
    // each with what follows it, while others wait on their futures: every follow-up runs once
    // and every future finishes, with no report from the sanitizers.
    void thousandsFromSeveralThreads()
    {
        constexpr int perThread = 1500;
        SerialGate gate;
        std::atomic<int> followed = 0;
        std::atomic<int> queued = 0;
        const auto work = [&](int thread) {
            for (int i = 0; i < perThread; ++i) {
                const auto then = [&followed](bool) { ++followed; };
                ++queued;
                QFuture<bool> future;
                switch ((i + thread) % 4) {
                case 0:
                    future = gate.run([] { return true; }, then);
                    break;
                case 1:
                    future = gate.hold([] { return true; }, then);
                    gate.releaseHeld();
                    break;
                case 2:
                    future = gate.hold([] { return true; }, then);
                    gate.dropHeld();
                    break;
                default:
                    future = gate.run([] { return false; }, then);
                    future.waitForFinished();
                }
            }
        };
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 4; ++thread)
            threads.emplace_back(work, thread);
        for (std::thread& thread : threads)
            thread.join();
        gate.dropHeld();
        QVERIFY(QTest::qWaitFor([&] { return !gate.busy(); }, 20000));
        QCOMPARE(followed.load(), queued.load());
    }
};

QTEST_GUILESS_MAIN(SerialGateTest)
#include "serial_gate_test.moc"
