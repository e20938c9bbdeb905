#include "host/capture/serial_gate.h"

#include <QSemaphore>
#include <QTest>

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
};

QTEST_GUILESS_MAIN(SerialGateTest)
#include "serial_gate_test.moc"
