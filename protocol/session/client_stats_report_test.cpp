/*
 * Checks, through Qt Test's data-driven slots, how ClientStatsReport reads and writes its JSON:
 * each *_data slot builds a table, and its namesake slot runs once per row. The parse rows show
 * that a value of the wrong type never refuses a report but reads as 0 or as absent. The refused
 * rows show that only a payload that is no JSON object is turned away whole. The writes rows show
 * that encoding then decoding keeps every figure, with the count keys written only when set. The
 * optional counts nhan and mat travel in the tables as the value absent.
 */
#include "protocol/session/client_stats_report.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ryn;

namespace {

// An absent count, in the tables.
constexpr qint64 absent = -1;

} // namespace

class ClientStatsReportTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        // Each column's type must match the type QFETCH and QTEST read, which is why every row
        // writes its numbers as quint64, qint64 or double values rather than bare ints.
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<double>("rtt");
        QTest::addColumn<double>("jitter");
        QTest::addColumn<double>("fps");
        QTest::addColumn<quint64>("pts");
        QTest::addColumn<qint64>("nhan");
        QTest::addColumn<qint64>("mat");
        QTest::addColumn<qint64>("hangdoi");
        QTest::addColumn<double>("dau");

        // "loss" has no column, so parse never checks it; nhan and mat are missing and stay
        // absent, while the missing hangdoi and dau read as 0.
        QTest::newRow("the five keys") << QByteArray(R"({"rtt": 20, "jitter": 3, "loss": 0, "fps": 30, "pts": 123456})")
                                       << 20.0 << 3.0 << 30.0 << quint64(123456) << absent << absent << qint64(0) << 0.0;
        // "giu" is likewise unchecked; rtt, jitter, fps and pts are all missing and read as 0.
        QTest::newRow("the browser's keys")
            << QByteArray(R"({"nhan": 28, "mat": 2, "giu": 40.5, "dau": 310, "hangdoi": 2048})") << 0.0 << 0.0 << 0.0
            << quint64(0) << qint64(28) << qint64(2) << qint64(2048) << 310.0;
        // A count given as 0 is told apart from one not given: mat is 0 while nhan stays absent.
        QTest::newRow("one count told") << QByteArray(R"({"mat": 0})") << 0.0 << 0.0 << 0.0 << quint64(0) << absent
                                        << qint64(0) << qint64(0) << 0.0;
        // Texts, a boolean, null, an array and an object stand where numbers belong; the fraction
        // 2.5 for nhan reads as absent too, since a count must be whole.
        QTest::newRow("wrong types read as 0 or absent")
            << QByteArray(R"({"rtt": "20", "jitter": true, "fps": null, "pts": "5", "nhan": 2.5, "mat": "1",
                             "hangdoi": [1], "dau": {}})")
            << 0.0 << 0.0 << 0.0 << quint64(0) << absent << absent << qint64(0) << 0.0;
        // A fraction with a whole value counts as whole (3.0 gives 3, 1e3 gives 1000), while pts
        // takes the whole part of 7.9, which is 7.
        QTest::newRow("whole numbers written as fractions") << QByteArray(R"({"nhan": 3.0, "hangdoi": 1e3, "pts": 7.9})")
                                                           << 0.0 << 0.0 << 0.0 << quint64(7) << qint64(3) << absent
                                                           << qint64(1000) << 0.0;
        // 2^63 − 1 comes through exactly.
        QTest::newRow("largest signed frame time") << QByteArray(R"({"pts": 9223372036854775807})") << 0.0 << 0.0 << 0.0
                                                   << quint64(9223372036854775807ULL) << absent << absent << qint64(0)
                                                   << 0.0;
        // pts is unsigned, so 1e19 still fits and reads as 10^19.
        QTest::newRow("frame time above 2^63") << QByteArray(R"({"pts": 1e19})") << 0.0 << 0.0 << 0.0
                                               << quint64(10000000000000000000ULL) << absent << absent << qint64(0)
                                               << 0.0;
        // 2^64 is one past the largest quint64, so pts reads as 0, as a negative value does in the
        // next row.
        QTest::newRow("frame time of 2^64 acknowledges nothing") << QByteArray(R"({"pts": 18446744073709551616})")
                                                                 << 0.0 << 0.0 << 0.0 << quint64(0) << absent << absent
                                                                 << qint64(0) << 0.0;
        QTest::newRow("negative frame time acknowledges nothing") << QByteArray(R"({"pts": -1})") << 0.0 << 0.0 << 0.0
                                                                  << quint64(0) << absent << absent << qint64(0) << 0.0;
        // 1e30 is too large for qint64, so nhan is absent; hangdoi is not optional and takes 0 for
        // the far negative number.
        QTest::newRow("counts beyond 64 bits read as absent or 0") << QByteArray(R"({"nhan": 1e30, "hangdoi": -1e300})")
                                                                   << 0.0 << 0.0 << 0.0 << quint64(0) << absent
                                                                   << absent << qint64(0) << 0.0;
    }

    void parse()
    {
        QFETCH(QByteArray, payload);
        QFETCH(qint64, nhan);
        QFETCH(qint64, mat);
        const std::optional<ClientStatsReport> report = ClientStatsReport::decode(payload);
        // Every row must decode: no wrongly typed value refuses the whole report.
        QVERIFY(report);
        QTEST(report->rtt, "rtt");
        QTEST(report->jitter, "jitter");
        QTEST(report->fps, "fps");
        QTEST(report->pts, "pts");
        // An optional count is compared as a plain number, with -1 standing for none, because the
        // table holds no optionals.
        QCOMPARE(report->nhan.value_or(absent), nhan);
        QCOMPARE(report->mat.value_or(absent), mat);
        QTEST(report->hangdoi, "hangdoi");
        QTEST(report->dau, "dau");
    }

    // What is not JSON, or JSON but no object, is refused whole.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("array") << QByteArray("[1, 2]");
        QTest::newRow("string") << QByteArray(R"("rtt")");
        QTest::newRow("not JSON") << QByteArray("[");
        QTest::newRow("empty") << QByteArray();
        // A single number beyond a double's range refuses the whole payload, unlike the wrongly
        // typed values that parse accepts.
        QTest::newRow("overflowing number") << QByteArray(R"({"rtt": 1e999})");
    }

    void refused()
    {
        QFETCH(QByteArray, payload);
        QVERIFY(!ClientStatsReport::decode(payload));
    }

    // The five figures always; the counts and the other keys only when the report holds them.
    void writes_data()
    {
        QTest::addColumn<bool>("counted");
        QTest::addColumn<QStringList>("keys");
        // keys() comes back sorted, hence the alphabetical order of these lists.
        QTest::newRow("the five keys") << false << QStringList {"fps", "jitter", "loss", "pts", "rtt"};
        QTest::newRow("with the window's counts")
            << true << QStringList {"fps", "jitter", "loss", "mat", "nhan", "pts", "rtt"};
    }

    void writes()
    {
        QFETCH(bool, counted);
        ClientStatsReport report;
        report.rtt = 12.5;
        report.jitter = 35;
        report.loss = 1.0 / 3;
        report.fps = 4;
        // The largest quint64; the round trip below brings back 2^63 − 1 instead.
        report.pts = 18446744073709551615ULL;
        if (counted) {
            report.nhan = 2;
            report.mat = 1;
        }
        const QByteArray json = report.encode();
        QTEST(QJsonDocument::fromJson(json).object().keys(), "keys");
        const std::optional<ClientStatsReport> back = ClientStatsReport::decode(json);
        QVERIFY(back);
        QCOMPARE(back->rtt, 12.5);
        QCOMPARE(back->jitter, 35.0);
        QCOMPARE(back->loss, 1.0 / 3);
        QCOMPARE(back->fps, 4.0);
        QCOMPARE(back->pts, quint64(std::numeric_limits<qint64>::max()));
        // With counted false, both sides are empty optionals and still compare equal.
        QCOMPARE(back->nhan, report.nhan);
        QCOMPARE(back->mat, report.mat);
    }
};

QTEST_GUILESS_MAIN(ClientStatsReportTest)
#include "client_stats_report_test.moc"
