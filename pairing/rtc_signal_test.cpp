/*
 * Checks RtcSignal::read against tables of "sdpMLineIndex" values and of signals it must ignore,
 * then reads one offer and one candidate and parses each writer's output back into an object to
 * compare. The index rows splice raw JSON text into a fixed candidate line, so each value reaches
 * mLineIndex exactly as a browser would send it.
 */
#include "pairing/rtc_signal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ryn;

class RtcSignalTest : public QObject {
    Q_OBJECT

private slots:
    // An "sdpMLineIndex" a 32-bit signed index cannot hold, or a negative one, would wrap into
    // webrtcbin's unsigned index: the candidate is ignored. Absent or not an integer reads 0.
    void mLineIndex_data()
    {
        QTest::addColumn<QByteArray>("index"); // the JSON text of the value; empty: no key
        QTest::addColumn<bool>("read");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("absent") << QByteArray() << true << 0u;
        QTest::newRow("0") << QByteArray("0") << true << 0u;
        QTest::newRow("2") << QByteArray("2") << true << 2u;
        // 2147483647 is the largest accepted index, the top of the signed 32-bit range.
        QTest::newRow("2^31-1") << QByteArray("2147483647") << true << 2147483647u;
        // 1.0 parses as a double equal to its floor, so it reads as the integer 1.
        QTest::newRow("written as 1.0") << QByteArray("1.0") << true << 1u;
        // One past the signed limit is refused even though a quint32 could hold it; the expected
        // column is unused whenever read is false.
        QTest::newRow("2^31") << QByteArray("2147483648") << false << 0u;
        QTest::newRow("2^32") << QByteArray("4294967296") << false << 0u;
        QTest::newRow("-1") << QByteArray("-1") << false << 0u;
        QTest::newRow("-2^31") << QByteArray("-2147483648") << false << 0u;
        // 1e30 is integer-valued but far above the limit, so it is refused rather than read as 0.
        QTest::newRow("1e30") << QByteArray("1e30") << false << 0u;
        // A fraction is not refused: it fails the floor check first and reads 0.
        QTest::newRow("a fraction") << QByteArray("1.5") << true << 0u;
        // A quoted number is a string, not a double, so like null, true and a list it reads 0.
        QTest::newRow("a text") << QByteArray(R"("1")") << true << 0u;
        QTest::newRow("null") << QByteArray("null") << true << 0u;
        QTest::newRow("true") << QByteArray("true") << true << 0u;
        QTest::newRow("a list") << QByteArray("[1]") << true << 0u;
    }
    void mLineIndex()
    {
        QFETCH(QByteArray, index);
        QFETCH(bool, read);
        QFETCH(quint32, expected);
        // The object is built as text so a value can be spliced in raw or the key left out
        // entirely; the closing brace is appended last.
        QByteArray signal = R"({"kind":"ice","candidate":"candidate:1 1 UDP 1 10.0.0.1 9 typ host")";
        if (!index.isEmpty())
            signal += R"(,"sdpMLineIndex":)" + index;
        signal += '}';
        const RtcSignal::Read parsed = RtcSignal::read(signal);
        const auto* ice = std::get_if<RtcSignal::Ice>(&parsed);
        // Whether an Ice came back must match the row; only then are the index and the unchanged
        // candidate text compared.
        QCOMPARE(ice != nullptr, read);
        if (ice) {
            QCOMPARE(ice->sdpMLineIndex, expected);
            QCOMPARE(ice->candidate, QStringLiteral("candidate:1 1 UDP 1 10.0.0.1 9 typ host"));
        }
    }

    void ignored_data()
    {
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("no kind") << QByteArray(R"({"sdp":"v=0"})");
        // "answer" is a kind the host writes, not one read accepts, so a browser sending it is
        // ignored.
        QTest::newRow("unknown kind") << QByteArray(R"({"kind":"answer","sdp":"v=0"})");
        // The kind must be text equal to "offer" or "ice"; a number never compares equal to
        // either.
        QTest::newRow("kind not a text") << QByteArray(R"({"kind":1,"sdp":"v=0"})");
        QTest::newRow("the old name of ice") << QByteArray(R"({"kind":"candidate","candidate":"c"})");
        QTest::newRow("offer without sdp") << QByteArray(R"({"kind":"offer"})");
        QTest::newRow("offer with null sdp") << QByteArray(R"({"kind":"offer","sdp":null})");
        QTest::newRow("ice without candidate") << QByteArray(R"({"kind":"ice","sdpMLineIndex":0})");
        QTest::newRow("ice with a number for candidate") << QByteArray(R"({"kind":"ice","candidate":3})");
        // Only a top-level object is read, so an array holding a valid offer is ignored.
        QTest::newRow("a list") << QByteArray(R"([{"kind":"offer","sdp":"v=0"}])");
        QTest::newRow("a text") << QByteArray(R"("offer")");
        // Malformed JSON gives a null document, which is not an object.
        QTest::newRow("not JSON") << QByteArray("{kind: offer}");
        QTest::newRow("nothing") << QByteArray();
    }
    void ignored()
    {
        QFETCH(QByteArray, signal);
        QVERIFY(std::holds_alternative<std::monostate>(RtcSignal::read(signal)));
    }

    // An offer keeps its text; an "ice" takes no notice of "sdpMid", which webrtcbin cannot use.
    void offerAndIceAreRead()
    {
        // Unknown keys such as "extra" are ignored and the SDP text keeps its CRLF.
        const RtcSignal::Read offer = RtcSignal::read(R"({"kind":"offer","sdp":"v=0\r\n","extra":1})");
        QCOMPARE(std::get<RtcSignal::Offer>(offer).sdp, QStringLiteral("v=0\r\n"));
        // An empty candidate is still a string and is read; "sdpMid" is never looked at, so a
        // number there does no harm.
        const RtcSignal::Read ice = RtcSignal::read(R"({"kind":"ice","candidate":"","sdpMLineIndex":1,"sdpMid":7})");
        QCOMPARE(std::get<RtcSignal::Ice>(ice).candidate, QString());
        QCOMPARE(std::get<RtcSignal::Ice>(ice).sdpMLineIndex, 1u);
    }

    // What the link sends: an answer with its SDP, candidates with their m-line and, when the
    // m-line has one, its "mid"; its giving up with the reason.
    void signalsWritten()
    {
        // Each writer's output is parsed back and compared as an object, so key order and spacing
        // do not matter.
        const QJsonObject answer = QJsonDocument::fromJson(RtcSignal::answer(QStringLiteral("v=0\r\n"))).object();
        QCOMPARE(answer, (QJsonObject{{"kind", "answer"}, {"sdp", "v=0\r\n"}}));
        const QJsonObject withMid =
            QJsonDocument::fromJson(RtcSignal::ice(QStringLiteral("candidate:1"), 0, QStringLiteral("0"))).object();
        QCOMPARE(withMid, (QJsonObject{{"kind", "ice"}, {"candidate", "candidate:1"}, {"sdpMLineIndex", 0}, {"sdpMid", "0"}}));
        // Without an sdpMid the key is left out entirely rather than written as null.
        const QJsonObject withoutMid = QJsonDocument::fromJson(RtcSignal::ice(QStringLiteral("candidate:2"), 1, std::nullopt)).object();
        QCOMPARE(withoutMid, (QJsonObject{{"kind", "ice"}, {"candidate", "candidate:2"}, {"sdpMLineIndex", 1}}));
        const QJsonObject failed = QJsonDocument::fromJson(RtcSignal::failed(QStringLiteral("blocked"))).object();
        QCOMPARE(failed, (QJsonObject{{"kind", "failed"}, {"reason", "blocked"}}));
    }
};

QTEST_GUILESS_MAIN(RtcSignalTest)
#include "rtc_signal_test.moc"
