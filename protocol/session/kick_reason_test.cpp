/*
 * Checks that each reason round-trips through its code and that near-miss codes decode as `other`.
 */
#include "protocol/session/kick_reason.h"

#include <QTest>

using namespace ryn;

// Registered so KickReason can be a QTest data column.
Q_DECLARE_METATYPE(KickReason)

class KickReasonTest : public QObject {
    Q_OBJECT

private slots:
    void codes_data()
    {
        QTest::addColumn<KickReason>("reason");
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("by the owner") << KickReason::byOwner << QByteArray("chu-may-ngat");
        QTest::newRow("its own machine") << KickReason::selfConnection << QByteArray("tu-noi-chinh-minh");
        QTest::newRow("busy") << KickReason::busy << QByteArray("may-dang-ban");
        QTest::newRow("replaced") << KickReason::replaced << QByteArray("khach-khac-vao");
        QTest::newRow("other") << KickReason::other << QByteArray();
    }

    void codes()
    {
        QFETCH(KickReason, reason);
        QFETCH(QByteArray, code);
        QCOMPARE(Kicked {reason}.encode(), code);
        // For `other` this also checks that the empty code decodes back to `other`.
        QCOMPARE(Kicked::decode(code), std::optional(Kicked {reason}));
    }

    void unknownCodesAreOther()
    {
        // A prefix, different case, a trailing newline and raw bytes all miss the table, since
        // matching is byte for byte.
        for (const QByteArray& code : {QByteArray("chu-may"), QByteArray("CHU-MAY-NGAT"), QByteArray("chu-may-ngat\n"),
                                       QByteArray("\xff\xfe")})
            QCOMPARE(Kicked::decode(code), std::optional(Kicked {KickReason::other}));
    }
};

QTEST_GUILESS_MAIN(KickReasonTest)
#include "kick_reason_test.moc"
