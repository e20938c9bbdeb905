/*
 * Checks the summary's formatted line against fixed figures, and checks which summary counts
 * produce a log line. Qt Test's data-driven rows supply those counts.
 */
#include "host/server/adaptation/link_summary.h"

#include <QTest>

using namespace ryn;

class LinkSummaryTest : public QObject {
    Q_OBJECT

private slots:
    void text()
    {
        LinkSummary summary;
        summary.source = QStringLiteral("khách");
        summary.rttMs = 23.6;
        summary.jitterMs = 4.4;
        summary.loss = 0.0123;
        summary.fpsNhan = 29.7;
        summary.captureFps = 60;
        summary.linkBitsPerSecond = 2999999;
        summary.soKhungBoViTinh = 12;
        summary.soKhungBoViNenBan = 3;
        summary.khungDangNen = 1;
        summary.soLanNenTruot = 2;
        summary.giuKhungMs = 40.2;
        summary.hangDoiKhachByte = 4095;
        summary.pendingBytes = 204800;
        summary.pendingCount = 7;
        // The expected line traces the conversions. 23.6 ms prints as 24, a loss of 0.0123 as 1.2
        // %, and 2999999 bit/s as 3000 kbps. The queues truncate: 4095 bytes to 3 KB and 204800 to
        // 200 KB.
        QCOMPARE(summary.text(),
                 QString::fromUtf8("khách · trễ 24 ms · nhấp nhô 4 ms · mất 1.2% · 3000 kbps · 30/60 fps · bỏ 12 tĩnh/3 "
                                   "nén-bận · khách giữ 40 ms · hàng đợi 200 KB/7 gói · khách xếp 3 KB · đang nén 1 · "
                                   "trượt 2"));
        // With the loss figure cleared, the line still shows it, as 0.0 %.
        summary.loss.reset();
        QVERIFY(summary.text().contains(QString::fromUtf8(" · mất 0.0% · ")));
    }

    // Logged at the 40th, 80th, 120th summary, never at the first.
    void logLine_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("logged");
        QTest::newRow("first") << qint64(1) << false;
        QTest::newRow("39th") << qint64(39) << false;
        QTest::newRow("40th") << qint64(40) << true;
        QTest::newRow("41st") << qint64(41) << false;
        QTest::newRow("80th") << qint64(80) << true;
        QTest::newRow("120th") << qint64(120) << true;
        // 0 is a multiple of 40, yet a count of 0 must not log.
        QTest::newRow("none yet") << qint64(0) << false;
    }

    void logLine()
    {
        QFETCH(qint64, count);
        QFETCH(bool, logged);
        // The text only follows the prefix unchanged, so a single letter is enough to check the
        // shape.
        const QString line = LinkSummary::logLine(count, QStringLiteral("x"));
        QCOMPARE(line, logged ? QString::fromUtf8("đường truyền: x") : QString());
    }
};

QTEST_GUILESS_MAIN(LinkSummaryTest)
#include "link_summary_test.moc"
