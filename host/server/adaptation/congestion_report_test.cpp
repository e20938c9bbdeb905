#include "host/server/adaptation/congestion_report.h"

#include <QTest>

using namespace ryn;

Q_DECLARE_METATYPE(CongestionReport::Repair)

class CongestionReportTest : public QObject {
    Q_OBJECT

private slots:
    void make_data()
    {
        QTest::addColumn<qint64>("dropped");
        QTest::addColumn<qint64>("queued");
        QTest::addColumn<bool>("canRecoverWithLTR");
        QTest::addColumn<CongestionReport::Repair>("repair");
        QTest::addColumn<QString>("note");
        QTest::newRow("drained, reference kept") << qint64(5) << qint64(20480) << true << CongestionReport::Repair::ltrRefresh
                                                 << QString::fromUtf8("bỏ 5 khung vì đường tắc (ùn 20 KB, tốc độ 2500 kbps)");
        QTest::newRow("drained, no reference") << qint64(5) << qint64(149999) << false << CongestionReport::Repair::keyFrame
                                               << QString::fromUtf8("bỏ 5 khung vì đường tắc (ùn 146 KB, tốc độ 2500 kbps)");
        QTest::newRow("still congested") << qint64(40) << qint64(150000) << true << CongestionReport::Repair::none
                                         << QString::fromUtf8("bỏ 40 khung vì đường tắc (ùn 146 KB, tốc độ 2500 kbps)");
        QTest::newRow("nothing dropped") << qint64(0) << qint64(0) << true << CongestionReport::Repair::none << QString();
    }

    void make()
    {
        QFETCH(qint64, dropped);
        QFETCH(qint64, queued);
        QFETCH(bool, canRecoverWithLTR);
        QFETCH(QString, note);
        const auto report = CongestionReport::make(dropped, queued, 2500000, canRecoverWithLTR);
        QCOMPARE(report.has_value(), !note.isEmpty());
        if (report) {
            QCOMPARE(report->note, note);
            QTEST(report->repair, "repair");
        }
    }
};

QTEST_GUILESS_MAIN(CongestionReportTest)
#include "congestion_report_test.moc"
