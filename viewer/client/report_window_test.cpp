/*
 * Checks the clientStats payload's keys and values, the case with nothing to report, and how the
 * picture rate handles very short windows and bursts of late frames.
 */
#include "viewer/client/report_window.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ryn;

class ReportWindowTest : public QObject {
    Q_OBJECT

    static QJsonObject read(const std::optional<QByteArray>& report)
    {
        // A missing report reads as an empty object, so value lookups give zero.
        return report ? QJsonDocument::fromJson(*report).object() : QJsonObject();
    }

private slots:
    void lossAndRate()
    {
        ReportWindow window(10.0);
        for (int i = 0; i < 14; ++i)
            window.countFrame(100.0 + i / 30.0, 30, 10.0);
        window.countLost(1);
        const QJsonObject report = read(window.close(10.5, 12.0, 3.5, 123456789012345ULL));
        QCOMPARE(report.keys(), (QStringList{"fps", "jitter", "loss", "mat", "nhan", "pts", "rtt"}));
        QCOMPARE(report.value("nhan").toInteger(), 14);
        QCOMPARE(report.value("mat").toInteger(), 1);
        // 14 frames over 0.5 s is 28 a second.
        QCOMPARE(report.value("fps").toDouble(), 28.0);
        QVERIFY(qFuzzyCompare(report.value("loss").toDouble(), 1.0 / 15));
        QCOMPARE(report.value("rtt").toDouble(), 12.0);
        QCOMPARE(report.value("jitter").toDouble(), 3.5);
        QCOMPARE(report.value("pts").toInteger(), 123456789012345);
    }

    void nothingToTell()
    {
        ReportWindow window(0.0);
        // No frames and a zero round trip: nothing is reported.
        QVERIFY(!window.close(0.5, 0, 0, 0));
        // A measured round trip alone is enough for a report, even with no frames.
        const QJsonObject report = read(window.close(1.0, 20, 0, 0));
        QCOMPARE(report.value("fps").toDouble(), 0.0);
        QCOMPARE(report.value("loss").toDouble(), 0.0);
    }

    void aShortWindowCountsAsFiftyMilliseconds()
    {
        ReportWindow window(1.0);
        window.countFrame(100.0, 30, 1.0);
        // A 10 ms window counts as 50 ms, so one frame gives 20 a second.
        QCOMPARE(read(window.close(1.01, 5, 0, 0)).value("fps").toDouble(), 20.0);
    }

    // Frames held up on the way and come at once tell the rate they were captured at: twenty in
    // one half second of a 30 fps capture are 30 a second, not 40.
    void aBurstIsNoFasterThanTheCapture()
    {
        ReportWindow window(0.0);
        for (int i = 0; i < 10; ++i)
            window.countFrame(100.0 + i / 30.0, 30, 0.4);
        // Closing here starts the second window at 0.5.
        QVERIFY(window.close(0.5, 5, 0, 0));
        for (int i = 10; i < 30; ++i)
            window.countFrame(100.0 + i / 30.0, 30, 0.9);
        const QJsonObject report = read(window.close(1.0, 5, 0, 0));
        QCOMPARE(report.value("nhan").toInteger(), 20);
        // 20 frames in 0.5 s would be 40 a second, but their capture spacing holds the rate to 30.
        QCOMPARE(report.value("fps").toDouble(), 30.0);
    }
};

QTEST_GUILESS_MAIN(ReportWindowTest)
#include "report_window_test.moc"
