#include "platform/rtc/webrtcbin_peer.h"

#include "platform/rtc/gst_runtime.h"

#include <QTest>

using namespace ryn;

class WebrtcbinPeerTest : public QObject {
    Q_OBJECT

private slots:
    void stunServerUri_data()
    {
        QTest::addColumn<QString>("stun");
        QTest::addColumn<QString>("uri");
        QTest::newRow("host and port") << QStringLiteral("pair.example.org:5922") << QStringLiteral("stun://pair.example.org:5922");
        QTest::newRow("address and port") << QStringLiteral("127.0.0.1:5922") << QStringLiteral("stun://127.0.0.1:5922");
        QTest::newRow("empty: none") << QString() << QString();
    }
    void stunServerUri()
    {
        QFETCH(QString, stun);
        QFETCH(QString, uri);
        QCOMPARE(rtc::stunServerUri(stun).value_or(QString()), uri);
    }

    // What is missing is named, so that the log line says what to install.
    void missingElementsAreNamed()
    {
        QCOMPARE(rtc::missingElements({"webrtcbin", "ryn-no-such-element", "nicesrc"}),
                 QStringList{QStringLiteral("ryn-no-such-element")});
    }

    // Every element a data channel is built from is installed (scripts/setup), and a peer
    // connection starts and stops.
    void peersCanBeMade()
    {
        QCOMPARE(rtc::missingWebrtcElements(), QStringList());
        const auto peer = rtc::makeWebrtcbinPeer({QStringLiteral("127.0.0.1:5922")}, {});
        QVERIFY(peer);
        std::atomic<bool> done{false};
        peer->close([&done] { done = true; });
        QTRY_VERIFY(done.load());
    }
};

QTEST_GUILESS_MAIN(WebrtcbinPeerTest)
#include "webrtcbin_peer_test.moc"
