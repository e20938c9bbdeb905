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
        KnownViewers again;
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
        KnownViewers again;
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
        QVERIFY(KnownViewers().contains(QStringLiteral("10.0.0.7"), start));
    }

private:
    test::ServerTestEnvironment environment_;
};

QTEST_GUILESS_MAIN(KnownViewersTest)
#include "known_viewers_test.moc"
