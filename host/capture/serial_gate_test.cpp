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
};

QTEST_GUILESS_MAIN(SerialGateTest)
#include "serial_gate_test.moc"
