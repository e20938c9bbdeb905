#include "host/server/known_viewers.h"

#include "host/server/testing/server_fixture.h"
#include "protocol/store/secret_store.h"

#include <QFileInfo>
#include <QTest>

using namespace ryn;

namespace {

const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

} // namespace

class KnownViewersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(environment_.start()); }
    void init() { SecretStore::write(QString(), KnownViewers::storeKey); }

    // A peer that proved the passcode is known for 30 days, also to the host started again, from
    // a file only its user may read.
    void knownForThirtyDaysAcrossRestarts()
    {
        {
            KnownViewers known;
            QVERIFY(!known.contains(QStringLiteral("10.0.0.7"), start));
            known.proved(QStringLiteral("10.0.0.7"), start);
            known.proved(QStringLiteral("viewer-abc"), start.addDays(10));
        }
        const QFileInfo stored(SecretStore::pathFor(KnownViewers::storeKey));
        QCOMPARE(stored.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        KnownViewers again(start.addDays(10));
        QVERIFY(again.contains(QStringLiteral("10.0.0.7"), start.addDays(30).addSecs(-1)));
        QVERIFY(!again.contains(QStringLiteral("10.0.0.7"), start.addDays(30)));
        QVERIFY(again.contains(QStringLiteral("viewer-abc"), start.addDays(30)));
        QVERIFY(!again.contains(QStringLiteral("10.0.0.8"), start));
    }

    // At most 256 peers: the one that proved the passcode longest ago goes first.
    void theOldestGoesFirst()
    {
        KnownViewers known;
        for (int i = 0; i <= KnownViewers::capacity; ++i)
            known.proved(QStringLiteral("peer-%1").arg(i), start.addSecs(i));
        QVERIFY(!known.contains(QStringLiteral("peer-0"), start.addDays(1)));
        QVERIFY(known.contains(QStringLiteral("peer-1"), start.addDays(1)));
        KnownViewers again(start.addDays(1));
        QVERIFY(!again.contains(QStringLiteral("peer-0"), start.addDays(1)));
        QVERIFY(again.contains(QStringLiteral("peer-256"), start.addDays(1)));
    }

    // A damaged store gives no known peer, and says so in the log.
    void aDamagedStoreKnowsNoOne()
    {
        QVERIFY(SecretStore::write(QStringLiteral("[not an object"), KnownViewers::storeKey));
        const qsizetype logStart = test::TemporaryStreamLog::contents().size();
        KnownViewers known;
        QVERIFY(!known.contains(QStringLiteral("not an object"), start));
        QVERIFY(test::TemporaryStreamLog::contents().mid(logStart).contains(QStringLiteral("không đọc được danh sách người xem quen")));
        known.proved(QStringLiteral("10.0.0.7"), start);
        QVERIFY(KnownViewers(start).contains(QStringLiteral("10.0.0.7"), start));
    }

    // Only times of the last 30 days up to now are kept from the store: one out of range of the
    // clock, in the future or older is dropped, as is one that is not a number.
    void timesOutOfRangeAreDropped()
    {
        const qint64 now = start.toMSecsSinceEpoch();
        const QString stored = QStringLiteral(R"({"huge":1e300,"negative":-9.223372e18,"tomorrow":%1,"old":%2,)"
                                              R"("text":"%3","kept":%3})")
                                   .arg(now + 86400000)
                                   .arg(now - 31LL * 86400000)
                                   .arg(now - 86400000);
        QVERIFY(SecretStore::write(stored, KnownViewers::storeKey));
        const KnownViewers known(start);
        for (const char* dropped : {"huge", "negative", "tomorrow", "old", "text"})
            QVERIFY2(!known.contains(QString::fromLatin1(dropped), start), dropped);
        QVERIFY(known.contains(QStringLiteral("kept"), start));
    }

private:
    test::ServerTestEnvironment environment_;
};

QTEST_GUILESS_MAIN(KnownViewersTest)
#include "known_viewers_test.moc"
