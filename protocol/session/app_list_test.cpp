/*
 * Tests the AppRoster wire format and icon rules. Encoding must yield compact JSON with exactly
 * the expected keys that decodes back to an equal roster. A table of payloads pins what decoding
 * accepts, the icon hash is checked for form and stability, and dropKnownIcons is checked against
 * a running count.
 */
#include "protocol/session/app_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ryn;
using AppRoster::Entry;
using AppRoster::Roster;

namespace {

Entry withIcon(const QString& id, const QString& icon)
{
    // The name is the upper-cased id and the hash is computed from the icon, so a test can hand
    // the same hash back as known.
    return Entry {id, id.toUpper(), false, false, icon, AppRoster::iconHash(icon), true};
}

} // namespace

class AppListTest : public QObject {
    Q_OBJECT

private slots:
    void theRosterIsCompactJsonWithExactKeys()
    {
        const Roster roster {{Entry {"a.desktop", "Ả", true, false, QString("iVBO"), QString("0123456789abcdef"), true}},
                             {Entry {"b.desktop", "B", false, false, {}, {}, false}}};
        const QByteArray json = AppRoster::encodeRoster(roster);
        // Compact output has no line breaks and no space after a colon.
        QVERIFY(!json.contains('\n') && !json.contains(": "));
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // QJsonObject lists its keys in sorted order, so these lists fix the exact key set.
        QCOMPARE(object.keys(), (QStringList {"installed", "running"}));
        const QJsonObject running = object.value("running").toArray().at(0).toObject();
        QCOMPARE(running.keys(), (QStringList {"active", "hidden", "icon", "iconHash", "id", "name", "windows"}));
        QCOMPARE(running.value("name").toString(), QStringLiteral("Ả"));
        const QJsonObject installed = object.value("installed").toArray().at(0).toObject();
        // The installed entry had no icon, so neither icon key is written.
        QCOMPARE(installed.keys(), (QStringList {"active", "hidden", "id", "name", "windows"}));
        QCOMPARE(AppRoster::decodeRoster(json), roster);
    }

    void decodingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        const QByteArray entry = R"({"id":"a","name":"A","active":false,"hidden":false,"windows":true)";
        QTest::newRow("plain") << "{\"running\":[" + entry + "}],\"installed\":[]}" << true;
        // Null icons are accepted, and after decoding they must come back absent.
        QTest::newRow("null icon") << "{\"running\":[" + entry + ",\"icon\":null,\"iconHash\":null}],\"installed\":[]}" << true;
        QTest::newRow("unknown key") << "{\"running\":[" + entry + ",\"x\":1}],\"installed\":[],\"y\":2}" << true;
        QTest::newRow("no windows") << QByteArray(R"({"running":[{"id":"a","name":"A","active":false,"hidden":false}],"installed":[]})") << false;
        QTest::newRow("no installed") << "{\"running\":[" + entry + "}]}" << false;
        QTest::newRow("number icon") << "{\"running\":[" + entry + ",\"icon\":5}],\"installed\":[]}" << false;
        QTest::newRow("string bool") << QByteArray(R"({"running":[{"id":"a","name":"A","active":"no","hidden":false,"windows":true}],"installed":[]})") << false;
        QTest::newRow("entry not object") << QByteArray(R"({"running":[1],"installed":[]})") << false;
        QTest::newRow("running not array") << QByteArray(R"({"running":{},"installed":[]})") << false;
        QTest::newRow("array") << QByteArray("[]") << false;
        QTest::newRow("garbage") << QByteArray("\x01\x02{") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void decodingIsStrict()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        const auto roster = AppRoster::decodeRoster(json);
        QCOMPARE(roster.has_value(), accepted);
        // In every accepted row the first running entry carries no icon, so null and absent must
        // both read as empty.
        if (roster && !roster->running.empty())
            QVERIFY(!roster->running.front().icon && !roster->running.front().iconHash);
    }

    void theIconHashIsSixteenHexDigitsOfSha256()
    {
        // A fixed input and its expected prefix pin both the algorithm and the cut to 16 digits.
        QCOMPARE(AppRoster::iconHash("abc"), QStringLiteral("ba7816bf8f01cfea"));
        const QString hash = AppRoster::iconHash("iVBORw0KGgo=");
        QCOMPARE(hash.size(), 16);
        QCOMPARE(hash, hash.toLower());
        QCOMPARE(AppRoster::iconHash("iVBORw0KGgo="), hash);
    }

    void knownIconsAreDropped()
    {
        const std::vector<Entry> entries {withIcon("a", "AAAA"), withIcon("b", "BBBBBBBB"),
                                          Entry {"c", "C", false, false, {}, {}, false}};
        qint64 dropped = 0;
        // An empty known set returns an equal copy and adds nothing.
        QCOMPARE(AppRoster::dropKnownIcons(entries, {}, dropped), entries);
        QCOMPARE(dropped, 0);

        const auto some = AppRoster::dropKnownIcons(entries, {entries[1].iconHash.value(), "ffffffffffffffff"}, dropped);
        // Only b matches, and its icon "BBBBBBBB" adds 8; the unmatched hash drops nothing.
        QCOMPARE(dropped, 8);
        QCOMPARE(some[0], entries[0]);
        QVERIFY(!some[1].icon);
        QCOMPARE(some[1].iconHash, entries[1].iconHash);

        const auto all = AppRoster::dropKnownIcons(entries, {entries[0].iconHash.value(), entries[1].iconHash.value()},
                                                   dropped);
        // The counter is not reset and the original entries still hold both icons: 8 + 4 + 8 = 20.
        QCOMPARE(dropped, 20);
        QVERIFY(!all[0].icon && !all[1].icon);
        QVERIFY(all[0].iconHash && all[1].iconHash);
        // The entry without an icon is left as it was.
        QCOMPARE(all[2], entries[2]);
    }
};

QTEST_GUILESS_MAIN(AppListTest)
#include "app_list_test.moc"
