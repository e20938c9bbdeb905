// The small parts of the host's pairing link: the strict reading of the server's messages, the
// call offer and its ceiling, the hello and the challenge's answer.
#include "pairing/call_offer.h"
#include "pairing/challenge_answer.h"
#include "pairing/host_messages.h"
#include "pairing/server_message.h"
#include "platform/crypto/ed25519.h"
#include "protocol/session/stream_security.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace ryn;
using namespace std::chrono_literals;

namespace {

// Reads a literal as server message bytes.
std::optional<ServerMessage> readText(const char* text)
{
    return ServerMessage::read(QByteArray(text));
}

} // namespace

class PairingLinkPartsTest : public QObject {
    Q_OBJECT

private slots:
    // A message reads only when it is a JSON object whose "type" is a string. The type's value is
    // not matched here, so "Pong" and "" still read. Truncated text, arrays, bare strings and
    // non-string types do not.
    void messagesNeedAnObjectWithAStringType_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("read");
        QTest::newRow("pong") << QByteArray(R"({"type":"pong"})") << true;
        QTest::newRow("another server's type") << QByteArray(R"({"type":"Pong"})") << true;
        QTest::newRow("empty type") << QByteArray(R"({"type":""})") << true;
        QTest::newRow("not JSON") << QByteArray("pong") << false;
        QTest::newRow("cut short") << QByteArray("{\"type\":\"po") << false;
        QTest::newRow("an array") << QByteArray(R"([{"type":"pong"}])") << false;
        QTest::newRow("empty object") << QByteArray("{}") << false;
        QTest::newRow("number type") << QByteArray(R"({"type":5})") << false;
        QTest::newRow("list type") << QByteArray(R"({"type":["pong"]})") << false;
        QTest::newRow("null type") << QByteArray(R"({"type":null})") << false;
        QTest::newRow("a string") << QByteArray(R"("pong")") << false;
    }
    void messagesNeedAnObjectWithAStringType()
    {
        QFETCH(QByteArray, content);
        // Compares only whether reading succeeded, not the fields.
        QTEST(ServerMessage::read(content).has_value(), "read");
    }

    // Every value counts only with its own JSON type; numbers by their whole part, held in range.
    void valuesCountOnlyWithTheirType()
    {
        // One message carries a field of every JSON kind, so each accessor can be checked against
        // kinds it must refuse.
        const auto message = readText(R"({"type":"x","s":"text","n":"5","w":7.9,"neg":-7.9,"big":1e300,)"
                                      R"("list":["a","b"],"mixed":["a",1],"empty":[],"obj":{"a":1}})");
        QVERIFY(message);
        QCOMPARE(message->text(QLatin1StringView("s")), QStringLiteral("text"));
        // A number is not turned into text: the accessor gives nullopt rather than "7.9".
        QCOMPARE(message->text(QLatin1StringView("w")), std::nullopt);
        QCOMPARE(message->text(QLatin1StringView("missing")), std::nullopt);
        // A numeric string is no number either: "5" gives nullopt.
        QCOMPARE(message->whole(QLatin1StringView("n")), std::nullopt);
        // The whole part is taken toward zero: 7.9 gives 7, and -7.9 gives -7.
        QCOMPARE(message->whole(QLatin1StringView("w")), qint64(7));
        QCOMPARE(message->whole(QLatin1StringView("neg")), qint64(-7));
        // Out of range, the whole part is clamped: 1e300 gives the largest qint64 instead of
        // overflowing.
        QCOMPARE(message->whole(QLatin1StringView("big")), std::numeric_limits<qint64>::max());
        // number keeps the fraction that whole drops.
        QCOMPARE(message->number(QLatin1StringView("w")), 7.9);
        QCOMPARE(message->texts(QLatin1StringView("list")), QStringList({"a", "b"}));
        // One non-string element refuses the whole list rather than filtering it out.
        QCOMPARE(message->texts(QLatin1StringView("mixed")), std::nullopt);
        // An empty array is an empty list, not a missing one.
        QCOMPARE(message->texts(QLatin1StringView("empty")), QStringList());
        QCOMPARE(message->texts(QLatin1StringView("obj")), std::nullopt);
        // A single string is not a list of one.
        QCOMPARE(message->texts(QLatin1StringView("s")), std::nullopt);
    }

    // The expected ceiling is the whole part of max_kbps times 1000. For example "1.5" gives 1,
    // which gives 1000; "0.9" gives 0. Negatives give 0, 1e30 clamps to the largest qint64, and a
    // quoted "800" is not a number, so 0.
    void offerCeiling_data()
    {
        QTest::addColumn<QByteArray>("maxKbps");
        QTest::addColumn<qint64>("ceiling");
        QTest::newRow("800") << QByteArray("800") << qint64(800000);
        QTest::newRow("absent") << QByteArray() << qint64(0);
        QTest::newRow("0.9") << QByteArray("0.9") << qint64(0);
        QTest::newRow("1.5") << QByteArray("1.5") << qint64(1000);
        QTest::newRow("0") << QByteArray("0") << qint64(0);
        QTest::newRow("-5") << QByteArray("-5") << qint64(0);
        QTest::newRow("1e30") << QByteArray("1e30") << std::numeric_limits<qint64>::max();
        // 2^52 kbit/s times 1000 is 4503599627370496000, still below the qint64 maximum, so the
        // product stays exact and unclamped.
        QTest::newRow("2^52") << QByteArray("4503599627370496") << qint64(4503599627370496000);
        QTest::newRow("a text") << QByteArray(R"("800")") << qint64(0);
    }
    // The relay's ceiling in bit/s: none below 1 kbit/s, and never an overflow.
    void offerCeiling()
    {
        QFETCH(QByteArray, maxKbps);
        // max_kbps is appended only when the row gives it. With "800", the text is
        // {"type":"offer","session":"s1","max_kbps":800}.
        const QByteArray content = R"({"type":"offer","session":"s1")"
                                   + (maxKbps.isEmpty() ? QByteArray() : R"(,"max_kbps":)" + maxKbps) + "}";
        // An offer with only a type and a string session already reads.
        const auto offer = CallOffer::read(*ServerMessage::read(content));
        QVERIFY(offer);
        QTEST(offer->ceiling(), "ceiling");
    }

    void offerFields()
    {
        const auto full = CallOffer::read(*readText(
            R"({"type":"offer","session":"s1","key":"k1","from":"ann","peer_cands":["1.2.3.4:5"],"punch_at":1500})"));
        QVERIFY(full);
        QCOMPARE(full->session, QStringLiteral("s1"));
        QCOMPARE(full->joinKey, QStringLiteral("k1"));
        // The join message pairs the offer's session and key with the host role.
        QCOMPARE(HostMessages::join(full->session, full->joinKey),
                 (QJsonObject{{"op", "join"}, {"session", "s1"}, {"role", "host"}, {"key", "k1"}}));
        QCOMPARE(full->from, QStringLiteral("ann"));
        QCOMPARE(full->peerCands, QStringList({"1.2.3.4:5"}));
        // punch_at counts milliseconds since the epoch, in UTC.
        QCOMPARE(full->punchAt, QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));

        // Optional fields of the wrong type fall back to empty or nullopt without refusing the
        // offer. peer_cands holding a number is dropped as a whole.
        const auto bare = CallOffer::read(*readText(
            R"({"type":"offer","session":"s2","from":7,"peer_cands":["a",2],"punch_at":"soon"})"));
        QVERIFY(bare);
        QCOMPARE(bare->joinKey, QString());
        QCOMPARE(bare->from, QString());
        QVERIFY(bare->peerCands.isEmpty());
        QCOMPARE(bare->punchAt, std::nullopt);
        // A non-string session is the one field that makes the offer unreadable.
        QCOMPARE(CallOffer::read(*readText(R"({"type":"offer","session":5})")), std::nullopt);
    }

    // The caller as a person at the host can check it: where its call came from as the server
    // forwarded it, never the private addresses that are the caller's word alone.
    void callerAddress_data()
    {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("address");
        // The first public candidate wins over earlier private ones, and only the address is kept,
        // without the port.
        QTest::newRow("public after private") << QStringList{"192.168.1.5:4000", "203.0.113.1:40000"} << "203.0.113.1";
        // IPv6 loses its brackets along with the port.
        QTest::newRow("public IPv6") << QStringList{"[2001:db8::7]:5000"} << "2001:db8::7";
        QTest::newRow("private only") << QStringList{"10.0.0.2:4000", "172.16.3.4:1", "[fd00::1]:9"} << QString();
        QTest::newRow("not addresses") << QStringList{"example.org:80", "1.2.3:4", ":5"} << QString();
        // Read elsewhere as 9.1.2.3, 10.200.1.1 and ::f: shown as written, it would name another.
        QTest::newRow("forms no person writes")
            << QStringList{"011.1.2.3:4000", "10.200.257:4000", "[+0::f]:4000", "198.51.100.9:4000"} << "198.51.100.9";
        // An IPv4-mapped IPv6 address is shown in its mapped form.
        QTest::newRow("IPv4 inside IPv6") << QStringList{"[::ffff:198.51.100.9]:4000"} << "::ffff:198.51.100.9";
        // Keyed as 10.1.2.3 wherever callers are counted: private, whatever its form.
        QTest::newRow("private IPv4 inside IPv6") << QStringList{"[::ffff:10.1.2.3]:4000"} << QString();
        // Loopback, unspecified, multicast, broadcast, shared-range and link-local addresses are
        // all skipped.
        QTest::newRow("addresses of no one beyond")
            << QStringList{"127.0.0.1:4000", "0.0.0.0:4000", "[::]:4000", "224.0.0.251:5353", "255.255.255.255:4000",
                           "100.64.0.9:4000", "[fe80::1]:4000"}
            << QString();
        // A bracketed IPv4, a port with a leading zero or a plus sign, and an unbracketed IPv6
        // with a port are skipped. Only the plainly written last candidate is shown.
        QTest::newRow("candidates in forms no person writes")
            << QStringList{"[198.51.100.1]:5001", "198.51.100.2:05002", "198.51.100.3:+5003", "2001:db8::4:5004",
                           "198.51.100.5:5005"}
            << "198.51.100.5";
        // No candidates give nullopt, shown here as an empty string.
        QTest::newRow("none") << QStringList{} << QString();
    }

    void callerAddress()
    {
        QFETCH(QStringList, candidates);
        QFETCH(QString, address);
        // Only peerCands is set: callerAddress is checked against the candidates alone.
        CallOffer offer;
        offer.peerCands = candidates;
        QCOMPARE(offer.callerAddress().value_or(QString()), address);
    }

    void helloKeys_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("lan");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QStringList>("keys");
        // These four keys appear in every hello. QJsonObject::keys() returns them sorted, so the
        // rows list them alphabetically.
        const QStringList always{"port", "pub", "role", "v"};
        // An empty ID, no LAN address and no candidates each leave their key out rather than
        // sending an empty value.
        QTest::newRow("no ID, no candidates, no interface") << QString() << QString() << QStringList() << always;
        QTest::newRow("an interface") << QString() << "192.168.1.20" << QStringList()
                                      << QStringList{"lan", "port", "pub", "role", "v"};
        QTest::newRow("an ID") << "123456782" << QString() << QStringList() << QStringList{"id", "port", "pub", "role", "v"};
        QTest::newRow("everything") << "123456782" << "10.0.0.2" << QStringList{"1.2.3.4:40000"}
                                    << QStringList{"cands", "id", "lan", "port", "pub", "role", "v"};
    }
    void helloKeys()
    {
        QFETCH(QString, id);
        QFETCH(QString, lan);
        QFETCH(QStringList, candidates);
        const auto key = crypto::Ed25519PrivateKey::generate();
        // An empty lan column becomes nullopt, which drops the "lan" key.
        const HostHello hello{key.publicKey(), id, 5910, lan.isEmpty() ? std::nullopt : std::optional<QString>(lan),
                              candidates};
        const QJsonObject json = hello.toJson();
        QTEST(json.keys(), "keys");
        QCOMPARE(json.value(QLatin1StringView("v")), QJsonValue(1));
        QCOMPARE(json.value(QLatin1StringView("role")), QJsonValue(QStringLiteral("host")));
        QCOMPARE(json.value(QLatin1StringView("port")), QJsonValue(5910));
        // "pub" is the base64 of the public key, compared as Latin-1 bytes.
        QCOMPARE(json.value(QLatin1StringView("pub")).toString().toLatin1(), key.publicKey().toBase64());
    }

    void sleepNoticeAndReport()
    {
        // Without a wake time, the notice carries no "wake_at" key at all.
        QCOMPARE(HostMessages::sleepNotice(std::nullopt).keys(), QStringList({"op", "why"}));
        const QDateTime wake = QDateTime::fromMSecsSinceEpoch(1700000000999, Qt::UTC);
        // The wake time is sent in whole seconds, with milliseconds dropped: 1700000000999 ms
        // gives 1700000000.
        QCOMPARE(HostMessages::sleepNotice(wake).value(QLatin1StringView("wake_at")), QJsonValue(qint64(1700000000)));
        // The figures nest under "report", and whole arguments come out as doubles: 2 gives 2.0.
        const QJsonObject report = HostMessages::report("ws", 1.5, 2, 0.25, 800, 61, 0);
        QCOMPARE(report.value(QLatin1StringView("op")).toString(), QStringLiteral("report"));
        QCOMPARE(report.value(QLatin1StringView("report")).toObject(),
                 QJsonObject({{"duong", "ws"}, {"rtt", 1.5}, {"jitter", 2.0}, {"loss", 0.25}, {"kbps", 800.0},
                              {"giay", 61.0}, {"punch_ms", 0.0}}));
    }

    void challenge_data()
    {
        QTest::addColumn<std::optional<QString>>("nonce");
        // An empty signedBytes marks a row that must be refused instead of signed.
        QTest::addColumn<QByteArray>("signedBytes"); // empty: no answer
        const auto nonceOf = [](const QByteArray& bytes) { return std::optional<QString>(QString::fromLatin1(bytes.toBase64())); };
        // Standard base64 of 32 bytes is 44 characters ending in one '='. The malformed rows below
        // cut or alter this text.
        const QString whole = QString::fromLatin1(QByteArray(32, 'n').toBase64());
        QTest::newRow("32 bytes") << nonceOf(QByteArray(32, 'n')) << QByteArray(32, 'n');
        QTest::newRow("three bytes") << nonceOf("\x01\x02\x03") << QByteArray();
        QTest::newRow("31 bytes") << nonceOf(QByteArray(31, 'n')) << QByteArray();
        QTest::newRow("33 bytes") << nonceOf(QByteArray(33, 'n')) << QByteArray();
        QTest::newRow("64 bytes") << nonceOf(QByteArray(64, 'n')) << QByteArray();
        QTest::newRow("line break") << std::optional<QString>(whole.left(20) + u'\n' + whole.mid(20)) << QByteArray();
        QTest::newRow("space") << std::optional<QString>(u' ' + whole) << QByteArray();
        // Dropping the single '=' leaves 43 characters, which strict decoding refuses.
        QTest::newRow("no padding") << std::optional<QString>(whole.chopped(1)) << QByteArray();
        // Character 20 is replaced by a non-Latin-1 letter, so the length stays the same.
        QTest::newRow("not Latin-1") << std::optional<QString>(whole.left(20) + u'\u0416' + whole.mid(21)) << QByteArray();
        QTest::newRow("missing") << std::optional<QString>() << QByteArray();
        const QByteArray label(StreamSecurity::helloLabel.data(), StreamSecurity::helloLabel.size());
        QTest::newRow("a greeting") << nonceOf(label + QByteArray(99, '\x02')) << QByteArray();
        // Even at the right length, a nonce that begins with the session greeting's label is
        // refused.
        QTest::newRow("the label in 32 bytes") << nonceOf(label + QByteArray(32 - label.size(), '\x02')) << QByteArray();
        // One leading byte plus the label, padded to 32 bytes: the label is not at the start, so
        // it is signed.
        const QByteArray later = 'x' + label + QByteArray(31 - label.size(), '\x02');
        QTest::newRow("the label later") << nonceOf(later) << later;
    }
    // Exactly the nonce's 32 bytes are signed; nothing is signed for a nonce of another length, one
    // that is not strict base64, or one that a session greeting could begin.
    void challenge()
    {
        QFETCH(std::optional<QString>, nonce);
        QFETCH(QByteArray, signedBytes);
        const auto key = crypto::Ed25519PrivateKey::generate();
        const auto answer = ChallengeAnswer::sign(nonce, key);
        // A refusal is a non-empty reason string in place of the JSON answer.
        if (signedBytes.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(answer));
            QVERIFY(!std::get<QString>(answer).isEmpty());
            return;
        }
        QVERIFY(std::holds_alternative<QJsonObject>(answer));
        const QJsonObject json = std::get<QJsonObject>(answer);
        // The answer holds nothing but the signature.
        QCOMPARE(json.keys(), QStringList({"sig"}));
        const QByteArray signature = QByteArray::fromBase64(json.value(QLatin1StringView("sig")).toString().toLatin1());
        // The signature must verify over exactly the decoded nonce bytes, not over the base64
        // text.
        QVERIFY(crypto::ed25519Verify(key.publicKey(), signedBytes, signature));
    }
};

// The test runs without a GUI application.
QTEST_GUILESS_MAIN(PairingLinkPartsTest)
#include "pairing_link_parts_test.moc"
