#include "app/panel_sources.h"
#include "app/host_status_panel_port.h"
#include "host/server/testing/server_fixture.h"
#include "panel/panel.h"
#include "panel/testing/fake_panel_coordinator.h"
#include "panel/testing/panel_fixture.h"
#include "panel/testing/xvfb_gui_main.h"
#include "platform/process/tied_process.h"
#include "platform/x11/pointer_click.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

using namespace ryn;

// The host panel on the application's real objects, on a private X server: a stream server on a
// loopback port of the system's choice behind the real status, switched from its tile, and the
// copy buttons read back through another program's clipboard.
class HostPanelTest : public QObject {
    Q_OBJECT

public:
    explicit HostPanelTest(XvfbSession& xvfb) : xvfb_(xvfb) {}

private slots:
    void initTestCase()
    {
        QVERIFY(environment_.start());
        qputenv("RYN_BUNDLE_RynBrowserViewerHost", "view.example");
        fixture_.setLanguage(QStringLiteral("en"));
        server_ = std::make_unique<test::ServerFixture>();
        QVERIFY(server_->started);
        host_ = std::make_unique<HostStatusPanelPort>(server_->server);

        Panel::prepare(*view_.engine());
        QQmlComponent component(view_.engine(), QUrl(QStringLiteral("qrc:/Ryn/Panel/ClientModeView.qml")));
        page_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("c"), QVariant::fromValue<QObject*>(&coordinator_)},
             {QStringLiteral("host"), QVariant::fromValue<QObject*>(host_.get())},
             {QStringLiteral("browserLink"), QVariant::fromValue<QObject*>(&link_)},
             {QStringLiteral("width"), 400}})));
        QVERIFY2(page_, qPrintable(component.errorString()));
        page_->setParentItem(view_.contentItem());
        view_.resize(400, 600);
        view_.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view_, 10000));
    }

    void cleanupTestCase()
    {
        page_.reset();
        host_.reset();
        server_.reset();
    }

    void streamTileStopsAndStartsTheServer()
    {
        StreamServer& server = server_->server;
        QVERIFY(server.isRunning());
        QVERIFY(server.listeningPort() != 0);
        click(QStringLiteral("streamTile"));
        QTRY_VERIFY_WITH_TIMEOUT(!server.isRunning(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(item(QStringLiteral("streamTile"))->property("detail").toString(), QStringLiteral("Off"), 5000);
        click(QStringLiteral("streamTile"));
        QTRY_VERIFY_WITH_TIMEOUT(server.isRunning() && server.listeningPort() != 0, 10000);
        QCOMPARE(item(QStringLiteral("streamTile"))->property("detail").toString(), QStringLiteral("waiting for client"));
    }

    void copiesReachOtherPrograms_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("ID") << "copyIDButton" << test::ServerFixture::machineID;
        QTest::newRow("link") << "copyLinkButton" << "https://view.example/?id=" + test::ServerFixture::machineID;
    }

    void copiesReachOtherPrograms()
    {
        QFETCH(QString, button);
        QFETCH(QString, text);
        QCOMPARE(item(QStringLiteral("idText"))->property("text").toString(), QStringLiteral("123 456 782"));
        click(button);
        QTRY_COMPARE_WITH_TIMEOUT(clipboardOfAnotherProgram(), text, 10000);
    }

    void newCodeIsTheServersNewCode()
    {
        const QString before = server_->passcode();
        click(QStringLiteral("newPasscodeButton"));
        QTRY_VERIFY_WITH_TIMEOUT(server_->passcode() != before, 10000);
        QCOMPARE(item(QStringLiteral("passcodeText"))->property("text").toString(),
                 server_->server.identity().groupedPasscode());
    }

    // A viewer's session on the real server: the first press arms the control and it stays armed
    // while the session goes on, the second ends the session.
    void disconnectTakesTwoPressesOnALiveSession()
    {
        StreamServer& server = server_->server;
        test::ServerFixture::Relayed relayed = server_->relayed(QStringLiteral("987654324"));
        QVERIFY(relayed.viewer);
        QVERIFY(relayed.viewer->prove(server_->passcode(), test::ServerFixture::machineID));
        QSignalSpy drawn(&view_, &QQuickWindow::frameSwapped);
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("sessionCard")), 10000);
        QQuickItem* card = item(QStringLiteral("sessionCard"));
        // The page is laid out again around the new card before it is drawn: the click goes where
        // the control is drawn.
        drawn.clear();
        QTRY_VERIFY_WITH_TIMEOUT(drawn.count() > 0, 5000);
        click(QStringLiteral("disconnectArea"));
        QTRY_VERIFY_WITH_TIMEOUT(card->property("armed").toBool(), 5000);
        QTest::qWait(2500);
        QCOMPARE(item(QStringLiteral("sessionCard")), card);
        QVERIFY(card->property("armed").toBool());
        click(QStringLiteral("disconnectArea"));
        QTRY_VERIFY_WITH_TIMEOUT(server.clientDescription().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("sessionCard")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(relayed.viewer->frames->first(StreamMessage::kicked).has_value(), 5000);
    }

private:
    QQuickItem* item(const QString& name) const { return page_->findChild<QQuickItem*>(name); }

    // A click of the X server's pointer at the item's centre.
    void click(const QString& name)
    {
        QQuickItem* target = item(name);
        QVERIFY2(target, qPrintable(name));
        const QPoint at = view_.mapToGlobal(
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        clickAt(xvfb_.display(), at);
    }

    // What xclip reads from the clipboard, while this program answers it.
    static QString clipboardOfAnotherProgram()
    {
        TiedProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        // The answer needs this program's event loop.
        if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
            xclip.kill();
            xclip.waitForFinished();
            return {};
        }
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

    XvfbSession& xvfb_;
    test::ServerTestEnvironment environment_;
    test::PanelFixture fixture_;
    test::FakePanelCoordinator coordinator_;
    BrowserLinkPanelPort link_;
    std::unique_ptr<test::ServerFixture> server_;
    std::unique_ptr<HostStatusPanelPort> host_;
    QQuickView view_;
    std::unique_ptr<QQuickItem> page_;
};

RYN_XVFB_GUI_TEST_MAIN(HostPanelTest)
#include "host_panel_test.moc"
