#include "viewer/window/remote_screen_window.h"

#include "protocol/store/device_book.h"
#include "protocol/store/user_text.h"
#include "viewer/window/remote_screen_model.h"
#include "viewer/window/remote_screens_state.h"
#include "viewer/window/screen_window.h"
#include "viewer/window/testing/window_rig.h"
#include "viewer/window/testing/window_test_main.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

using namespace ryn;
using State = StreamClient::State;

namespace {

constexpr int waitMs = 20000;
const QString name = QStringLiteral("Máy thử");

} // namespace

// The table of open windows and each window's life, with the application's hooks faked and test
// hosts on loopback, in real windows on a private X server with a window manager.
class RemoteScreenWindowTest : public QObject {
    Q_OBJECT

public:
    explicit RemoteScreenWindowTest(XvfbSession&) {}

private:
    std::unique_ptr<test::WindowRig> rig_;

    QStringList& calls() { return rig_->hooks().calls; }
    QSet<QString> published() const { return RemoteScreensState::shared().openIDs(); }

private slots:
    void initTestCase() { QVERIFY(test::WindowRig::start()); }
    void init() { rig_ = std::make_unique<test::WindowRig>(); }
    void cleanup() { rig_.reset(); }

    // A window of its own, titled by the machine, centred at 1280 by 800, under the machine's key;
    // the application turns regular, counts it and comes forward.
    void opening()
    {
        rig_->startHost();
        ScreenWindow* window = rig_->openHost(name);
        QVERIFY(window);
        const QString key = QStringLiteral("127.0.0.1:%1").arg(rig_->host().port());
        QCOMPARE(window->target().key(), key);
        QCOMPARE(published(), QSet<QString>{key});
        QCOMPARE(rig_->controller().openIDs(), QSet<QString>{key});
        QCOMPARE(calls(), (QStringList{"becomeRegular", "screenOpened", "activate"}));
        QQuickWindow* shown = window->window();
        QCOMPARE(shown->title(), name + QStringLiteral(" \u2014 Ryn"));
        QCOMPARE(shown->size(), QSize(1280, 800));
        QCOMPARE(shown->color(), QColor(Qt::black));
        const QPoint middle = shown->screen()->availableGeometry().center();
        QVERIFY2((shown->geometry().center() - middle).manhattanLength() < 60,
                 qPrintable(QStringLiteral("%1,%2").arg(shown->geometry().center().x()).arg(shown->geometry().center().y())));
    }

    // Opening it again only brings the one window forward; its session goes on.
    void openingTwice()
    {
        rig_->startHost();
        ScreenWindow* window = rig_->openHost(name);
        QVERIFY(window);
        StreamClient* client = &window->client();
        rig_->controller().open(rig_->targetOf(name));
        QCOMPARE(rig_->controller().window(window->target().key()), window);
        QCOMPARE(&window->client(), client);
        QCOMPARE(client->state(), State::connected);
        QCOMPARE(rig_->host().viewers().size(), 1);
        QCOMPARE(calls(), (QStringList{"becomeRegular", "screenOpened", "activate", "activate"}));
    }

    // A dial by ID of the machine whose window is open by its address (as ID@address) means that
    // window: it comes forward and its session goes on, rather than a second window finding the
    // host busy with the first.
    void openingByIDWhatIsOpenByAddress()
    {
        rig_->startHost();
        ScreenWindow* window = rig_->openHost(name);
        QVERIFY(window);
        RemoteTarget byID = rig_->targetOf(name);
        byID.address.clear();
        rig_->controller().open(byID);
        QCOMPARE(rig_->controller().openIDs(), QSet<QString>{window->target().key()});
        QCOMPARE(window->client().state(), State::connected);
        QCOMPARE(rig_->host().viewers().size(), 1);
        QCOMPARE(calls(), (QStringList{"becomeRegular", "screenOpened", "activate", "activate"}));
    }

    // Two machines, two windows and sessions; closing one leaves the other, and the application
    // regular.
    void twoMachines()
    {
        test::TestHost& first = rig_->startHost();
        ScreenWindow* one = rig_->openHost(QStringLiteral("một"));
        QVERIFY(one);
        test::TestHost second({QStringLiteral("234567899"), QStringLiteral("111111"), true});
        QVERIFY(second.listen());
        RemoteTarget other = rig_->targetOf(QStringLiteral("hai"));
        other.device.deviceID = QStringLiteral("234567899");
        other.port = second.port();
        other.passcode = QStringLiteral("111111");
        rig_->controller().open(other);
        ScreenWindow* two = rig_->controller().window(other.key());
        QVERIFY(two && two != one);
        QTRY_COMPARE_WITH_TIMEOUT(two->client().state(), State::connected, waitMs);
        QCOMPARE(published().size(), 2);
        QCOMPARE(calls().count(QStringLiteral("screenOpened")), 2);

        QVERIFY(QTest::qWaitForWindowExposed(two->window(), waitMs));
        const QString firstKey = one->target().key();
        one->window()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->controller().window(firstKey), waitMs);
        QCOMPARE(published(), QSet<QString>{other.key()});
        QCOMPARE(calls().count(QStringLiteral("screenClosed")), 1);
        QVERIFY(!calls().contains(QStringLiteral("becomeAccessory")));
        QTRY_VERIFY_WITH_TIMEOUT(first.latest()->socket.isNull()
                                     || first.latest()->socket->state() != QAbstractSocket::ConnectedState,
                                 waitMs);
        QCOMPARE(two->client().state(), State::connected);
    }

    // The last window closing while only a panel is shown makes the application an accessory
    // again: panels do not count.
    void lastWindowWithAPanel()
    {
        QWindow panel;
        panel.setFlags(Qt::Tool | Qt::FramelessWindowHint);
        panel.resize(300, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, waitMs));
        rig_->startHost();
        ScreenWindow* window = rig_->openHost(name);
        QVERIFY(window);
        calls().clear();
        const QString key = window->target().key();
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->controller().window(key), waitMs);
        QCOMPARE(calls(), (QStringList{"screenClosed", "becomeAccessory"}));
        QVERIFY(published().isEmpty());
    }

    // A saved machine's remembered passcode changes only when a dial with another one reached
    // the host; one the host refused stays, marked to be entered again, also after the window
    // closed; a passcode given for one dial that the host refused touches nothing.
    void rememberedPasscode_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<bool>("markedBefore");
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("rememberedAfter");
        QTest::addColumn<bool>("markedAfter");
        QTest::newRow("remembered works") << "424242" << false << "" << false << "424242" << false;
        QTest::newRow("remembered refused") << "999999" << false << "" << true << "999999" << true;
        QTest::newRow("none remembered") << "" << false << "" << true << "" << true;
        QTest::newRow("given refused") << "424242" << false << "000000" << true << "424242" << false;
        QTest::newRow("given works") << "999999" << true << "424242" << false << "424242" << false;
        QTest::newRow("given is the refused one") << "999999" << false << "999999" << true << "999999" << true;
    }

    void rememberedPasscode()
    {
        QFETCH(QString, remembered);
        QFETCH(bool, markedBefore);
        QFETCH(QString, given);
        QFETCH(bool, refused);
        QFETCH(QString, rememberedAfter);
        QFETCH(bool, markedAfter);
        rig_->startHost();
        const QString id = rig_->host().options().machineID;
        QVERIFY(rig_->book().add(name, id, remembered));
        if (markedBefore)
            rig_->book().markCodeRefused(id);
        RemoteTarget target = rig_->targetOf(name);
        target.passcode = given;
        rig_->controller().open(target);
        ScreenWindow* window = rig_->controller().window(target.key());
        QVERIFY(window);
        if (refused)
            QTRY_VERIFY_WITH_TIMEOUT(window->client().needsPasscode(), waitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(window->client().state(), State::connected, waitMs);
        QVERIFY(rig_->host().latest());
        QCOMPARE(rig_->host().latest()->proofRefused, refused);
        rig_->controller().disconnect(target.key());
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->controller().window(target.key()), waitMs);
        QCOMPARE(rig_->book().rememberedPasscode(id).value_or(QString()), rememberedAfter);
        QCOMPARE(rig_->book().devices().front().codeRefused, markedAfter);
    }

    // Opening the machine again while its window shows the refusal dials with the passcode the
    // book remembers now.
    void openingAgainAfterARefusal()
    {
        rig_->startHost();
        const QString id = rig_->host().options().machineID;
        QVERIFY(rig_->book().add(name, id, QStringLiteral("999999")));
        RemoteTarget target = rig_->targetOf(name);
        target.passcode.clear();
        rig_->controller().open(target);
        ScreenWindow* window = rig_->controller().window(target.key());
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->client().needsPasscode(), waitMs);
        rig_->book().rememberPasscode(QStringLiteral("424 242"), id);
        QVERIFY(!rig_->book().devices().front().codeRefused);
        rig_->controller().open(target);
        QCOMPARE(rig_->controller().window(target.key()), window);
        QTRY_COMPARE_WITH_TIMEOUT(window->client().state(), State::connected, waitMs);
        QVERIFY(!window->client().needsPasscode());
    }

    // The person at the host ending the session shows the kicked notice with the machine's name
    // and closes the window.
    void kicked()
    {
        rig_->startHost();
        ScreenWindow* window = rig_->openHost(name);
        QVERIFY(window);
        const QString key = window->target().key();
        rig_->host().sendSealed(StreamMessage::kicked, "chu-may-ngat");
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->controller().window(key), waitMs);
        QVERIFY(calls().contains(QStringLiteral("showKicked ") + name));
        QVERIFY(calls().indexOf(QStringLiteral("showKicked ") + name) < calls().indexOf(QStringLiteral("screenClosed")));
        QVERIFY(published().isEmpty());
    }

    // A session another viewer took, or the host refused, leaves the window open with why on its
    // status box: a window never goes unasked without a word. It shows the host no more: opened
    // again, that window dials again, and shows the host once it is let in.
    void takenOrRefusedStaysWithWhy_data()
    {
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QString>("key");
        QTest::newRow("taken by another viewer") << QByteArray("khach-khac-vao") << QStringLiteral("screen.kicked.replaced");
        QTest::newRow("refused, someone else controls") << QByteArray("may-dang-ban") << QStringLiteral("screen.kicked.busy");
    }

    void takenOrRefusedStaysWithWhy()
    {
        QFETCH(QByteArray, reason);
        QFETCH(QString, key);
        rig_->startHost();
        ScreenWindow* window = rig_->openHost(name);
        QVERIFY(window);
        rig_->host().sendSealed(StreamMessage::kicked, reason);
        QTRY_COMPARE_WITH_TIMEOUT(window->client().state(), State::failed, waitMs);
        QTest::qWait(300);
        QCOMPARE(rig_->controller().window(window->target().key()), window);
        QVERIFY(!calls().contains(QStringLiteral("screenClosed")));
        QCOMPARE(window->client().message(), UserText(key).in(L10n::Lang::vi));
        QVERIFY(window->model().statusBoxShown());

        rig_->controller().open(rig_->targetOf(name));
        QCOMPARE(rig_->controller().window(window->target().key()), window);
        QVERIFY(!window->client().givenUp());
        QTRY_VERIFY_WITH_TIMEOUT(rig_->host().viewers().size() == 2 && rig_->host().admitted(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(window->client().state(), State::connected, waitMs);
        QCOMPARE(calls().count(QStringLiteral("screenOpened")), 1);
    }

    // The statistics line tells the size of the pictures that come, which may be narrower than the
    // host's screen; when the host goes, its figures go with it and the line tells what the window
    // does instead.
    void statisticsFollowThePictures()
    {
        rig_->startHost();
        ScreenWindow* window = rig_->openHost(name);
        QVERIFY(window);
        StreamClient& client = window->client();
        const QSize screen(1920, 1080);
        const QSize sent(1024, 576);
        QVERIFY(rig_->sendPictures(sent, {}, 3, screen));
        // The line is drawn up with a picture at least its refresh time after the last.
        QTest::qWait(int(StatsLine::refreshSeconds * 1000) + 100);
        QVERIFY(rig_->sendPictures(sent, {}, 3, screen));
        QTRY_VERIFY_WITH_TIMEOUT(client.stats().startsWith(QStringLiteral("1024×576 · ")), waitMs);
        QCOMPARE(client.remoteSize(), QSizeF(screen));

        rig_->host().stop();
        QTRY_VERIFY_WITH_TIMEOUT(client.state() != State::connected, waitMs);
        QCOMPARE(client.stats(), QString());
        const auto* label = window->window()->findChild<QQuickItem*>(QStringLiteral("statsLabel"));
        QVERIFY(label);
        const auto barTells = [&] {
            const QVariantList parts = label->property("parts").toList();
            return parts.size() == 1 ? parts.front().toMap().value(QStringLiteral("text")).toString() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(barTells(), client.message(), waitMs);
        QVERIFY(!client.message().isEmpty());
    }

    // The bar's disconnect ends the session and closes the window; disconnecting a machine with
    // no window does nothing.
    void disconnecting()
    {
        rig_->startHost();
        ScreenWindow* window = rig_->openHost(name);
        QVERIFY(window);
        const QString key = window->target().key();
        rig_->controller().disconnect(QStringLiteral("no such machine"));
        QCOMPARE(rig_->controller().window(key), window);
        window->model().disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->controller().window(key), waitMs);
        QCOMPARE(calls().count(QStringLiteral("screenClosed")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(rig_->host().latest()->socket.isNull()
                                     || rig_->host().latest()->socket->state() != QAbstractSocket::ConnectedState,
                                 waitMs);
    }

    // What the host tells of waking it goes into the book, for the machine of this window.
    void wakeDetailsGoToTheBook()
    {
        rig_->startHost();
        QVERIFY(rig_->book().add(name, rig_->host().options().machineID, QString()));
        ScreenWindow* window = rig_->openHost(name);
        QVERIFY(window);
        rig_->host().sendSealed(StreamMessage::hello,
                                R"({"w":1280,"h":800,"mac":"aa:bb:cc:dd:ee:ff","lan":"192.0.2.40","wakeEvery":15})");
        QTRY_COMPARE_WITH_TIMEOUT(rig_->book().devices().first().mac.value_or(QString()), QStringLiteral("aa:bb:cc:dd:ee:ff"),
                                  waitMs);
        QCOMPARE(rig_->book().devices().first().lanIP.value_or(QString()), QStringLiteral("192.0.2.40"));
        QCOMPARE(rig_->book().devices().first().wakeEvery.value_or(0), 15);
    }

    // A machine with an ID is keyed by it and dialled through the pairing server; while no session
    // comes, the window shows what the client is doing.
    void machineByID()
    {
        RemoteTarget target;
        target.device.name = name;
        target.device.deviceID = QStringLiteral("123456782");
        rig_->controller().open(target);
        ScreenWindow* window = rig_->controller().window(QStringLiteral("123456782"));
        QVERIFY(window);
        QCOMPARE(published(), QSet<QString>{QStringLiteral("123456782")});
        QTRY_VERIFY_WITH_TIMEOUT(!window->client().message().isEmpty(), waitMs);
        QVERIFY(window->client().state() != State::connected);
        QVERIFY(window->model().statusBoxShown());
    }
};

RYN_WINDOW_TEST_MAIN(RemoteScreenWindowTest)
#include "remote_screen_window_test.moc"
