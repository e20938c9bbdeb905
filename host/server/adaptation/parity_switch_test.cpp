/*
 * Feeds table rows of profile acceptance, loss and current parity state through ParitySwitch. Each
 * row checks whether the state switches and which note it gives.
 */
#include "host/server/adaptation/parity_switch.h"

#include <QTest>

using namespace ryn;

class ParitySwitchTest : public QObject {
    Q_OBJECT

private slots:
    void setParityFEC_data()
    {
        QTest::addColumn<bool>("fec");
        QTest::addColumn<double>("loss"); // negative: none reported
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("switches");
        QTest::addColumn<QString>("note");
        QTest::newRow("0.5 % turns it on") << true << 0.005 << false << true << QString::fromUtf8("gói chẵn-lẻ: BẬT (mất 0.50%)");
        QTest::newRow("0.4 % from off") << true << 0.004 << false << false << QString();
        QTest::newRow("0.4 % keeps it on") << true << 0.004 << true << false << QString();
        // Exactly 0.25 % is not below the off threshold, so parity stays on.
        QTest::newRow("0.25 % keeps it on") << true << 0.0025 << true << false << QString();
        QTest::newRow("0.2 % turns it off") << true << 0.002 << true << true << QString::fromUtf8("gói chẵn-lẻ: tắt (mất 0.20%)");
        // A missing loss counts as 0, so parity that is on turns off, and the note shows 0.00 %.
        QTest::newRow("no loss reported, on") << true << -1.0 << true << true << QString::fromUtf8("gói chẵn-lẻ: tắt (mất 0.00%)");
        QTest::newRow("no loss reported, off") << true << -1.0 << false << false << QString();
        QTest::newRow("heavy loss") << true << 0.3 << false << true << QString::fromUtf8("gói chẵn-lẻ: BẬT (mất 30.00%)");
        // When the profile refuses parity, parity on turns off whatever the loss, and the note is
        // empty.
        QTest::newRow("profile refuses parity, on") << false << 0.3 << true << true << QString();
        QTest::newRow("profile refuses parity, off") << false << 0.3 << false << false << QString();
    }

    void setParityFEC()
    {
        QFETCH(bool, fec);
        QFETCH(double, loss);
        QFETCH(bool, on);
        QFETCH(bool, switches);
        QFETCH(QString, note);
        const auto change = ParitySwitch::setParityFEC(fec, loss < 0 ? std::nullopt : std::optional(loss), on);
        QCOMPARE(change.has_value(), switches);
        if (change) {
            // Any switch flips the current state, so the new state must be the opposite of `on`.
            QCOMPARE(change->on, !on);
            QCOMPARE(change->note, note);
        }
    }
};

QTEST_GUILESS_MAIN(ParitySwitchTest)
#include "parity_switch_test.moc"
