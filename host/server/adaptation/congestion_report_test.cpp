/*
 * A table-driven test of CongestionReport::make at a fixed 2,500,000 b/s, so each note reads 2500
 * kbps. An empty expected note stands for no report.
 */
#include "host/server/adaptation/congestion_report.h"

#include <QTest>

using namespace ryn;

class CongestionReportTest : public QObject {
    Q_OBJECT

private slots:
    void make_data()
    {
        QTest::addColumn<qint64>("dropped");
        QTest::addColumn<qint64>("queued");
        QTest::addColumn<QString>("note");
        // 20,480 / 1024 is exactly 20 KB.
        QTest::newRow("drained") << qint64(5) << qint64(20480)
                                 << QString::fromUtf8("bỏ 5 khung vì đường tắc (ùn 20 KB, tốc độ 2500 kbps)");
        // 150,000 / 1024 truncates to 146 KB.
        QTest::newRow("still congested") << qint64(40) << qint64(150000)
                                         << QString::fromUtf8("bỏ 40 khung vì đường tắc (ùn 146 KB, tốc độ 2500 kbps)");
        QTest::newRow("nothing dropped") << qint64(0) << qint64(0) << QString();
    }

    void make()
    {
        QFETCH(qint64, dropped);
        QFETCH(qint64, queued);
        QFETCH(QString, note);
        const auto report = CongestionReport::make(dropped, queued, 2500000);
        // A report must exist exactly when a note is expected.
        QCOMPARE(report.has_value(), !note.isEmpty());
        if (report)
            QCOMPARE(report->note, note);
    }
};

QTEST_GUILESS_MAIN(CongestionReportTest)
#include "congestion_report_test.moc"
