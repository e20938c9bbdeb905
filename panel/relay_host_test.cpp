/*
 * Checks RelayHost::commit against a fake link that records its calls. Each data row gives a typed
 * text, the host the link must hold afterwards and the calls expected. Commit must return true
 * exactly when calls are expected.
 */
#include "panel/relay_host.h"
#include "pairing/testing/fake_relay_link.h"

#include <QTest>

using namespace ryn;

class RelayHostTest : public QObject {
    Q_OBJECT

private slots:
    void commit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("calls");
        // Rows that expect no calls also expect the link still to hold this host.
        const QString inUse = QStringLiteral("127.0.0.1:8765");
        QTest::newRow("blank") << QString() << inUse << QStringList{};
        QTest::newRow("spaces and newlines") << QStringLiteral(" \t\n ") << inUse << QStringList{};
        QTest::newRow("the host in use") << inUse << inUse << QStringList{};
        QTest::newRow("the host in use, padded") << QStringLiteral("  127.0.0.1:8765\n") << inUse << QStringList{};
        QTest::newRow("trimmed") << QStringLiteral("  relay.example.org  ") << QStringLiteral("relay.example.org")
                                 << QStringList{QStringLiteral("setHost relay.example.org"), QStringLiteral("reconnect")};
        // Trimming strips only white space at the ends, so the control characters inside the host
        // reach setHost unchanged.
        const QString control = QStringLiteral("relay\x01.example\x7f.org");
        QTest::newRow("control characters are passed on")
            << (QStringLiteral("\n") + control + QStringLiteral(" ")) << control
            << QStringList{QStringLiteral("setHost ") + control, QStringLiteral("reconnect")};
    }

    void commit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, host);
        QFETCH(QStringList, calls);
        test::FakeRelayLink link;
        QCOMPARE(RelayHost::commit(&link, typed), !calls.isEmpty());
        QCOMPARE(link.host(), host);
        QCOMPARE(link.calls.names(), calls);
        // Done again changes nothing.
        QVERIFY(!RelayHost::commit(&link, typed));
        QCOMPARE(link.calls.names(), calls);
    }

    void aLongHostIsPassedOnWhole()
    {
        test::FakeRelayLink link;
        // A host of 10,240 characters, padded with a blank at each end, must come through trimmed
        // but otherwise whole.
        const QString host = QString(10 * 1024, u'r');
        QVERIFY(RelayHost::commit(&link, u' ' + host + u' '));
        QCOMPARE(link.host(), host);
    }

    // A null link returns false before the typed text is looked at.
    void noLinkNothingHappens() { QVERIFY(!RelayHost::commit(nullptr, QStringLiteral("relay.example.org"))); }
};

QTEST_GUILESS_MAIN(RelayHostTest)
#include "relay_host_test.moc"
