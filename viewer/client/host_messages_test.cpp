/*
 * Checks HostMessages against hand-built payloads: round-trip times for normal, short, future,
 * wrapped and stale echoes; kick texts in Vietnamese and English, with other reasons falling back
 * to a generic text; clipboard text that is packed, bare, empty or invalid; and the icon-cache
 * rules of readAppList. The app-list test encodes and packs a roster, then reads it back against a
 * cache that already holds one icon.
 */
#include "viewer/client/host_messages.h"

#include "protocol/session/wire_packing.h"
#include "protocol/store/icon_cache.h"

#include <QTest>

using namespace ryn;

namespace {

// Puts id in the first two fields, the icon and hash from the arguments, and the same fixed values
// in the remaining fields of every test entry.
AppRoster::Entry app(const QString& id, std::optional<QString> icon, std::optional<QString> hash)
{
    return {id, id, false, false, std::move(icon), std::move(hash), true};
}

} // namespace

class HostMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("pong");
        QTest::addColumn<quint64>("now");
        QTest::addColumn<double>("rtt");
        // 0x012a05f200 is 5,000,000,000 ns, and 12,500,000 ns later is 12.5 ms.
        QTest::newRow("12.5 ms") << QByteArray::fromHex("000000012a05f200") << quint64(5'012'500'000) << 12.5;
        // The three bytes 0f4240 read as 1,000,000 ns, and a now of 3,000,000 leaves 2 ms.
        QTest::newRow("short payload read from what is there")
            << QByteArray::fromHex("0f4240") << quint64(3'000'000) << 2.0;
        // A send time of 5 s against a now of 4 s is refused; -1 marks "no result" through
        // value_or.
        QTest::newRow("from the future") << QByteArray::fromHex("000000012a05f200") << quint64(4'000'000'000) << -1.0;
        // All ones is far past now, so it is refused rather than wrapping into a huge round trip.
        QTest::newRow("wrapped around") << QByteArray::fromHex("ffffffffffffffff") << quint64(5'000'000'000) << -1.0;
        // 1 ns against a now of 70 s is nearly 70 s old, beyond the one-minute limit.
        QTest::newRow("older than a minute") << QByteArray::fromHex("0000000000000001") << quint64(70'000'000'000)
                                             << -1.0;
    }

    void roundTrip()
    {
        QFETCH(QByteArray, pong);
        QFETCH(quint64, now);
        QFETCH(double, rtt);
        QCOMPARE(HostMessages::roundTripMs(pong, now).value_or(-1), rtt);
    }

    void kickedTexts()
    {
        QCOMPARE(HostMessages::kickedText("khach-khac-vao").in(L10n::Lang::vi),
                 QStringLiteral("Một máy khác vừa kết nối vào máy kia — mỗi lúc chỉ một máy xem được"));
        // The machine taken is the other one, in both languages, as the browser page says.
        QCOMPARE(HostMessages::kickedText("khach-khac-vao").in(L10n::Lang::en),
                 QStringLiteral("Another computer just connected to the other one — only one can watch at a time"));
        QCOMPARE(HostMessages::kickedText("may-dang-ban").in(L10n::Lang::vi),
                 QStringLiteral("Máy kia đang có người khác điều khiển — thử lại khi họ ngừng"));
        QCOMPARE(HostMessages::kickedText("chu-may-ngat").in(L10n::Lang::vi), QStringLiteral("Người ngồi trước máy kia đã ngắt phiên này"));
        // Each of these three reasons, including an empty one and bytes that are not UTF-8, gets
        // the generic text.
        for (const char* other : {"tu-noi-chinh-minh", "", "\xff\xfe"})
            QCOMPARE(HostMessages::kickedText(other).in(L10n::Lang::vi), QStringLiteral("Phiên đã bị máy kia ngắt"));
    }

    void clipboardTexts()
    {
        const QString long_ = QString(300, QChar(u'ạ'));
        QCOMPARE(HostMessages::clipboardText("plain text"), QStringLiteral("plain text"));
        // A 300-character text packed for the wire must come back whole.
        QCOMPARE(HostMessages::clipboardText(packForWire(long_.toUtf8())), long_);
        QVERIFY(!HostMessages::clipboardText(""));
        // 0xc3 followed by 0x28 is a broken UTF-8 sequence, so nothing comes back.
        QVERIFY(!HostMessages::clipboardText("\xc3\x28"));
    }

    void appListIcons()
    {
        IconCache icons{QString()};
        const QString png = QString::fromLatin1(QByteArray("\x89PNG real").toBase64());
        const QString held = QString::fromLatin1(QByteArray("\x89PNG held").toBase64());
        // The cache holds the held picture before the list is read.
        icons.put(AppRoster::iconHash(held), QByteArray("\x89PNG held"));
        const QString forged = QString::fromLatin1(QByteArray("\x89PNG forged").toBase64());
        AppRoster::Roster roster;
        // One entry with its own picture and hash, one with only a hash the cache holds, one whose
        // picture is sent under held's hash, and one with neither.
        roster.running = {app("sent", png, AppRoster::iconHash(png)), app("held", std::nullopt, AppRoster::iconHash(held)),
                          app("forged", forged, AppRoster::iconHash(held)), app("plain", std::nullopt, std::nullopt)};
        // A hash the cache does not hold and no picture, so the icon stays absent.
        roster.installed = {app("unknown", std::nullopt, QStringLiteral("0123456789abcdef"))};

        const auto read = HostMessages::readAppList(packForWire(AppRoster::encodeRoster(roster)), icons);
        QVERIFY(read);
        // The matching picture was stored under its hash, decoded from base64.
        QCOMPARE(icons.get(AppRoster::iconHash(png)), QByteArray("\x89PNG real"));
        QCOMPARE(read->running[1].icon, held);
        // A picture sent under another icon's hash is shown for its own entry, never stored.
        QCOMPARE(read->running[2].icon, forged);
        // held's cached picture survives the forged entry.
        QCOMPARE(icons.get(AppRoster::iconHash(held)), QByteArray("\x89PNG held"));
        QVERIFY(!read->running[3].icon);
        QVERIFY(!read->installed[0].icon);
        // JSON that is not a valid roster, and text that is not JSON at all, both give nothing.
        QVERIFY(!HostMessages::readAppList(R"({"running":[{"id":1}],"installed":[]})", icons));
        QVERIFY(!HostMessages::readAppList("nonsense", icons));
    }
};

QTEST_GUILESS_MAIN(HostMessagesTest)
#include "host_messages_test.moc"
