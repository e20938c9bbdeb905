#include "pairing/webrtc_link.h"

#include "base/testing/temporary_stream_log.h"
#include "pairing/testing/joined_link.h"
#include "pairing/testing/rtc_test_main.h"
#include "platform/net/testing/routed_network.h"
#include "platform/rtc/router_opening.h"
#include "platform/rtc/testing/fake_peer_connection.h"
#include "protocol/udp/probe_responder.h"
#include "tools/pairing-server/stun_binding.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace ryn;
using test::JoinedLink;
using test::LinkRecorder;
using test::LinkRouter;
using test::NamespacePair;
using test::RtcPeerProcess;
using Kind = RtcPeerProcess::Kind;
using Side = NamespacePair::Side;
using Network = test::RoutedNetwork;

Q_DECLARE_METATYPE(RtcPeerProcess::Kind)
Q_DECLARE_METATYPE(NamespacePair::Side)

namespace {

constexpr int openMs = 60000;
constexpr int settleMs = 300;
constexpr int unreadMs = 3000;
// How long the host holds its public address back for the browser's: then it tells it anyway.
constexpr int ownPublicHoldMs = 3000;
// What a loaded machine adds to that hold before the address is handed on.
constexpr int loadedMachineMs = 3000;

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->generate());
    return bytes;
}

std::shared_ptr<RTCLink> makeLink()
{
    return WebrtcLink::factory()(QString());
}

// A link for peer 0 of a started peer process, the peer's signals routed to it.
struct RoutedLink {
    JoinedLink joined;
    LinkRouter router;

    explicit RoutedLink(RtcPeerProcess& peer) : joined(peer), router(peer) { router.add(0, joined.link); }
};

QString kindOf(const QByteArray& signal)
{
    return QJsonDocument::fromJson(signal).object().value(u"kind").toString();
}

// Whether the link told a candidate that `wanted` picks.
template <typename Wanted>
bool toldCandidate(const LinkRecorder& recorder, Wanted wanted)
{
    const QList<QByteArray> told = recorder.seen().signalsOut;
    return std::any_of(told.begin(), told.end(), [&wanted](const QByteArray& signal) {
        const auto read = rtc::readCandidate(QJsonDocument::fromJson(signal).object().value(u"candidate").toString());
        return kindOf(signal) == u"ice" && read && wanted(*read);
    });
}

} // namespace

class WebrtcLinkTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;

private slots:
    void initTestCase() { QVERIFY(log_.start()); }

    // Offer and answer with candidates trickled both ways; the channel opens once and carries
    // bytes both ways exactly, in pieces of 61,440 bytes; sending fails before the channel opens
    // and after the link closed; the peer closing closes the link once. A peer on this machine is
    // caught by the self-check, one across the veth is not.
    void carriesBytesBothWays_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Side>("side");
        QTest::newRow("aiortc across the veth") << Kind::aiortc << Side::b;
        QTest::newRow("chromium across the veth") << Kind::chromium << Side::b;
        QTest::newRow("aiortc on this machine") << Kind::aiortc << Side::a;
        QTest::newRow("chromium on this machine") << Kind::chromium << Side::a;
    }
    void carriesBytesBothWays()
    {
        QFETCH(Kind, kind);
        QFETCH(Side, side);
        if (!test::rtcNamespaces())
            QSKIP(qPrintable(test::noNamespaces()));
        if (const auto why = RtcPeerProcess::unavailable(kind))
            QSKIP(qPrintable(*why));
        RtcPeerProcess peer(kind, side == Side::b ? test::rtcNamespaces()->name(Side::b) : QString());
        QVERIFY(peer.start());
        RoutedLink routed(peer);
        JoinedLink& joined = routed.joined;
        QVERIFY(joined.link);
        RTCLink& link = *joined.link;
        QVERIFY(!link.send("before the offer"));
        QVERIFY(joined.open(peer, 0, openMs));
        const LinkRecorder::Seen opened = joined.recorder->seen();
        QCOMPARE(kindOf(opened.signalsOut.first()), QStringLiteral("answer"));
        QVERIFY(!QJsonDocument::fromJson(opened.signalsOut.first()).object().value(u"sdp").toString().contains(u"a=candidate"));
        QVERIFY(opened.signalsOut.size() > 1);
        for (const QByteArray& signal : opened.signalsOut.mid(1)) {
            const QJsonObject ice = QJsonDocument::fromJson(signal).object();
            QCOMPARE(ice.value(u"kind").toString(), QStringLiteral("ice"));
            QCOMPARE(ice.value(u"sdpMLineIndex").toInt(-1), 0);
            QCOMPARE(ice.value(u"sdpMid").toString(), QStringLiteral("0"));
        }
        QVERIFY(peer.candidatesSent() > 0);
        QVERIFY(link.status().channelOpen());
        // An open link's time to open is over without a word.
        const qsizetype signalsOut = joined.recorder->seen().signalsOut.size();
        link.giveUpUnlessOpen();
        QVERIFY(link.status().channelOpen());
        QCOMPARE(joined.recorder->seen().signalsOut.size(), signalsOut);

        QByteArray sent;
        for (const qsizetype size : {qsizetype(1), qsizetype(61440), qsizetype(61441), qsizetype(1 << 20)}) {
            const QByteArray payload = randomBytes(size);
            QVERIFY(link.send(payload));
            sent += payload;
            QTRY_COMPARE_WITH_TIMEOUT(joined.recorder->seen().data.size(), sent.size(), openMs);
        }
        QVERIFY(joined.recorder->seen().data == sent);
        QList<int> pieces{1, 61440, 61440, 1};
        pieces += QList<int>(17, 61440);
        pieces += 4096;
        // The peer tells each message on its output before echoing it, but its output and the echo
        // reach the test by two paths, so the last reports may come after the echo.
        QTRY_COMPARE_WITH_TIMEOUT(peer.messageSizes(), pieces, openMs);
        QCOMPARE(joined.recorder->seen().opened, 1);

        QVERIFY(test::layerThreadCaughtUp());
        QCOMPARE(joined.recorder->seen().tuNoi > 0, side == Side::a);

        peer.command(QStringLiteral("close"));
        QTRY_COMPARE_WITH_TIMEOUT(joined.recorder->seen().closed, 1, openMs);
        QVERIFY(!link.send("after the close"));
        QVERIFY(link.status().dongRoi);
        QTest::qWait(settleMs);
        QCOMPARE(joined.recorder->seen().closed, 1);
    }

    // What the link ignores it answers nothing to, and it stays open for a good offer.
    // While the peer does not read, what is sent waits in the channel's buffered amount, which the
    // host's send path counts against its unsent bound; once the peer reads again it drains.
    void bufferedAmountHoldsWhatThePeerDoesNotRead()
    {
        if (const auto why = RtcPeerProcess::unavailable(Kind::aiortc))
            QSKIP(qPrintable(*why));
        RtcPeerProcess peer(Kind::aiortc);
        QVERIFY(peer.start());
        RoutedLink routed(peer);
        JoinedLink& joined = routed.joined;
        QVERIFY(joined.link);
        RTCLink& link = *joined.link;
        QVERIFY(joined.open(peer, 0, openMs));
        const auto buffered = [&link] { return link.status().dc.value_or(RTCLink::DataChannel{}).bufferedAmount; };
        constexpr quint64 held = quint64(16) << 20;
        peer.setReading(false);
        const QByteArray ping(1 << 20, 'p');
        for (quint64 sent = 0; sent <= held + ping.size(); sent += quint64(ping.size()))
            QVERIFY(link.send(ping));
        QTRY_VERIFY_WITH_TIMEOUT(buffered() > held, openMs);
        // Long enough for a reading peer to take it all: nothing leaves while this one is stopped.
        QTest::qWait(unreadMs);
        QVERIFY(buffered() > held);
        peer.setReading(true);
        QTRY_VERIFY_WITH_TIMEOUT(buffered() < held / 2, openMs);
        QVERIFY(link.status().channelOpen());
    }

    void malformedSignalsAnswerNothing_data()
    {
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("no kind") << QByteArray(R"({"sdp":"v=0"})");
        QTest::newRow("unknown kind") << QByteArray(R"({"kind":"pranswer","sdp":"v=0"})");
        QTest::newRow("kind of the old name") << QByteArray(R"({"kind":"candidate","candidate":"candidate:1 1 UDP 1 10.77.0.9 9 typ host"})");
        QTest::newRow("offer without sdp") << QByteArray(R"({"kind":"offer"})");
        QTest::newRow("offer with a number for sdp") << QByteArray(R"({"kind":"offer","sdp":5})");
        QTest::newRow("ice without candidate") << QByteArray(R"({"kind":"ice","sdpMLineIndex":0})");
        QTest::newRow("ice with an object for candidate") << QByteArray(R"({"kind":"ice","candidate":{}})");
        QTest::newRow("ice with an index past 2^31-1")
            << QByteArray(R"({"kind":"ice","candidate":"candidate:1 1 UDP 1 10.77.0.9 9 typ host","sdpMLineIndex":2147483648})");
        QTest::newRow("ice with a negative index")
            << QByteArray(R"({"kind":"ice","candidate":"candidate:1 1 UDP 1 10.77.0.9 9 typ host","sdpMLineIndex":-1})");
        QTest::newRow("not an object") << QByteArray(R"(["kind","offer"])");
        QTest::newRow("not JSON") << QByteArray("kind=offer");
        QTest::newRow("nothing") << QByteArray();
    }
    void malformedSignalsAnswerNothing()
    {
        QFETCH(QByteArray, signal);
        const std::shared_ptr<RTCLink> link = makeLink();
        QVERIFY(link);
        const auto recorder = std::make_shared<LinkRecorder>();
        link->setCallbacks(LinkRecorder::callbacks(recorder));
        link->handleSignal(signal);
        QTest::qWait(settleMs);
        QVERIFY(test::layerThreadCaughtUp());
        QVERIFY(recorder->seen().signalsOut.isEmpty());
        QCOMPARE(recorder->seen().closed, 0);
        QVERIFY(!link->status().dongRoi);
    }

    // An offer that is no description closes the link; the browser is told only that it failed here.
    void garbageOfferClosesTheLink_data()
    {
        QTest::addColumn<QString>("sdp");
        QTest::newRow("text") << QStringLiteral("this is no session description");
        QTest::newRow("media without ICE") << QStringLiteral("v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                                                             "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n");
        QTest::newRow("empty") << QString();
    }
    void garbageOfferClosesTheLink()
    {
        QFETCH(QString, sdp);
        const std::shared_ptr<RTCLink> link = makeLink();
        QVERIFY(link);
        const auto recorder = std::make_shared<LinkRecorder>();
        link->setCallbacks(LinkRecorder::callbacks(recorder));
        link->handleSignal(QJsonDocument(QJsonObject{{"kind", "offer"}, {"sdp", sdp}}).toJson());
        QTRY_COMPARE_WITH_TIMEOUT(recorder->seen().closed, 1, openMs);
        QCOMPARE(recorder->seen().signalsOut, QList<QByteArray>{R"({"kind":"failed","reason":"failed"})"});
        QVERIFY(link->status().dongRoi);
    }

    // A link not open when its time is over says why, by what the browser offered, and closes;
    // once only.
    void aLinkNotOpenGivesUpWithItsReason_data()
    {
        QTest::addColumn<QList<QByteArray>>("fromBrowser");
        QTest::addColumn<QByteArray>("told");
        QTest::addColumn<QString>("logged");
        const QByteArray privateCandidate = R"({"kind":"ice","candidate":"candidate:1 1 UDP 1 10.77.0.9 9 typ host"})";
        const QByteArray publicCandidate =
            R"({"kind":"ice","candidate":"candidate:2 1 UDP 1 203.0.113.1 9 typ srflx raddr 10.77.0.9 rport 9"})";
        QTest::newRow("nothing") << QList<QByteArray>{} << QByteArray(R"({"kind":"failed","reason":"no-candidates"})")
                                 << QStringLiteral("máy khách không gửi địa chỉ nào");
        QTest::newRow("its own network's address") << QList<QByteArray>{privateCandidate}
                                                   << QByteArray(R"({"kind":"failed","reason":"no-public-address"})")
                                                   << QStringLiteral("không bên nào có địa chỉ công khai");
        QTest::newRow("a public address") << QList<QByteArray>{privateCandidate, publicCandidate}
                                          << QByteArray(R"({"kind":"failed","reason":"host-no-public-address"})")
                                          << QStringLiteral("máy này không biết địa chỉ công khai của mình");
    }
    void aLinkNotOpenGivesUpWithItsReason()
    {
        QFETCH(QList<QByteArray>, fromBrowser);
        QFETCH(QByteArray, told);
        QFETCH(QString, logged);
        const qsizetype logStart = test::TemporaryStreamLog::contents().size();
        const std::shared_ptr<RTCLink> link = makeLink();
        QVERIFY(link);
        const auto recorder = std::make_shared<LinkRecorder>();
        link->setCallbacks(LinkRecorder::callbacks(recorder));
        for (const QByteArray& signal : fromBrowser)
            link->handleSignal(signal);
        link->giveUpUnlessOpen();
        link->giveUpUnlessOpen();
        QCOMPARE(recorder->seen().signalsOut, QList<QByteArray>{told});
        QCOMPARE(recorder->seen().closed, 1);
        QVERIFY(link->status().dongRoi);
        QVERIFY(test::TemporaryStreamLog::contents().mid(logStart).contains(
            QStringLiteral("đường thẳng WebRTC: kênh chưa mở sau thời gian chờ — ") + logged));
        QVERIFY(test::layerThreadCaughtUp());
    }

    // A browser that offers no public address (it has no STUN server and no router in front of
    // it) is told the host's all the same, once the host stopped holding it back for the browser's
    // own. The host sits behind a router that translates its addresses and learns its public
    // address from a STUN server on the wide side; UDP between the sides is dropped, so the link
    // stays shut and says that the browser, not the host, had no public address.
    void aBrowserWithoutAPublicAddressIsToldTheHosts()
    {
        if (const auto why = RtcPeerProcess::unavailable(Kind::aiortc))
            QSKIP(qPrintable(*why));
        Network network(QStringLiteral("rtcpub"));
        if (!network.create() || !network.masquerade(Network::hostRouter) || !network.dropForwardedUDP())
            QSKIP("the routed namespaces could not be made (root, iproute2, iptables and veth links are needed)");
        std::unique_ptr<ProbeResponder> stun;
        {
            const test::NamespaceVisit wide(network.name(Network::wide));
            QVERIFY(wide.isInside());
            stun = ProbeResponder::start(0, [](QByteArrayView request, const sockaddr_storage& sender) {
                return pairing_server::StunBinding::answer(request, sender);
            });
        }
        QVERIFY(stun);
        RtcPeerProcess peer(Kind::aiortc, network.name(Network::viewer));
        QVERIFY(peer.start());
        std::shared_ptr<RTCLink> link;
        {
            // webrtcbin's threads, and so libnice's sockets, belong to the namespace of the thread
            // that makes the link.
            const test::NamespaceVisit host(network.name(Network::host));
            QVERIFY(host.isInside());
            // The wide side's address toward the host's router.
            link = WebrtcLink::factory()(QStringLiteral("198.51.100.10:%1").arg(stun->port()));
        }
        QVERIFY(link);
        const auto recorder = std::make_shared<LinkRecorder>();
        link->setCallbacks(LinkRecorder::callbacks(recorder, [&peer](const QByteArray& signal) { peer.deliver(signal); }));
        LinkRouter router(peer);
        router.add(0, link);

        peer.command(QStringLiteral("offer"));
        const auto hostAddress = [](const rtc::CandidateAddress& told) { return told.type == u"host"; };
        // The address held back: the one its router (198.51.100.1 on the wide side) gave its UDP
        // socket; a TCP one is told at once.
        const auto publicUdp = [](const rtc::CandidateAddress& told) {
            return told.behindRouter() && told.address == u"198.51.100.1";
        };
        QVERIFY(QTest::qWaitFor([&] { return toldCandidate(*recorder, hostAddress); }, openMs));
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QVERIFY2(QTest::qWaitFor([&] { return toldCandidate(*recorder, publicUdp); }, ownPublicHoldMs + loadedMachineMs),
                 "the host never told its public address");
        qInfo("the host's public address was told %lld ms after its first candidate", qint64(sinceFirst.elapsed()));
        QVERIFY(peer.candidatesSent() > 0);
        QVERIFY(!link->status().channelOpen());

        link->giveUpUnlessOpen();
        QTRY_COMPARE_WITH_TIMEOUT(recorder->seen().closed, 1, openMs);
        QVERIFY(recorder->seen().signalsOut.contains(R"({"kind":"failed","reason":"viewer-no-public-address"})"));
        QVERIFY(test::layerThreadCaughtUp());
    }

    // A frame goes whole or not at all: a piece refused after others went closes the link, so no
    // cut frame is left in the channel's byte stream, and nothing goes after it.
    void sendIsAllOrNothing_data()
    {
        QTest::addColumn<int>("refuseFrom");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("closed");
        QTest::newRow("third piece refused") << 3 << qsizetype(200000) << false << 2 << true;
        QTest::newRow("first piece refused") << 1 << qsizetype(200000) << false << 0 << false;
        QTest::newRow("a one-piece frame refused") << 1 << qsizetype(100) << false << 0 << false;
        QTest::newRow("nothing refused") << 4 << qsizetype(3 * 61440) << true << 3 << false;
    }
    void sendIsAllOrNothing()
    {
        QFETCH(int, refuseFrom);
        QFETCH(qsizetype, size);
        QFETCH(bool, sent);
        QFETCH(int, pieces);
        QFETCH(bool, closed);
        std::shared_ptr<rtc::test::FakePeerConnection> peer;
        const auto link = WebrtcLink::create(QString(), [&peer](const rtc::Configuration&, rtc::PeerConnection::Events events) {
            peer = std::make_shared<rtc::test::FakePeerConnection>(std::move(events));
            return peer;
        });
        QVERIFY(link);
        const auto recorder = std::make_shared<LinkRecorder>();
        link->setCallbacks(LinkRecorder::callbacks(recorder));
        const auto channel = std::make_shared<rtc::test::ScriptedChannel>(refuseFrom);
        peer->announce(channel);
        channel->open();
        QCOMPARE(recorder->seen().opened, 1);

        QCOMPARE(link->send(randomBytes(size)), sent);
        QCOMPARE(channel->sent().size(), pieces);
        QCOMPARE(recorder->seen().closed, closed ? 1 : 0);
        QCOMPARE(peer->closed, closed ? 1 : 0);
        QCOMPARE(link->status().dongRoi, closed);
        if (closed) {
            QVERIFY(!link->send("after"));
            QCOMPARE(channel->sent().size(), pieces);
        }
    }
};

int main(int argc, char** argv)
{
    WebrtcLinkTest test;
    return test::runInNamespaces(test, argc, argv);
}

#include "webrtc_link_test.moc"
