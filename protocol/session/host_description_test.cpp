/*
 * Tests HostDescription decoding row by row: which payloads are refused outright, how missing,
 * mistyped, zero, negative and huge values settle into defaults, that heldByLink comes only from a
 * JSON true, and that encoding writes every key with integer numbers and reads back equal to what
 * was written.
 */
#include "protocol/session/host_description.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ryn;

class HostDescriptionTest : public QObject {
    Q_OBJECT

private slots:
    // Rows that expect no description leave the three number columns at 0; the test never looks at
    // them.
    void reads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("displays");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("fps");
        QTest::newRow("whole") << QByteArray(R"({"w":1920,"h":1080,"displays":2,"current":1,"fps":60,"app":"a"})")
                               << true << qint64(2) << qint64(1) << qint64(60);
        // A displays of 0 is raised to 1 by decode's clamp.
        QTest::newRow("no displays is one") << QByteArray(R"({"w":1,"h":1,"displays":0})") << true << qint64(1)
                                            << qint64(0) << qint64(0);
        QTest::newRow("fps 0 says nothing") << QByteArray(R"({"w":8,"h":8,"fps":0})") << true << qint64(1) << qint64(0)
                                            << qint64(0);
        // Negative fps is clamped to 0, the same as no fps at all.
        QTest::newRow("negative fps says nothing") << QByteArray(R"({"w":8,"h":8,"fps":-30})") << true << qint64(1)
                                                   << qint64(0) << qint64(0);
        // Numbers given as strings or booleans count as absent and take their defaults, while the
        // valid w and h still let the description be read.
        QTest::newRow("wrong types read as absent")
            << QByteArray(R"({"w":8,"h":8,"displays":"2","current":true,"fps":"60","app":7,"mac":1})") << true
            << qint64(1) << qint64(0) << qint64(0);
        // 1e300 is finite and whole, so wholeNumber accepts it and it is brought to the qint64
        // maximum.
        QTest::newRow("huge numbers stay in range") << QByteArray(R"({"w":8,"h":8,"displays":1e300})") << true
                                                    << std::numeric_limits<qint64>::max() << qint64(0) << qint64(0);
        QTest::newRow("not an object") << QByteArray("[1,2]") << false << qint64(0) << qint64(0) << qint64(0);
        // The JSON is cut off, so parsing fails before any key is looked at.
        QTest::newRow("not JSON") << QByteArray("{\"w\":") << false << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("no height") << QByteArray(R"({"w":8})") << false << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("width as text") << QByteArray(R"({"w":"8","h":8})") << false << qint64(0) << qint64(0)
                                       << qint64(0);
        QTest::newRow("zero width") << QByteArray(R"({"w":0,"h":8})") << false << qint64(0) << qint64(0) << qint64(0);
        // A fractional width refuses the whole description even though the height is fine.
        QTest::newRow("fractional width") << QByteArray(R"({"w":8.5,"h":8})") << false << qint64(0) << qint64(0)
                                          << qint64(0);
    }

    void reads()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        const std::optional<HostDescription> hello = HostDescription::decode(json);
        QCOMPARE(hello.has_value(), read);
        if (!read)
            return;
        // QTEST compares against the column of that name in the current row.
        QTEST(hello->displays, "displays");
        QTEST(hello->current, "current");
        QTEST(hello->fps, "fps");
    }

    // Only a true says the link holds the picture; a host that says nothing holds nothing.
    void heldByLink_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("held");
        QTest::newRow("held") << QByteArray(R"({"w":1280,"h":720,"heldByLink":true})") << true;
        QTest::newRow("not held") << QByteArray(R"({"w":1920,"h":1080,"heldByLink":false})") << false;
        QTest::newRow("not said") << QByteArray(R"({"w":1920,"h":1080})") << false;
        // A string spelling true is not a JSON boolean and reads as false.
        QTest::newRow("not a truth value") << QByteArray(R"({"w":8,"h":8,"heldByLink":"true"})") << false;
    }

    void heldByLink()
    {
        QFETCH(QByteArray, json);
        // Every row has valid w and h, so value() never finds the optional empty.
        QTEST(HostDescription::decode(json).value().heldByLink, "held");
    }

    // Every key as a whole number or a text, and read back as it was written.
    void writesEveryKey()
    {
        HostDescription description;
        description.width = 1439;
        description.height = 899;
        description.fps = 30;
        description.displays = 2;
        description.current = 1;
        description.app = "org.gnome.Calculator.desktop";
        description.mac = "52:54:00:ab:cd:ef";
        description.lan = "192.168.1.20";
        description.wakeEvery = 90;
        description.heldByLink = true;
        // The encoded text is parsed back to inspect the keys and their JSON types.
        const QJsonObject object = QJsonDocument::fromJson(description.encode()).object();
        // QJsonObject keeps its keys sorted, so the list is in alphabetical order and not the
        // order they were written in.
        QCOMPARE(object.keys(),
                 (QStringList {"app", "current", "displays", "fps", "h", "heldByLink", "lan", "mac", "w", "wakeEvery"}));
        QVERIFY(object.value("heldByLink").isBool());
        for (const char* key : {"w", "h", "fps", "displays", "current", "wakeEvery"})
            QVERIFY2(object.value(key).toVariant().typeId() == QMetaType::LongLong, key);
        // The defaulted operator== compares every field, so any field lost or changed on the way
        // fails the round trip.
        QCOMPARE(HostDescription::decode(description.encode()), std::optional(description));
    }
};

QTEST_GUILESS_MAIN(HostDescriptionTest)
#include "host_description_test.moc"
