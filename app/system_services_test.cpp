#include "app/system_services.h"

#include "app/desktop_host_checks.h"
#include "app/testing/coordinator_rig.h"
#include "app/unconfigured_screen_sharing.h"
#include "base/testing/temporary_home.h"
#include "platform/net/testing/free_port.h"
#include "platform/x11/quyen_he_thong.h"
#include "protocol/store/l10n.h"

#include <QElapsedTimer>
#include <QPromise>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ryn;
using namespace std::chrono_literals;

namespace {

// A switch the test finishes by hand, recording what it was asked.
class FakeScreenSharing final : public ScreenSharingBackend {
public:
    QFuture<CommandResult> setEnabled(bool on) override
    {
        asked << on;
        pending = std::make_unique<QPromise<CommandResult>>();
        pending->start();
        return pending->future();
    }
    void finish(CommandResult result)
    {
        pending->addResult(result);
        pending->finish();
    }

    QList<bool> asked;
    std::unique_ptr<QPromise<CommandResult>> pending;
};

// A listener whose queue of connections waiting to be accepted is full: the kernel drops every
// further connection attempt without an answer.
class FullListener {
public:
    FullListener()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 0) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        filled_ = ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~FullListener()
    {
        ::close(filler_);
        ::close(listener_);
    }
    quint16 port() const { return filled_ ? port_ : 0; }

private:
    const int listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    quint16 port_ = 0;
    bool filled_ = false;
};

} // namespace

class SystemServicesTest : public QObject {
    Q_OBJECT

    test::TemporaryHome home_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }

    void probe()
    {
        QTcpServer service;
        QVERIFY(service.listen(QHostAddress::LocalHost, 0));
        QVERIFY(SystemServices::isListening(service.serverPort(), 1000ms));
        service.close();
        QVERIFY(!SystemServices::isListening(service.serverPort(), 1000ms));
    }

    // A port that never answers counts as off once the limit has passed, and not much later.
    void probeOfAPortThatNeverAnswers()
    {
        FullListener listener;
        QVERIFY(listener.port() != 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!SystemServices::isListening(listener.port(), 300ms));
        QVERIFY2(clock.elapsed() >= 290 && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    // The real limit, through refresh: off within the second.
    void refreshPublishesTheProbe()
    {
        QTcpServer service;
        QVERIFY(service.listen(QHostAddress::LocalHost, 0));
        SystemServices services(std::make_unique<FakeScreenSharing>(), {service.serverPort()});
        QSignalSpy changed(&services, &SystemServices::screenSharingOnChanged);
        services.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(services.screenSharingOn(), 5000);
        services.refresh();
        QTest::qWait(200);
        QCOMPARE(changed.count(), 1);

        FullListener silent;
        SystemServices quiet(std::make_unique<FakeScreenSharing>(), {silent.port()});
        quiet.refresh();
        QTest::qWait(1500);
        QVERIFY(!quiet.screenSharingOn());
    }

    // The user's switch: busy while the backend works, the state probed after it, and a failure's
    // reason behind the fixed prefix.
    void switching()
    {
        L10n::shared().setLang(L10n::Lang::vi);
        const quint16 port = test::freeLoopbackPort();
        auto owned = std::make_unique<FakeScreenSharing>();
        FakeScreenSharing& backend = *owned;
        SystemServices services(std::move(owned), {port, 500ms});
        QSignalSpy busy(&services, &SystemServices::busyChanged);

        services.setScreenSharing(true);
        QVERIFY(services.busy());
        QCOMPARE(backend.asked, QList<bool>{true});
        QTcpServer service;
        QVERIFY(service.listen(QHostAddress::LocalHost, port));
        backend.finish({0, {}});
        QTRY_VERIFY(!services.busy());
        QTRY_VERIFY_WITH_TIMEOUT(services.screenSharingOn(), 5000);
        QVERIFY(services.message().isEmpty());

        services.setScreenSharing(false);
        QVERIFY(services.busy());
        service.close();
        backend.finish({0, {}});
        QTRY_VERIFY_WITH_TIMEOUT(!services.screenSharingOn(), 5000);
        QCOMPARE(busy.count(), 4);
        QCOMPARE(backend.asked, (QList<bool>{true, false}));

        // A refusal: not busy, the reason told, and the service probed all the same (it was
        // switched on behind Ryn's back).
        QVERIFY(service.listen(QHostAddress::LocalHost, port));
        services.setScreenSharing(true);
        backend.finish({1, QStringLiteral("refused")});
        QTRY_VERIFY(!services.busy());
        QCOMPARE(services.message(), QStringLiteral("Không bật tắt được chia sẻ màn hình của hệ thống: refused"));
        QTRY_VERIFY_WITH_TIMEOUT(services.screenSharingOn(), 5000);
        // The reason is told again in the language chosen since.
        QSignalSpy told(&services, &SystemServices::messageChanged);
        L10n::shared().setLang(L10n::Lang::en);
        QCOMPARE(told.count(), 1);
        QCOMPARE(services.message(), QStringLiteral("Couldn't switch the system's screen sharing: refused"));
        L10n::shared().setLang(L10n::Lang::vi);

        // The next switch clears the last failure while it runs.
        services.setScreenSharing(false);
        QVERIFY(services.message().isEmpty());
        backend.finish({0, {}});
        QTRY_VERIFY(!services.busy());
        L10n::shared().setLang(L10n::Lang::system);
    }

    void shippedBackend_data()
    {
        QTest::addColumn<L10n::Lang>("lang");
        QTest::newRow("vi") << L10n::Lang::vi;
        QTest::newRow("en") << L10n::Lang::en;
    }

    // This build has no service to switch: every switch fails with a text of the language in use,
    // and the panel has no settings page to offer.
    void shippedBackend()
    {
        QFETCH(L10n::Lang, lang);
        L10n::shared().setLang(lang);
        SystemServices services(std::make_unique<UnconfiguredScreenSharing>(), {test::freeLoopbackPort(), 200ms});
        services.setScreenSharing(true);
        QTRY_VERIFY(!services.busy());
        const QString text = L10n::table(lang).value(QStringLiteral("client.sharing.unconfigured"));
        QVERIFY(!text.isEmpty());
        QCOMPARE(services.message(), L10n::table(lang).value(QStringLiteral("client.sharing.failed")).replace(QStringLiteral("%@"), text));
        QVERIFY(!services.canOpenSharingSettings());
        QVERIFY(!services.openSharingSettings());
        L10n::shared().setLang(L10n::Lang::system);
    }

    // A host's start notes the service once and never switches it: only the user does.
    void theAutomaticStepNeverSwitches()
    {
        UserDefaults::standard().remove(QStringLiteral("ryndo.services.autoEnabledOnce"));
        auto owned = std::make_unique<FakeScreenSharing>();
        FakeScreenSharing& backend = *owned;
        SystemServices services(std::move(owned), {test::freeLoopbackPort(), 200ms});
        Coordinator::Times times;
        times.screenSharingDelay = 50ms;
        test::CoordinatorRig rig({}, times, [&services] {
            return std::make_unique<DesktopHostChecks>(QuyenHeThong::shared(), services);
        });
        rig->modeStore().setMode(AppMode::client);
        rig->bootstrap(true);
        QVERIFY(rig.waitBootstraps(1));
        QVERIFY(backend.asked.isEmpty());
        QVERIFY(UserDefaults::standard().boolValue(QStringLiteral("ryndo.services.autoEnabledOnce")));
    }
};

QTEST_GUILESS_MAIN(SystemServicesTest)
#include "system_services_test.moc"
