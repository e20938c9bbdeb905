/*
 * Tests the panel's text helpers: byte counts as whole kilobytes or one-decimal megabytes, elapsed
 * time as m:ss or h:mm:ss, and text from the network flattened to one line. Each `_data` method
 * fills a table of rows, and Qt runs the method of the same name once per row, fetching each
 * column by name and comparing the helper's output with the expected text.
 */
#include "panel/session_figures.h"

#include <QTest>

using namespace ryn;

class SessionFiguresTest : public QObject {
    Q_OBJECT

private slots:
    void bytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0 KB";
        // 1023 bytes is less than one whole kilobyte, so the kilobyte count truncates to 0 rather
        // than rounding up.
        QTest::newRow("just under a kilobyte") << qint64(1023) << "0 KB";
        QTest::newRow("one kilobyte") << qint64(1024) << "1 KB";
        // 1048575 / 1024 = 1023.999, shown as 1023 KB; megabytes start only at 1048576.
        QTest::newRow("just under a megabyte") << qint64(1048575) << "1023 KB";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.0 MB";
        // 1572863 bytes are 1535 whole kilobytes, and 1535 / 1024 = 1.499, which shows as 1.5.
        QTest::newRow("from whole kilobytes, 1,535 of them") << qint64(1572863) << "1.5 MB";
        QTest::newRow("ten megabytes") << qint64(10485760) << "10.0 MB";
        // 1,075 whole kilobytes are 1.0498 MB; the exact bytes would give 1.1.
        QTest::newRow("kilobytes, not bytes") << qint64(1101005) << "1.0 MB";
        // 2^62 bytes are 2^52 KB, which is 2^42 = 4398046511104 MB.
        QTest::newRow("2^62 without overflow") << (qint64(1) << 62) << "4398046511104.0 MB";
        // Negative counts are expected to clamp to zero rather than show a sign.
        QTest::newRow("negative") << qint64(-5) << "0 KB";
    }

    void bytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatBytes(bytes), text);
    }

    void kilobytes()
    {
        QCOMPARE(kilobytesText(1023), QStringLiteral("0 KB"));
        // 5 × 1048576 bytes are 5120 KB; this helper stays in kilobytes even above a megabyte.
        QCOMPARE(kilobytesText(5 * 1048576), QStringLiteral("5120 KB"));
    }

    void elapsed_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << "0:00";
        QTest::newRow("seconds") << qint64(9) << "0:09";
        QTest::newRow("minutes") << qint64(65) << "1:05";
        QTest::newRow("last before an hour") << qint64(3599) << "59:59";
        // At 3600 seconds the hour field appears, and the minutes take two digits.
        QTest::newRow("an hour") << qint64(3600) << "1:00:00";
        QTest::newRow("hours") << qint64(36061) << "10:01:01";
        // A start later than now is expected to show zero rather than a negative time.
        QTest::newRow("a start in the future") << qint64(-30) << "0:00";
    }

    void elapsed()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        // A fixed instant keeps the results independent of the clock; each start is that instant
        // minus the row's seconds.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
        QCOMPARE(elapsedText(now.addSecs(-seconds), now), text);
    }

    void networkTextIsOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "10.0.0.5:50122" << "10.0.0.5:50122";
        // CRLF becomes a single space, as does a lone LF.
        QTest::newRow("line breaks") << "a\r\nb\nc" << "a b c";
        // BEL and ESC together become one space, while the printable "[2J" after them stays.
        QTest::newRow("controls") << QStringLiteral("a\u0007\u001b[2Jb") << "a [2Jb";
        QTest::newRow("separators") << QStringLiteral("a\u2028b\u2029c") << "a b c";
    }

    void networkTextIsOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(singleLine(text), line);
    }

    void longNetworkTextStaysWhole()
    {
        // A 10 KB string is expected back unchanged, so flattening must not shorten text.
        const QString text = QString(10 * 1024, u'x');
        QCOMPARE(singleLine(text), text);
    }
};

QTEST_GUILESS_MAIN(SessionFiguresTest)
#include "session_figures_test.moc"
