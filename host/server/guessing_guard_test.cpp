#include "host/server/guessing_guard.h"

#include "platform/net/peer_key.h"

#include <QHostAddress>
#include <QTest>

using namespace ryn;

namespace {

const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

QDateTime at(qint64 seconds)
{
    return start.addSecs(seconds);
}

} // namespace

class GuessingGuardTest : public QObject {
    Q_OBJECT

private slots:
    // The fifth wrong code locks a peer out for 60 s, and each further one doubles it up to an hour.
    void lockOutDoubles()
    {
        GuessingGuard guard;
        const QString peer = QStringLiteral("10.0.0.7");
        for (int i = 1; i <= 4; ++i) {
            const auto wrong = guard.recordWrongCode(peer, at(i));
            QCOMPARE(wrong.count, i);
            QVERIFY(!wrong.alarm);
            QVERIFY(!guard.isLockedOut(peer, at(i)));
        }
        const auto fifth = guard.recordWrongCode(peer, at(5));
        QVERIFY(fifth.alarm);
        QVERIFY(fifth.notify);
        QCOMPARE(fifth.recent, 5);
        QCOMPARE(fifth.delay.count(), 0);
        QVERIFY(guard.isLockedOut(peer, at(5)));
        QCOMPARE(guard.lockedUntil(peer, at(5)), at(65));
        QVERIFY(guard.isLockedOut(peer, at(64)));
        QVERIFY(!guard.isLockedOut(peer, at(65)));
        QVERIFY(!guard.isLockedOut(QStringLiteral("10.0.0.8"), at(6)));

        guard.recordWrongCode(peer, at(70));
        QVERIFY(guard.isLockedOut(peer, at(189)));
        QVERIFY(!guard.isLockedOut(peer, at(190)));

        qint64 now = 200;
        const QList<qint64> locks{240, 480, 960, 1920, 3600, 3600};
        for (const qint64 lock : locks) {
            guard.recordWrongCode(peer, at(now));
            QVERIFY(guard.isLockedOut(peer, at(now + lock - 1)));
            QVERIFY(!guard.isLockedOut(peer, at(now + lock)));
            now += lock;
        }
    }

    // A record is forgotten an hour after its lock-out ended; a right proof forgets it at once.
    void recordsAreForgotten()
    {
        GuessingGuard guard;
        const QString peer = QStringLiteral("relay-peer");
        for (int i = 0; i < 5; ++i)
            guard.recordWrongCode(peer, at(i));
        QVERIFY(!guard.isLockedOut(peer, at(4 + 60 + 3599)));
        QCOMPARE(guard.recordWrongCode(peer, at(4 + 60 + 3599)).count, 6);
        for (int i = 0; i < 5; ++i)
            guard.recordWrongCode(QStringLiteral("forgotten"), at(i));
        QVERIFY(!guard.isLockedOut(QStringLiteral("forgotten"), at(4 + 60 + 3600)));
        QCOMPARE(guard.recordWrongCode(QStringLiteral("forgotten"), at(4 + 60 + 3601)).count, 1);

        guard.recordWrongCode(QStringLiteral("forgiven"), at(0));
        guard.forgive(QStringLiteral("forgiven"));
        QCOMPARE(guard.recordWrongCode(QStringLiteral("forgiven"), at(1)).count, 1);
    }

    // Twenty wrong codes of any peers within ten minutes raise the alarm: each further wrong proof
    // is answered 5 s late; the application hears of it at most once in 300 s.
    void alarmAcrossManyPeers()
    {
        GuessingGuard guard;
        int notified = 0;
        for (int i = 0; i < 19; ++i) {
            const auto wrong = guard.recordWrongCode(QStringLiteral("peer-%1").arg(i), at(i));
            QVERIFY(!wrong.alarm);
            QCOMPARE(wrong.delay.count(), 0);
        }
        for (int i = 19; i < 60; ++i) {
            const auto wrong = guard.recordWrongCode(QStringLiteral("peer-%1").arg(i), at(i * 10));
            QVERIFY(wrong.alarm);
            QCOMPARE(wrong.delay, std::chrono::milliseconds(5000));
            notified += wrong.notify ? 1 : 0;
            QCOMPARE(wrong.notify, i == 19 || i == 50);
        }
        QCOMPARE(notified, 2);
        // Ten minutes on, only the wrong codes of the last ten minutes count.
        const auto later = guard.recordWrongCode(QStringLiteral("late"), at(590 + 600));
        QCOMPARE(later.recent, 1);
        QCOMPARE(later.delay.count(), 0);
    }

    // Eight addresses of one /64 are one peer for the lock-out too: the fifth wrong code among
    // them locks out every address of the /64, and none of the next /64.
    void eightAddressesOfOneSlash64AreOnePeer()
    {
        QStringList addresses;
        for (int i = 0; i < 8; ++i)
            addresses << QStringLiteral("2001:db8:5:6:%1::%2").arg(0x1000 * (i + 1), 0, 16).arg(i + 1, 0, 16);
        GuessingGuard guard;
        for (int i = 0; i < GuessingGuard::lockAfter; ++i)
            QCOMPARE(guard.recordWrongCode(net::peerKeyOf(QHostAddress(addresses[i])), start).count, i + 1);
        for (const QString& address : addresses)
            QVERIFY(guard.isLockedOut(net::peerKeyOf(QHostAddress(address)), start));
        QVERIFY(!guard.isLockedOut(net::peerKeyOf(QHostAddress(QStringLiteral("2001:db8:5:7::1"))), start));
    }
};

QTEST_GUILESS_MAIN(GuessingGuardTest)
#include "guessing_guard_test.moc"
