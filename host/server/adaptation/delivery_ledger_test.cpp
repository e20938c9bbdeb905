#include "host/server/adaptation/delivery_ledger.h"

#include <QTest>

using namespace ryn;

class DeliveryLedgerTest : public QObject {
    Q_OBJECT

private slots:
    // The count through a frame is every byte up to and with the newest frame no later than the
    // time named; before the first frame kept nothing is known.
    void countsThroughAFrame_data()
    {
        QTest::addColumn<qint64>("pts");
        QTest::addColumn<std::optional<qint64>>("through");
        QTest::newRow("before the first") << qint64(999) << std::optional<qint64>();
        QTest::newRow("the first") << qint64(1000) << std::optional<qint64>(100);
        QTest::newRow("between") << qint64(1500) << std::optional<qint64>(100);
        QTest::newRow("the second") << qint64(2000) << std::optional<qint64>(350);
        QTest::newRow("the same stamp twice") << qint64(3000) << std::optional<qint64>(1350);
        QTest::newRow("after the last") << qint64(1000000) << std::optional<qint64>(1350);
    }
    void countsThroughAFrame()
    {
        QFETCH(qint64, pts);
        QFETCH(std::optional<qint64>, through);
        DeliveryLedger ledger;
        ledger.forwarded(1000, 100);
        ledger.forwarded(2000, 250);
        ledger.forwarded(3000, 400);
        // A stamp that does not rise counts with the frame before it.
        ledger.forwarded(3000, 600);
        QCOMPARE(ledger.through(pts), through);
        QCOMPARE(ledger.total(), qint64(1350));
    }

    // Only the newest frames are kept; the total counts every one.
    void keepsTheNewest()
    {
        DeliveryLedger ledger;
        for (qint64 frame = 1; frame <= qint64(DeliveryLedger::keptFrames) + 10; ++frame)
            ledger.forwarded(frame * 1000, 10);
        QCOMPARE(ledger.through(10000), std::nullopt);
        QCOMPARE(ledger.through(11000), std::optional<qint64>(110));
        QCOMPARE(ledger.total(), qint64(DeliveryLedger::keptFrames + 10) * 10);
    }
};

QTEST_GUILESS_MAIN(DeliveryLedgerTest)
#include "delivery_ledger_test.moc"
