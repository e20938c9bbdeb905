// The punch as a person meets it: the `ryn` program sharing one X display and viewing it from
// another, by ID, through a pairing server behind TLS, each program in network namespaces of the
// test's own: across two routers with plain routing, the same with UDP dropped between the sides,
// on one LAN (a veth pair), and both on one machine. The session comes up over the relay; where
// UDP passes it moves onto the punched pipe, and the viewer's log and the bar's note say so
// ("direct"); where it cannot, they say why it stays ("no direct path"). The host's card names the
// viewer by where it is: the punched peer's address as the host sees it (these routers route
// without translating), or, relayed without one the server forwarded, words saying so; never the bridge's loopback end or the
// server's name for the caller. Every UDP socket either program holds is read, whatever reaches
// it, and the session's own socket closes with it.
#include "app/testing/ryn_process.h"
#include "e2e/testing/shown_text.h"
#include "e2e/testing/titled_window.h"
#include "pairing/relay_dialer.h"
#include "platform/net/testing/routed_network.h"
#include "platform/net/testing/udp_sockets.h"
#include "platform/x11/ewmh.h"
#include "platform/x11/window_control.h"
#include "platform/x11/xvfb_session.h"
#include "protocol/udp/socket_address.h"
#include "protocol/udp/udp_socket.h"
#include "tools/pairing-server/testing/namespaced_pairing_server.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace ryn;
using test::RynProcess;

namespace {

enum class Network { routed, lan };

// Under the sanitizers, beside other tests.
constexpr int pathWaitMs = 30000;
// The punch's whole window, and then some.
constexpr int punchGivesUpMs = 45000;
// The host's end of a pipe gives up on a viewer that left after its silence limit (12 s).
constexpr int pipeEndsMs = 30000;
const QSize hostScreen(1024, 640);
// The viewer's window opens at 1280x800: on a smaller screen its bar would lie beyond the top.
const QSize viewerScreen(1280, 800);
const QString passcode = QStringLiteral("583920");
const QString moved = QStringLiteral("P2P: ống thẳng đã lên qua cổng cục bộ");
const QString stayed = QStringLiteral("P2P: không đục được lỗ — ở lại đường qua máy chủ");
const QString screenshots = QStringLiteral(RYN_SCREENSHOT_DIR);

// Where a row's parts run: the namespaces of the pairing server, the host and the viewer, and the
// server's address.
struct Places {
    QString server;
    QString host;
    QString viewer;
    QString serverAddress;
};

QString grouped(const QString& id)
{
    return id.left(3) + u' ' + id.mid(3, 3) + u' ' + id.mid(6);
}

// Moves the window of that title into the bottom right corner of a screen of `screen` size, once
// it shows: the programs' panels open where the remote screen's bar is. Whether it got there.
bool movedAside(XDisplay& display, QSize screen, const QString& title)
{
    Ewmh ewmh(display);
    WindowControl control(ewmh);
    return QTest::qWaitFor(
        [&] {
            const XWindow window = test::windowTitled(display, title);
            const auto frame = window ? control.frame(window) : std::nullopt;
            if (!frame || shownWindowsTitled(display, title).isEmpty())
                return false;
            const QPoint corner(screen.width() - frame->width(), screen.height() - frame->height());
            if (frame->topLeft() == corner)
                return true;
            control.setPosition(window, corner);
            return false;
        },
        test::startWaitMs);
}

// Datagrams from nowhere to every UDP socket the program holds, sent from inside its namespace;
// then whether each socket was read empty and threw nothing away for a full queue.
bool everySocketIsRead(RynProcess& program, const QString& space)
{
    const qint64 pid = program.process().processId();
    const auto sockets = test::udpSocketsOf(pid);
    if (sockets.isEmpty())
        return false;
    const bool sent = test::inNetworkNamespace(space, [&] {
        const auto stray = UDPSocket::create();
        for (const test::UdpSocketSeen& socket : sockets) {
            for (int i = 0; i < 20; ++i)
                stray->send(QByteArray(100, 'x'), P2P::resolve(QStringLiteral("127.0.0.1:%1").arg(socket.port)).first());
        }
    });
    return sent && QTest::qWaitFor(
                       [pid] {
                           const auto now = test::udpSocketsOf(pid);
                           return std::all_of(now.begin(), now.end(),
                                              [](const test::UdpSocketSeen& seen) { return seen.waiting == 0; });
                       },
                       pathWaitMs);
}

qsizetype udpSocketCount(RynProcess& program)
{
    return test::udpSocketsOf(program.process().processId()).size();
}

} // namespace

Q_DECLARE_METATYPE(Network)

class DirectPathTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("the programs' networks are namespaces, which need root");
    }

    void punch_data()
    {
        QTest::addColumn<Network>("network");
        QTest::addColumn<bool>("udpDropped");
        QTest::addColumn<bool>("viewerBesideHost");
        QTest::newRow("plain routing") << Network::routed << false << false;
        QTest::newRow("UDP dropped between the sides") << Network::routed << true << false;
        QTest::newRow("one LAN") << Network::lan << false << false;
        QTest::newRow("one machine") << Network::lan << false << true;
    }

    void punch()
    {
        QFETCH(Network, network);
        QFETCH(bool, udpDropped);
        QFETCH(bool, viewerBesideHost);
        std::unique_ptr<test::RoutedNetwork> routers;
        std::unique_ptr<test::NamespacePair> veth;
        Places places;
        if (network == Network::routed) {
            routers = std::make_unique<test::RoutedNetwork>(QStringLiteral("direct"));
            if (!routers->create())
                QSKIP("the routed namespaces could not be made (root, iproute2 and veth links are needed)");
            if (udpDropped && !routers->dropForwardedUDP())
                QSKIP("iptables could not drop UDP in a namespace");
            using Place = test::RoutedNetwork::Place;
            places = {routers->name(Place::wide), routers->name(Place::host), routers->name(Place::viewer),
                      QString::fromLatin1(test::RoutedNetwork::serverAddress)};
        } else {
            veth = std::make_unique<test::NamespacePair>(QStringLiteral("direct"));
            if (!veth->create())
                QSKIP("the namespaces could not be made (root, iproute2 and veth links are needed)");
            using Side = test::NamespacePair::Side;
            places = {veth->name(Side::a), veth->name(Side::a), veth->name(viewerBesideHost ? Side::a : Side::b),
                      veth->addressA};
        }
        // The viewer asks the server's host for its public address at the probe port it knows.
        test::NamespacedPairingServer pairing;
        const auto failed = pairing.start(places.server, places.serverAddress, RelayDialer::probePort);
        QVERIFY2(!failed, qPrintable(failed.value_or(QString())));

        XvfbSession hostX;
        XvfbSession viewerX;
        QVERIFY(hostX.start(hostScreen));
        QVERIFY(hostX.startWindowManager());
        QVERIFY(viewerX.start(viewerScreen));
        QVERIFY(viewerX.startWindowManager());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());

        const QString hostHome = folder.filePath(QStringLiteral("host"));
        QVERIFY(test::presetPasscode(hostHome, passcode));
        RynProcess host(hostHome, test::onTheDesktop(hostX, pairing.host()), pairing.launcher(places.host));
        host.start({"--role", "client", "--port", "5910"});
        QVERIFY2(QTest::qWaitFor([&] { return !test::machineIDAt(hostHome).isEmpty(); }, test::startWaitMs),
                 qPrintable(host.errors() + host.log()));
        const QString id = test::machineIDAt(hostHome);
        // A call before the host's candidates reach the server would have nothing to punch towards.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto view = pairing.server().hostByID(id);
                         return view && !view->cands.isEmpty();
                     },
                     test::startWaitMs),
                 qPrintable(host.log()));

        QProcessEnvironment viewing = test::onTheDesktop(viewerX, pairing.host());
        viewing.insert(QStringLiteral("RYN_PASSCODE"), passcode);
        RynProcess viewer(folder.filePath(QStringLiteral("viewer")), viewing, pairing.launcher(places.viewer));
        viewer.start({"--role", "remote", "--port", "0", "--open", id});
        const auto showLogs = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning("viewer's log:\n%s\nhost's log:\n%s", qPrintable(viewer.errors() + viewer.log()),
                         qPrintable(host.errors() + host.log()));
        });

        const QString title = grouped(id) + QString::fromUtf8(" — Ryn");
        // What the viewer's screen showed when its words were read, kept for people to look at.
        const auto keepScreen = [&] {
            QDir().mkpath(screenshots);
            test::screenPixels(viewerX.display(), QRect(QPoint(0, 0), viewerScreen))
                .save(screenshots + u'/' + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')
                      + QStringLiteral(".png"));
        };
        // Both panels out of the way: the viewer's covers the bar, the host's would make the
        // picture behind the bar's note uneven.
        QVERIFY(movedAside(viewerX.display(), viewerScreen, QStringLiteral("Ryn")));
        QVERIFY(movedAside(hostX.display(), hostScreen, QStringLiteral("Ryn")));
        // The bar along the window's top, where the note is.
        const QRect bar(0, 0, viewerScreen.width(), 40);
        QString shown;
        if (udpDropped) {
            QTRY_VERIFY_WITH_TIMEOUT(viewer.log().contains(stayed), punchGivesUpMs);
            QVERIFY(!viewer.log().contains(moved));
            shown = test::windowSays(viewerX.display(), viewerScreen, title, QStringLiteral("no direct path"), pathWaitMs, bar);
            keepScreen();
            QVERIFY2(test::reads(shown, QStringLiteral("via server (no direct path)")), qPrintable(shown));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(viewer.log().contains(moved), pathWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(host.log().contains(QStringLiteral("P2P: ống thẳng đã mở với")), pathWaitMs);
            shown = test::windowSays(viewerX.display(), viewerScreen, title, QStringLiteral("direct"), pathWaitMs, bar);
            keepScreen();
            QVERIFY2(test::reads(shown, QStringLiteral("direct")) && !test::reads(shown, QStringLiteral("via server")),
                     qPrintable(shown));
        }

        // Beside itself, the viewer would be named by the host's own address.
        const QString named = network == Network::routed ? (udpDropped ? QStringLiteral("Address not given")
                                                                       : QString::fromLatin1(test::RoutedNetwork::viewerAddress))
                              : viewerBesideHost         ? QString()
                                                         : veth->addressB;
        if (!named.isEmpty()) {
            const QString card = test::windowSays(hostX.display(), hostScreen, QStringLiteral("Ryn"), named, pathWaitMs);
            QVERIFY2(test::reads(card, named) && !test::reads(card, QStringLiteral("127.0.0.1"))
                         && !card.contains(QStringLiteral("viewer-")),
                     qPrintable(card));
        }

        QVERIFY(everySocketIsRead(host, places.host));
        QVERIFY(everySocketIsRead(viewer, places.viewer));
        // The person closes the window: the viewer keeps the socket it waits for calls on, and
        // the host, once its end of the session gave up, only the one it waits for the next on.
        QVERIFY(test::closeWindow(viewerX.display(), title));
        QTRY_COMPARE_WITH_TIMEOUT(udpSocketCount(viewer), qsizetype(1), pathWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(udpSocketCount(host), qsizetype(1), pipeEndsMs);
        QVERIFY(everySocketIsRead(host, places.host));
        QVERIFY(viewer.terminate());
        QVERIFY(host.terminate());
    }
};

QTEST_GUILESS_MAIN(DirectPathTest)
#include "direct_path_test.moc"
