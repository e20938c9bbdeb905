/*
 * Tests link profile decoding over accepted and refused JSON, and a write-then-read round trip.
 */
#include "protocol/session/link_profile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ryn;

// Registered so LinkProfile can be a QTest data column.
Q_DECLARE_METATYPE(LinkProfile)

class LinkProfileTest : public QObject {
    Q_OBJECT

private slots:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<LinkProfile>("profile");

        QTest::newRow("empty object: every default") << QByteArray("{}") << LinkProfile {};
        LinkProfile full;
        full.cell = true;
        full.constrained = true;
        full.mode = "saver";
        full.hevc = true;
        full.audio = true;
        full.squeeze = true;
        full.iconDaCo = QStringList {"a1b2", "c3d4"};
        full.localCursor = true;
        full.fec = true;
        full.beRongXem = 2400;
        QTest::newRow("every key") << QByteArray(R"({"cell": true, "constrained": true, "mode": "saver", "hevc": true,
            "audio": true, "squeeze": true, "iconHave": ["a1b2", "c3d4"], "localCursor": true, "fec": true,
            "viewWidth": 2400})") << full;
        LinkProfile nulls;
        // Null is treated like an absent key, so every field keeps its default.
        QTest::newRow("null keeps the default") << QByteArray(R"({"mode": null, "viewWidth": null, "iconHave": null})")
                                                << nulls;
        LinkProfile unknown;
        unknown.mode = "ultra";
        unknown.beRongXem = 1000;
        QTest::newRow("unknown mode and keys kept or ignored")
            << QByteArray(R"({"mode": "ultra", "viewWidth": 1e3, "future": [1, 2]})") << unknown;
        LinkProfile negative;
        negative.beRongXem = -5;
        // No range check: -5 is stored as is.
        QTest::newRow("negative width read as sent") << QByteArray(R"({"viewWidth": -5})") << negative;
    }

    void decodes()
    {
        QFETCH(QByteArray, json);
        QFETCH(LinkProfile, profile);
        const std::optional<LinkProfile> decoded = LinkProfile::decode(json);
        QVERIFY(decoded);
        QVERIFY(*decoded == profile);
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("json");
        // A truncated document does not parse, and an array parses but is not an object; both are
        // refused.
        QTest::newRow("not JSON") << QByteArray("{\"cell\": tru");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("bool as number") << QByteArray(R"({"cell": 1})");
        QTest::newRow("bool as text") << QByteArray(R"({"fec": "true"})");
        QTest::newRow("mode as number") << QByteArray(R"({"mode": 3})");
        QTest::newRow("icons not an array") << QByteArray(R"({"iconHave": "a1b2"})");
        QTest::newRow("icon not a string") << QByteArray(R"({"iconHave": ["a1b2", 7]})");
        // Widths must be whole numbers that fit in qint64: 1280.5 and 1e20 are refused, not
        // rounded or clamped.
        QTest::newRow("fractional width") << QByteArray(R"({"viewWidth": 1280.5})");
        QTest::newRow("width beyond 64 bits") << QByteArray(R"({"viewWidth": 1e20})");
        QTest::newRow("width as text") << QByteArray(R"({"viewWidth": "1280"})");
    }

    void refuses()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!LinkProfile::decode(json));
    }

    void encodesAllTenKeysAndReadsBack()
    {
        LinkProfile profile;
        profile.mode = "high";
        profile.iconDaCo = QStringList {"ff00"};
        profile.beRongXem = 1728;
        profile.localCursor = true;
        const QJsonObject object = QJsonDocument::fromJson(profile.encode()).object();
        // QJsonObject keeps keys sorted, hence the alphabetical list; it shows every field is
        // written, defaults included.
        QCOMPARE(object.keys(), (QStringList {"audio", "cell", "constrained", "fec", "hevc", "iconHave", "localCursor",
                                              "mode", "squeeze", "viewWidth"}));
        // The width is written as a JSON integer and reads back as exactly 1728.
        QCOMPARE(object.value("viewWidth").toInteger(), 1728);
        const std::optional<LinkProfile> back = LinkProfile::decode(profile.encode());
        QVERIFY(back && *back == profile);
        // Defaults survive a round trip too, since encode writes them and decode reads them back.
        QVERIFY(LinkProfile::decode(LinkProfile {}.encode()) == LinkProfile {});
    }
};

QTEST_GUILESS_MAIN(LinkProfileTest)
#include "link_profile_test.moc"
