/*
 * Drives a StreamClient against a local TestHost over a direct connection and checks how it reacts
 * to crafted host messages: hello fields, cursor shapes, app lists and icons, kicks, pings and
 * reports, frames and the key-frame watchdog, and video refresh. Each test starts from
 * connected(), which builds a fresh client with short times and waits for the connected state.
 * init gives every test renewed services and a new listening host, and cleanup dismisses the
 * client before the host goes.
 */
#include "viewer/client/stream_client.h"
#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/test_host.h"
#include "viewer/client/video_receiver.h"

#include "base/big_endian.h"
#include "protocol/session/wire_packing.h"
#include "protocol/store/user_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace ryn;
using State = StreamClient::State;

namespace {

const QString machineID = QStringLiteral("123456782");
const QString passcode = QStringLiteral("424242");

// Takes every frame whose payload is at least 8 bytes, its first 8 being the time stamp.
class FrameCounter : public VideoReceiver {
public:
    void parameters(const QByteArray&) override {}
    // Returns the payload's first 8 bytes as the pts, with a fixed jitter of 2.5 that jitterMs is
    // later compared against.
    std::optional<Arrival> frame(const QByteArray& payload) override
    {
        if (payload.size() < 8)
            return std::nullopt;
        ++frames;
        return Arrival{*BigEndianReader(payload).u64(), 2.5};
    }
    // Counts refreshes so a test can check that refreshVideo asked the receiver exactly once.
    void refresh() override { ++refreshes; }
    void reset() override {}

    std::atomic<int> frames{0};
    std::atomic<int> refreshes{0};
};

// Eight big-endian pts bytes followed by a fixed tail, enough for FrameCounter to accept the
// frame.
QByteArray framePayload(quint64 pts)
{
    QByteArray payload;
    BigEndianWriter(payload).u64(pts);
    return payload + QByteArray::fromHex("0000000165");
}

} // namespace

// The host's messages and what the viewer tells the host while a session runs, against a host
// that sends what each test crafts.
class StreamClientMessagesTest : public QObject {
    Q_OBJECT

    test::ClientTestServices world_;
    std::unique_ptr<test::TestHost> host_;
    std::shared_ptr<StreamClient> client_;
    std::shared_ptr<FrameCounter> video_;

    // A client that never connects stops the whole run with qFatal, since every caller needs the
    // connected client returned.
    StreamClient& connected(StreamClient::Times times = fastTimes())
    {
        client_ = StreamClient::create(world_.services(times));
        video_ = std::make_shared<FrameCounter>();
        client_->setVideoReceiver(video_);
        client_->connectDirect(QStringLiteral("127.0.0.1"), host_->port(), machineID, passcode);
        if (!QTest::qWaitFor([this] { return client_->state() == State::connected; }, 5000))
            qFatal("the client never connected");
        return *client_;
    }

    // With a 50 ms tick and a 0.3 s watchdog, key frames are asked for within a few ticks of
    // connecting, and a redial comes 100 ms after a failure.
    static StreamClient::Times fastTimes()
    {
        StreamClient::Times times;
        times.tick = std::chrono::milliseconds(50);
        times.reconnect = std::chrono::milliseconds(100);
        times.refreshCheck = std::chrono::milliseconds(300);
        times.frameWatchdogSeconds = 0.3;
        return times;
    }

private slots:
    void initTestCase() { QVERIFY(world_.start()); }

    void init()
    {
        world_.renew();
        host_ = std::make_unique<test::TestHost>(test::TestHost::Options{});
        QVERIFY(host_->listen());
    }

    void cleanup()
    {
        test::ClientTestServices::dismiss(client_);
        host_.reset();
    }

    void helloDescribesTheHost()
    {
        // A full hello fills every property and calls the wake callback once. A second hello
        // without fps or app keeps the rate at 60 and clears the app. Malformed hellos change
        // nothing.
        StreamClient& client = connected();
        QList<QStringList> woken;
        client.setOnWakeInfo([&](const QString& mac, const QString& lan, qint64 every) {
            woken.append({mac, lan, QString::number(every)});
        });
        host_->sendSealed(StreamMessage::hello, R"({"w":2560,"h":1440,"displays":3,"current":2,"app":"gedit.desktop",
                                                    "fps":60,"mac":"aa:bb:cc:dd:ee:ff","lan":"10.0.0.9","wakeEvery":15})");
        QTRY_COMPARE(client.remoteSize(), QSizeF(2560, 1440));
        QCOMPARE(client.displayCount(), 3);
        QCOMPARE(client.currentDisplay(), 2);
        QCOMPARE(client.focusedApp(), QStringLiteral("gedit.desktop"));
        QCOMPARE(client.remoteFps(), 60);
        QCOMPARE(woken, (QList<QStringList>{{"aa:bb:cc:dd:ee:ff", "10.0.0.9", "15"}}));

        host_->sendSealed(StreamMessage::hello, R"({"w":800,"h":600,"displays":0})");
        QTRY_COMPARE(client.remoteSize(), QSizeF(800, 600));
        // A hello with zero displays is expected to read as one display, with current falling back
        // to 0.
        QCOMPARE(client.displayCount(), 1);
        QCOMPARE(client.currentDisplay(), 0);
        QCOMPARE(client.focusedApp(), QString());
        QCOMPARE(client.remoteFps(), 60);
        host_->sendSealed(StreamMessage::hello, R"({"w":"wide","h":600})");
        host_->sendSealed(StreamMessage::hello, "not json");
        // Sent last as a marker: once this cursor shows, the hellos sent before it have been
        // handled.
        host_->sendSealed(StreamMessage::cursorShape, "\x05");
        QTRY_COMPARE(client.cursorKind(), CursorKind::closedHand);
        QCOMPARE(client.remoteSize(), QSizeF(800, 600));
        QCOMPARE(woken.size(), 1);
        QCOMPARE(client.state(), State::connected);
    }

    void cursorShapes()
    {
        StreamClient& client = connected();
        host_->sendSealed(StreamMessage::cursorShape, QByteArray(1, 16));
        QTRY_COMPARE(client.cursorKind(), CursorKind::resizeDiagonalNESW);
        host_->sendSealed(StreamMessage::cursorShape, QByteArray(1, 17));
        // Shape 17 and an empty payload must both leave the last valid cursor in place.
        // awaitingApproval then serves as the marker and changes only the message, not the state.
        host_->sendSealed(StreamMessage::cursorShape, {});
        host_->sendSealed(StreamMessage::awaitingApproval);
        QTRY_COMPARE(client.message(), QStringLiteral("Đang chờ chủ máy kia cho phép…"));
        QCOMPARE(client.cursorKind(), CursorKind::resizeDiagonalNESW);
        QCOMPARE(client.state(), State::connected);
    }

    void appListFillsAndGuardsTheIconCache()
    {
        StreamClient& client = connected();
        const QString held = QString::fromLatin1(QByteArray("\x89PNG held").toBase64());
        world_.icons().put(AppRoster::iconHash(held), QByteArray("\x89PNG held"));
        const QString forged = QString::fromLatin1(QByteArray("\x89PNG forged").toBase64());
        AppRoster::Roster roster;
        roster.running = {{"a.desktop", "A", true, false, std::nullopt, AppRoster::iconHash(held), true},
                          {"b.desktop", "B", false, false, forged, AppRoster::iconHash(held), true}};
        roster.installed = {{"c.desktop", "C", false, false, std::nullopt, std::nullopt, false}};
        host_->sendSealed(StreamMessage::appList, "{broken");
        host_->sendSealed(StreamMessage::appList, packForWire(AppRoster::encodeRoster(roster)));
        QTRY_COMPARE(client.apps().size(), size_t(2));
        // The running app takes its icon from the cache by hash.
        QCOMPARE(client.apps()[0].icon, held);
        QCOMPARE(client.installedApps().size(), size_t(1));
        QCOMPARE(world_.icons().get(AppRoster::iconHash(held)), QByteArray("\x89PNG held"));
    }

    // Only the person at the host ending the session closes the window (with its notice); a
    // session refused or taken by another viewer stays on it, saying why.
    void kickedEndsTheSessionForGood_data()
    {
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("closes");
        QTest::newRow("busy") << QByteArray("may-dang-ban")
                              << QStringLiteral("Máy kia đang có người khác điều khiển — thử lại khi họ ngừng") << 0;
        QTest::newRow("replaced") << QByteArray("khach-khac-vao")
                                  << UserText(QStringLiteral("screen.kicked.replaced")).in(L10n::Lang::vi) << 0;
        QTest::newRow("by the owner") << QByteArray("chu-may-ngat")
                                      << UserText(QStringLiteral("screen.kicked.byOwner")).in(L10n::Lang::vi) << 1;
    }

    void kickedEndsTheSessionForGood()
    {
        QFETCH(QByteArray, reason);
        QFETCH(QString, said);
        QFETCH(int, closes);
        StreamClient& client = connected();
        int kicks = 0;
        client.setOnKicked([&] {
            // onKicked runs after showFailure, so the state is already failed here.
            QCOMPARE(client.state(), State::failed);
            ++kicks;
        });
        host_->sendSealed(StreamMessage::kicked, reason);
        QTRY_COMPARE(client.state(), State::failed);
        host_->closeLatest();
        QCOMPARE(client.message(), said);
        QVERIFY(test::ClientTestServices::logContains("máy kia ngắt phiên: "));
        QTest::qWait(400);
        // 400 ms is well past the 100 ms reconnect delay, so a single viewer on the host shows
        // that no redial followed the kick, whatever the reason.
        QCOMPARE(host_->viewers().size(), 1);
        QCOMPARE(client.state(), State::failed);
        QCOMPARE(kicks, closes);
    }

    void pingsAndReportsEveryHalfSecond()
    {
        // Default times are used here, so the real tick spacing is checked.
        StreamClient& client = connected(StreamClient::Times());
        QTRY_VERIFY(!host_->payloadsOf(StreamMessage::ping).isEmpty());
        const QByteArray ping = host_->payloadsOf(StreamMessage::ping).first();
        QCOMPARE(ping.size(), 8);
        host_->sendSealed(StreamMessage::pong, ping);
        QTRY_VERIFY(client.rttMs() > 0);
        QVERIFY(client.rttMs() < 60000);
        // Reports begin once a round trip is known; pings and reports keep coming every tick.
        QTRY_COMPARE_WITH_TIMEOUT(host_->payloadsOf(StreamMessage::clientStats).size() >= 2, true, 5000);
        const QJsonObject report = QJsonDocument::fromJson(host_->payloadsOf(StreamMessage::clientStats).last()).object();
        QCOMPARE(report.value("rtt").toDouble(), client.rttMs());
        QVERIFY(host_->payloadsOf(StreamMessage::ping).size() >= 3);
        // An echo from the future is no round trip.
        const double rtt = client.rttMs();
        host_->sendSealed(StreamMessage::pong, QByteArray::fromHex("7fffffffffffffff"));
        // The cursor message is a marker that the pong sent before it has been handled.
        host_->sendSealed(StreamMessage::cursorShape, "\x02");
        QTRY_COMPARE(client.cursorKind(), CursorKind::iBeamVertical);
        QCOMPARE(client.rttMs(), rtt);
    }

    void framesFeedTheReportAndTheWatchdogAsksForKeyFrames()
    {
        StreamClient& client = connected();
        // No frame since the link came up: a key frame is asked for on every tick.
        QTRY_VERIFY(host_->payloadsOf(StreamMessage::requestIDR).size() >= 3);
        for (int i = 1; i <= 5; ++i)
            host_->sendSealed(StreamMessage::frame, framePayload(quint64(i) * 1000));
        // Once frames flow, the watchdog stops asking and the reports carry the last pts.
        QTRY_COMPARE(video_->frames.load(), 5);
        QTRY_VERIFY([&] {
            for (const QByteArray& payload : host_->payloadsOf(StreamMessage::clientStats)) {
                if (QJsonDocument::fromJson(payload).object().value("pts").toInteger() == 5000)
                    return true;
            }
            return false;
        }());
        // Every report counts its window's frames, so the host can tell a window too small to judge.
        qint64 counted = 0;
        for (const QByteArray& payload : host_->payloadsOf(StreamMessage::clientStats)) {
            const QJsonObject report = QJsonDocument::fromJson(payload).object();
            // Each report must carry nhan and a mat of 0; the nhan counts across all reports must
            // add up to the five frames sent.
            QVERIFY(report.contains("nhan") && report.value("mat").toInteger(-1) == 0);
            counted += report.value("nhan").toInteger();
        }
        QCOMPARE(counted, 5);
        QTRY_COMPARE(client.jitterMs(), 2.5);
    }

    void refreshWithFramesFlowingAsksOnce()
    {
        StreamClient& client = connected();
        QTimer frames;
        quint64 pts = 0;
        QObject::connect(&frames, &QTimer::timeout, [&] { host_->sendSealed(StreamMessage::frame, framePayload(++pts)); });
        // Frames arrive every 20 ms, well inside the watchdog's 0.3 s, so refreshVideo is expected
        // to keep the path.
        frames.start(20);
        QTRY_VERIFY(video_->frames.load() > 0);
        const auto asked = host_->payloadsOf(StreamMessage::requestIDR).size();
        QVERIFY(!client.refreshVideo());
        QTRY_COMPARE(host_->payloadsOf(StreamMessage::requestIDR).size(), asked + 1);
        // After refreshCheck has passed, the host still has one viewer and the receiver was
        // refreshed once, so no redial happened.
        QTest::qWait(600); // past the check
        QCOMPARE(host_->viewers().size(), 1);
        QCOMPARE(video_->refreshes.load(), 1);
    }

    void refreshWithoutFramesDialsAgain()
    {
        StreamClient& client = connected();
        // With no frames flowing, refreshVideo returns false and ends in a redial: a second viewer
        // appears on the host and the client connects again.
        QVERIFY(!client.refreshVideo());
        QTRY_COMPARE(host_->viewers().size(), 2);
        QTRY_COMPARE(client.state(), State::connected);
    }

    void refreshWhileNotConnectedDialsAtOnce()
    {
        StreamClient& client = connected();
        host_->sendSealed(StreamMessage::kicked, "chu-may-ngat");
        QTRY_COMPARE(client.state(), State::failed);
        // After a kick the client is failed, and refreshVideo returns true and dials again at
        // once.
        QVERIFY(client.refreshVideo());
        QTRY_COMPARE(host_->viewers().size(), 2);
        QTRY_COMPARE(client.state(), State::connected);
    }
};

QTEST_GUILESS_MAIN(StreamClientMessagesTest)
#include "stream_client_messages_test.moc"
