// A browser viewer behind a router of its own and the host behind another, the pairing server with
// its STUN endpoint on the wide side between them (RoutedNetwork): Debian's Chromium in the
// viewer's namespace opens the page from the server and dials the host, the session program under
// its own Xvfb in the host's namespace. Both sides learn their public addresses from the server's
// STUN endpoint; where UDP passes the routers, the session moves onto the WebRTC data channel, as
// a punched pipe does; where it is dropped between them, the host gives up on the channel in its
// time and says why in its log, and the page says it too, in its language.
#include "bench/session/routed_reach.h"
#include "bench/session/workload.h"
#include "tools/browser-viewer/testing/browser_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

#include <unistd.h>

using namespace ryn;
using test::BrowserPage;
using Network = test::RoutedNetwork;

namespace {

// Chromium, a TLS handshake, ICE and a key frame each take a while on a loaded machine.
constexpr int waitMs = 60000;
const QSize hostScreen(640, 480);
// The host gives up when ICE fails or when its time is over, whichever comes first.
const QRegularExpression hostGaveUp(QStringLiteral("đường thẳng WebRTC: (ICE hỏng|kênh chưa mở sau thời gian chờ) — hai bên "
                                                   "có địa chỉ công khai nhưng không gói kiểm tra nào đi thẳng qua được bộ "
                                                   "định tuyến — ở lại đường qua máy chủ ghép nối"));

QString seen(BrowserPage& page) { return QString::fromUtf8(QJsonDocument(page.state()).toJson(QJsonDocument::Compact)); }

QString phaseOf(const QJsonObject& state) { return state.value(u"phase").toString(); }

} // namespace

class BrowserRoutedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("routed namespaces need root");
        if (const auto missing = test::chromiumUnavailable())
            QSKIP(qPrintable(*missing));
    }

    // Where UDP passes, the channel comes up; where it is dropped between the sides, the page says
    // that the routers let nothing through, in its language.
    void directLinkOrItsReason_data()
    {
        QTest::addColumn<bool>("udpDropped");
        QTest::addColumn<QString>("locale");
        // What the page says once the host gave up where UDP is dropped.
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("picture");
        QTest::newRow("both sides translated") << false << QStringLiteral("en-US") << QString()
                                               << QStringLiteral("browser_routed_direct_en.png");
        QTest::newRow("UDP dropped, in Vietnamese")
            << true << QStringLiteral("vi-VN")
            << QStringLiteral("Đã nối — qua máy chủ ghép nối (không có đường thẳng: bộ định tuyến hay tường lửa giữa hai "
                              "mạng không cho gói tin đi thẳng)")
            << QStringLiteral("browser_routed_relay_vi.png");
        QTest::newRow("UDP dropped, in English")
            << true << QStringLiteral("en-US")
            << QStringLiteral("Connected — through the pairing server (no direct link: a router or firewall between the "
                              "two networks lets no packet through directly)")
            << QStringLiteral("browser_routed_relay_en.png");
    }

    void directLinkOrItsReason()
    {
        QFETCH(bool, udpDropped);
        QFETCH(QString, locale);
        QFETCH(QString, said);
        QFETCH(QString, picture);
        bench::RoutedReach reach(QStringLiteral(RYN_SESSION_PROGRAM), QStringLiteral("brw"));
        Network& network = reach.network();
        if (!reach.createNetwork())
            QSKIP("the routed namespaces could not be made (root, iproute2 and veth links are needed)");
        if (!network.masquerade(Network::viewerRouter) || !network.masquerade(Network::hostRouter))
            QSKIP("iptables could not translate addresses in a namespace");
        if (udpDropped)
            QVERIFY(network.dropForwardedUDP());
        const auto serverFailed = reach.startServer();
        QVERIFY2(!serverFailed, qPrintable(serverFailed.value_or(QString())));
        const auto hostFailed = reach.startHost(hostScreen);
        QVERIFY2(!hostFailed, qPrintable(hostFailed.value_or(QString())));
        // Something moves on the host's screen all the time, so that pictures keep coming.
        const std::unique_ptr<bench::ScreenDrawer> drawer = reach.makeDrawer();
        QVERIFY(drawer && drawer->begin(bench::scrollWorkload()));
        QTimer drawing;
        connect(&drawing, &QTimer::timeout, this, [&drawer] { drawer->drawNext(); });
        drawing.start(50);
        const auto showLog = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning("the host's log:\n%s", qPrintable(reach.hostLog().right(8000)));
        });

        BrowserPage::Setup setup;
        setup.server = reach.pairingHost();
        setup.certificate = reach.certificateFile();
        setup.netns = network.name(Network::viewer);
        setup.locale = locale;
        BrowserPage page(setup);
        QVERIFY2(page.start(), qPrintable(page.error()));
        QVERIFY(page.dial(reach.host().machineID(), reach.host().passcode()));
        QVERIFY2(page.waitFor([](const QJsonObject& state) { return phaseOf(state) == u"connected"; }, waitMs),
                 qPrintable(seen(page)));
        QElapsedTimer sinceHello;
        sinceHello.start();
        QVERIFY2(page.waitFor([](const QJsonObject& state) {
            return state.value(u"carrier").toString() == u"rtc" || !state.value(u"noDirect").isNull();
        }, waitMs), qPrintable(seen(page)));
        const QJsonObject shown = page.state();
        // Where UDP passes, the host opened its router as the punch does, and the channel is up.
        QVERIFY2((shown.value(u"carrier").toString() == u"rtc") == !udpDropped, qPrintable(seen(page)));
        if (!udpDropped) {
            QVERIFY(reach.hostLog().contains(QStringLiteral("đường thẳng WebRTC: kênh đã mở")));
            QCOMPARE(shown.value(u"message").toString(), QStringLiteral("Connected — direct WebRTC link"));
        } else {
            qInfo("%s: the page said why %lld ms after the host's hello", QTest::currentDataTag(),
                  qint64(sinceHello.elapsed()));
            // The reason is the host's, told before the page's own bound would have said that the
            // host never answered; with it the host's log says why.
            QCOMPARE(shown.value(u"noDirect").toString(), QStringLiteral("blocked"));
            QCOMPARE(shown.value(u"message").toString(), said);
            QVERIFY(reach.hostLog().contains(hostGaveUp));
            // The session goes on over the relay.
            const int before = shown.value(u"received").toObject().value(u"relay").toObject().value(u"frames").toInt();
            QVERIFY2(page.waitFor([before](const QJsonObject& state) {
                return state.value(u"received").toObject().value(u"relay").toObject().value(u"frames").toInt() > before + 10;
            }, waitMs), qPrintable(seen(page)));
            QCOMPARE(phaseOf(page.state()), QStringLiteral("connected"));
        }
        QVERIFY(page.screenshot(QDir::current().filePath(picture)));
        QVERIFY(page.disconnect());
    }
};

QTEST_GUILESS_MAIN(BrowserRoutedTest)
#include "browser_routed_test.moc"
