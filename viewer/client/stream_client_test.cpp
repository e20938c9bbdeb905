#include "viewer/client/stream_client.h"
#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/test_host.h"

#include "protocol/session/input_batch.h"
#include "protocol/session/input_payloads.h"
#include "protocol/session/stream_security.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace ryn;
using State = StreamClient::State;

namespace {

const QString machineID = QStringLiteral("123456782");
const QString passcode = QStringLiteral("424242");

// A 100 ms reconnect makes the tests' 400 ms pauses span several reconnect delays. A test that
// needs the real handshake timing passes Times() instead.
StreamClient::Times shortTimes()
{
    StreamClient::Times times;
    times.probeSeconds = 0.05;
    times.reconnect = std::chrono::milliseconds(100);
    times.ticket = std::chrono::milliseconds(500);
    times.lanAttempt = std::chrono::milliseconds(200);
    return times;
}

} // namespace

class StreamClientTest : public QObject {
    Q_OBJECT

    test::ClientTestServices world_;
    std::unique_ptr<test::TestHost> host_;
    std::shared_ptr<StreamClient> client_;

    // Stores the client in client_ so that cleanup can dismiss it, and returns the same shared
    // pointer.
    std::shared_ptr<StreamClient> makeClient(StreamClient::Times times = shortTimes())
    {
        client_ = StreamClient::create(world_.services(times));
        return client_;
    }

    // qFatal ends the whole run, because without a port no test here can dial.
    test::TestHost& startHost(test::TestHost::Options options = {})
    {
        host_ = std::make_unique<test::TestHost>(options);
        if (!host_->listen())
            qFatal("no listening port on 127.0.0.1");
        return *host_;
    }

    // Always uses machineID, so any key the client pins lands under that ID's name.
    void connectToHost(const QString& code = passcode)
    {
        client_->connectDirect(QStringLiteral("127.0.0.1"), host_->port(), machineID, code);
    }

    // Reads what the client pins, using the same pinnedKeyName lookup as pinHostKey. It is empty
    // until a pin happens.
    QByteArray pinned() { return world_.defaults().data(*StreamSecurity::pinnedKeyName(machineID)); }

private slots:
    void initTestCase()
    {
        QVERIFY(world_.start());
    }

    void init()
    {
        world_.renew();
    }

    void cleanup()
    {
        test::ClientTestServices::dismiss(client_);
        host_.reset();
    }

    void aNewClient()
    {
        // The stored value "Saver" does not turn into saver: the client stays high. The lowercase
        // "saver" seen later is the form the client itself stores.
        world_.defaults().setValue("ryndo.mac.quality", "Saver");
        auto client = makeClient();
        QCOMPARE(client->state(), State::idle);
        QCOMPARE(client->qualityMode(), QualityMode::high);
        QCOMPARE(client->cheDoMuot(), BoDemJitter::CheDo::tuDong);
        // No session, no link to tell of.
        QCOMPARE(client->linkNote(), QString());
    }

    void handshakeAtTheRealTimesPinsAfterTheFirstSealedFrame()
    {
        // The host admits the proof but sends no hello until told to. In that gap the client has
        // sent its three sealed opening requests, in answerChallenge's order, while still
        // connecting and with nothing pinned.
        auto& host = startHost({.helloAfterProof = false});
        auto client = makeClient(StreamClient::Times());
        connectToHost();
        QTRY_VERIFY(host.admitted());
        QTRY_COMPARE(host.payloadsOf(StreamMessage::requestApps).size(), 1);
        const auto messages = host.latest()->messages;
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages[0].type, StreamMessage::linkProfile);
        QCOMPARE(messages[1].type, StreamMessage::requestIDR);
        QCOMPARE(messages[2].type, StreamMessage::requestApps);
        const QJsonObject profile = QJsonDocument::fromJson(messages[0].payload).object();
        QCOMPARE(profile.value("mode").toString(), QStringLiteral("high"));
        QCOMPARE(profile.value("squeeze").toBool(), true);
        QCOMPARE(profile.value("localCursor").toBool(), true);
        QCOMPARE(client->state(), State::connecting);
        QVERIFY(pinned().isEmpty());

        // The first sealed frame carries the host key to pin. Handling it moves the client to
        // connected, clears the message and stores the host's identity key.
        host.sendSealed(StreamMessage::hello, R"({"w":1280,"h":800})");
        QTRY_COMPARE(client->state(), State::connected);
        QCOMPARE(client->message(), QString());
        QCOMPARE(pinned(), host.identityPublicKey());
        QCOMPARE(host.latest()->plainTypes, QList<StreamMessage::Type>{StreamMessage::authProof});
    }

    void changedHostKeyIsRefusedForGood()
    {
        // A different key already pinned makes the handshake fail. The session is stopped, so the
        // single viewer below shows there was no redial, and not even the proof left in plain
        // form.
        world_.defaults().setValue(*StreamSecurity::pinnedKeyName(machineID), QByteArray(32, 'x'));
        auto& host = startHost();
        auto client = makeClient();
        connectToHost();
        QTRY_COMPARE(client->state(), State::failed);
        QCOMPARE(client->message(), QStringLiteral("Khoá của máy 123456782 đã đổi — nếu máy kia vừa cài lại Ryn thì "
                                                   "xoá máy khỏi danh sách rồi thêm lại; nếu không, có người đang chen giữa"));
        QCOMPARE(pinned(), QByteArray(32, 'x'));
        QTest::qWait(400); // several reconnect delays
        QCOMPARE(host.viewers().size(), 1);
        QVERIFY(host.latest()->plainTypes.isEmpty());
    }

    void wrongPasscodeAsksForItAgain()
    {
        auto& host = startHost();
        auto client = makeClient();
        QSignalSpy asked(client.get(), &StreamClient::needsPasscodeChanged);
        // The host refuses the proof and closes before its hello. For a dial with a target, that
        // ends the session with the refused text rather than a reconnect, so a single viewer
        // remains and nothing is pinned.
        connectToHost(QStringLiteral("111111"));
        QTRY_VERIFY(client->needsPasscode());
        QCOMPARE(client->state(), State::failed);
        QCOMPARE(client->message(), QStringLiteral("Sai mã 6 số — máy kia có thể đã đổi mã"));
        QVERIFY(host.latest()->proofRefused);
        QTest::qWait(400);
        QCOMPARE(host.viewers().size(), 1);
        QCOMPARE(client->state(), State::failed);
        QVERIFY(pinned().isEmpty());
    }

    void nothingButTheProofLeavesUnsealed()
    {
        auto& host = startHost();
        auto client = makeClient();
        connectToHost();
        // Before the keys exist: none of this may leave.
        client->input().mouseMove(0.5f, 0.5f);
        client->input().send(input::TypedText{QStringLiteral("typed")});
        client->setQualityMode(QualityMode::saver);
        client->input().flush();
        QTRY_COMPARE(client->state(), State::connected);
        client->input().send(input::TypedText{QStringLiteral("typed")});
        client->input().pressKey(0x24, 0);
        QTRY_COMPARE(host.payloadsOf(StreamMessage::text).size(), 1);
        QTRY_COMPARE(host.payloadsOf(StreamMessage::inputBatch).size(), 1);
        QVERIFY(host.payloadsOf(StreamMessage::mouseMove).isEmpty());
        QCOMPARE(host.latest()->plainTypes, QList<StreamMessage::Type>{StreamMessage::authProof});
        // The received bytes are the proof and sealed frames only.
        QByteArray bytes = host.latest()->received;
        QList<StreamMessage::Type> outer;
        // decodeFrame takes frames from the front of bytes until something is not a whole frame,
        // so outer lists each frame's outer type in order.
        for (auto frame = StreamMessage::decodeFrame(bytes); frame.outcome == StreamMessage::Decode::frame;
             frame = StreamMessage::decodeFrame(bytes))
            outer.append(frame.frame.type);
        QCOMPARE(outer.first(), StreamMessage::authProof);
        QCOMPARE(outer.count(StreamMessage::encrypted), outer.size() - 1);
        // The text went out only inside sealed frames, so its plain bytes never appear on the
        // wire.
        QVERIFY(!host.latest()->received.contains("typed"));
        // A key press without modifiers is exactly a down and an up.
        const auto batch = unpackInputBatch(host.payloadsOf(StreamMessage::inputBatch).first());
        QCOMPARE(batch->size(), 2);
        QCOMPARE(batch->at(0).payload, QByteArray::fromHex("002401"));
        QCOMPARE(batch->at(1).payload, QByteArray::fromHex("002400"));
    }

    void aBurstLeavesInBatchesOfAtMost64()
    {
        auto& host = startHost();
        auto client = makeClient();
        connectToHost();
        QTRY_COMPARE(client->state(), State::connected);
        for (int i = 0; i < 200; ++i)
            client->input().mouseMove(float(i) / 200, 0.5f);
        qsizetype items = 0;
        // The comma expression resets items on every QTRY poll. A batch that fails to unpack or
        // holds more than 64 items turns the sum into -1, which can never equal 200. Moves may
        // also arrive as loose mouseMove frames, and those are counted too. If all 200 moves went
        // in batches, that would take at least 4 of them.
        QTRY_COMPARE((items = 0, [&] {
                         for (const QByteArray& payload : host.payloadsOf(StreamMessage::inputBatch)) {
                             const auto batch = unpackInputBatch(payload);
                             if (!batch || batch->size() > 64)
                                 return qsizetype(-1);
                             items += batch->size();
                         }
                         return items + host.payloadsOf(StreamMessage::mouseMove).size();
                     }()),
                     qsizetype(200));
    }

    void plainAuthFailedInARunningSessionIsIgnored()
    {
        auto& host = startHost();
        auto client = makeClient();
        connectToHost();
        QTRY_COMPARE(client->state(), State::connected);
        // Plain frames in a running session come out of the reader as droppedPlain and are only
        // logged. Neither one ends the session or asks for the passcode.
        host.sendRaw(StreamMessage::encodeFrame(StreamMessage::authFailed, {}));
        host.sendRaw(StreamMessage::encodeFrame(StreamMessage::kicked, "chu-may-ngat"));
        // A sealed frame queued after the plain ones, so the log lines for both plain frames
        // should already be there by the time the test checks.
        host.sendSealed(StreamMessage::cursorShape, "\x01");
        QTRY_VERIFY(test::ClientTestServices::logContains("bỏ khung trần kicked"));
        QCOMPARE(client->state(), State::connected);
        QVERIFY(!client->needsPasscode());
        QVERIFY(test::ClientTestServices::logContains("bỏ khung trần authFailed"));
    }

    void lostConnectionReconnects()
    {
        auto& host = startHost();
        auto client = makeClient();
        connectToHost();
        QTRY_COMPARE(client->state(), State::connected);
        // A session that ends after it was connected is treated as lost: the client shows the lost
        // message and schedules a reconnect, which reaches the host as a second viewer.
        host.closeLatest();
        QTRY_COMPARE(client->message(), QStringLiteral("Mất kết nối, đang nối lại…"));
        QTRY_COMPARE(host.viewers().size(), 2);
        QTRY_COMPARE(client->state(), State::connected);
    }

    // A host that closes a dial's path after the proof without a word (as it closes the viewer of
    // a direct pipe's session calling another way) has not refused it: a dial by address goes on,
    // every path of it proving with the dial's one viewer key, and only a new dial takes another.
    void aPathDroppedAfterItsProofIsDialledAgainUnderTheDialsKey()
    {
        // The host admits the proof but stays silent, so closing the path ends it before any
        // hello.
        auto& host = startHost({.helloAfterProof = false});
        auto client = makeClient();
        connectToHost();
        QTRY_VERIFY(host.admitted());
        host.closeLatest();
        QTRY_COMPARE(host.viewers().size(), 2);
        QTRY_VERIFY(host.admitted());
        QVERIFY(test::ClientTestServices::logContains("máy kia đóng kết nối sau bằng chứng mà không nói vì sao — gọi lại"));
        // The proof's frame: its length, its type, then the viewer key.
        const auto viewerKey = [&host](int viewer) { return host.viewers().at(viewer)->received.mid(5, 32); };
        QCOMPARE(viewerKey(1), viewerKey(0));

        // A fresh connectToHost is a new dial, so its viewer key must differ from the first
        // dial's.
        connectToHost();
        QTRY_COMPARE(host.viewers().size(), 3);
        QTRY_VERIFY(host.admitted());
        QVERIFY(viewerKey(2) != viewerKey(0));
    }

    // What the window shows of the session is drawn again in the language chosen during it: the
    // statistics line while the session runs, the link note and the state's message after it. The
    // figures go with the session.
    void aLanguageSwitchRedrawsTheSessionTexts()
    {
        startHost();
        auto client = makeClient();
        connectToHost();
        QTRY_COMPARE(client->state(), State::connected);
        // The statistics line is due 2 s after the client began counting.
        QTRY_VERIFY_WITH_TIMEOUT((client->frameShown(), !client->stats().isEmpty()), 10000);
        QVERIFY2(client->stats().endsWith(u" ms") && client->stats().contains(u" · trễ "), qPrintable(client->stats()));
        QStringList names;
        QStringList texts;
        for (const QVariant& figure : client->statsFigures()) {
            names << figure.toMap().value(QStringLiteral("key")).toString();
            texts << figure.toMap().value(QStringLiteral("text")).toString();
        }
        // The line is these four figures' texts, in this order, joined by " · ".
        QCOMPARE(names, (QStringList{"size", "fps", "rate", "latency"}));
        QCOMPARE(client->stats(), texts.join(QStringLiteral(" · ")));
        QCOMPARE(client->linkNote(), QStringLiteral("đi thẳng · Nét nhất"));
        QSignalSpy stats(client.get(), &StreamClient::statsChanged);
        QSignalSpy notes(client.get(), &StreamClient::linkNoteChanged);
        // Switching language emits exactly one statsChanged and one linkNoteChanged, and the texts
        // are redrawn in the new language.
        world_.l10n().setLang(L10n::Lang::en);
        QCOMPARE(stats.count(), 1);
        QCOMPARE(notes.count(), 1);
        QVERIFY2(client->stats().contains(u" · latency ") && !client->stats().contains(u"trễ"), qPrintable(client->stats()));
        QCOMPARE(client->linkNote(), QStringLiteral("direct · Best quality"));
        world_.l10n().setLang(L10n::Lang::vi);

        // Dialled again with a wrong passcode, the session ends on a message that stays.
        connectToHost(QStringLiteral("111111"));
        QTRY_VERIFY(client->needsPasscode());
        QCOMPARE(client->message(), QStringLiteral("Sai mã 6 số — máy kia có thể đã đổi mã"));
        // Beside the refusal, no path or quality of a session that is not there.
        QCOMPARE(client->linkNote(), QString());
        QCOMPARE(client->stats(), QString());

        // Once the session is refused, a language switch redraws only the message: the link note
        // stays empty and emits nothing.
        notes.clear();
        QSignalSpy messages(client.get(), &StreamClient::messageChanged);
        world_.l10n().setLang(L10n::Lang::en);
        QCOMPARE(notes.count(), 0);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(client->linkNote(), QString());
        QCOMPARE(client->message(), QStringLiteral("Wrong 6-digit code — the other computer may have changed it"));
    }

    void aBadFrameLengthEndsThePath()
    {
        auto& host = startHost();
        auto client = makeClient();
        connectToHost();
        QTRY_COMPARE(client->state(), State::connected);
        // A frame header whose length no frame can have sends the reader to its badFrame step. The
        // path is cancelled, and because a session existed, the client reconnects as a second
        // viewer and gets back to connected.
        host.sendRaw(QByteArray::fromHex("ffffffff01") + QByteArray(64, 'x'));
        QTRY_COMPARE(host.viewers().size(), 2);
        QTRY_COMPARE(client->state(), State::connected);
    }

    void directDialThatFailsIsRetried()
    {
        // The port is taken from a server that is then closed, so nothing listens on it and the
        // dial fails.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        auto client = makeClient();
        client->connectDirect(QStringLiteral("127.0.0.1"), port, machineID, passcode);
        QTRY_COMPARE(client->message(), QStringLiteral("Không nối được 127.0.0.1"));
        QCOMPARE(client->state(), State::failed);
        QCOMPARE(client->linkNote(), QString());
        const int first = client->generation();
        // Each retry raises generation, so more than first + 1 shows at least two retries
        // happened.
        QTRY_VERIFY(client->generation() > first + 1); // retried, and retried again
        // Port 0 gets the same failure text as the refused port.
        client->connectDirect(QStringLiteral("127.0.0.1"), 0, machineID, passcode);
        QTRY_COMPARE(client->message(), QStringLiteral("Không nối được 127.0.0.1"));
    }

    void disconnectStopsRetrying()
    {
        auto client = makeClient();
        client->connectDirect(QStringLiteral("127.0.0.1"), 0, machineID, passcode);
        QTRY_COMPARE(client->state(), State::failed);
        client->disconnect();
        // disconnect moves the state to idle at once. The 50 ms pause lets any step already in
        // flight settle before generation is sampled. After that, 300 ms, about three reconnect
        // delays, must pass without a new dial.
        QCOMPARE(client->state(), State::idle);
        QTest::qWait(50);
        const int generation = client->generation();
        QTest::qWait(300);
        QCOMPARE(client->generation(), generation);
        QCOMPARE(client->state(), State::idle);
    }

    void invalidIDFailsAtOnce()
    {
        auto client = makeClient();
        // Eight digits fail before any dial: the state is already failed on return, and generation
        // is still 0.
        client->connect(QStringLiteral("12345678"), passcode);
        QCOMPARE(client->state(), State::failed);
        QCOMPARE(client->message(), QStringLiteral("ID không hợp lệ (phải đủ 9 chữ số)"));
        QCOMPARE(client->generation(), 0);
    }

    void qualityModeGoesToTheHostEveryTime()
    {
        auto& host = startHost();
        auto client = makeClient();
        connectToHost();
        QTRY_COMPARE(client->state(), State::connected);
        // high repeats the current mode but is still sent. So there are 3 profiles: the
        // handshake's, then high, then saver. The last one is also stored and shown in the link
        // note.
        client->setQualityMode(QualityMode::high);
        client->setQualityMode(QualityMode::saver);
        QTRY_COMPARE(host.payloadsOf(StreamMessage::linkProfile).size(), 3);
        const auto profiles = host.payloadsOf(StreamMessage::linkProfile);
        QCOMPARE(QJsonDocument::fromJson(profiles[1]).object().value("mode").toString(), QStringLiteral("high"));
        QCOMPARE(QJsonDocument::fromJson(profiles[2]).object().value("mode").toString(), QStringLiteral("saver"));
        QCOMPARE(world_.defaults().string("ryndo.mac.quality"), QStringLiteral("saver"));
        QCOMPARE(client->linkNote(), QStringLiteral("đi thẳng · Tiết kiệm dữ liệu"));
    }

    void viewWidthChangesBelow15PercentDoNotCount()
    {
        auto& host = startHost();
        auto client = makeClient();
        // Set before connecting, so the handshake's profile carries 1000.
        client->input().updateViewWidth(1000);
        connectToHost();
        QTRY_COMPARE(client->state(), State::connected);
        // Against the 1000 last sent, 1140 is a 14% change and is not sent. 1150 is 15% and goes
        // out as the second profile.
        client->input().updateViewWidth(1140);
        client->input().updateViewWidth(1150);
        QTRY_COMPARE(host.payloadsOf(StreamMessage::linkProfile).size(), 2);
        const auto profiles = host.payloadsOf(StreamMessage::linkProfile);
        QCOMPARE(QJsonDocument::fromJson(profiles[0]).object().value("viewWidth").toInt(), 1000);
        QCOMPARE(QJsonDocument::fromJson(profiles[1]).object().value("viewWidth").toInt(), 1150);
    }

    void modifiersLeaveOnlyWhenTheyChange()
    {
        auto& host = startHost();
        auto client = makeClient();
        connectToHost();
        QTRY_COMPARE(client->state(), State::connected);
        // The repeated value sends only once: a single modifiers frame with the byte 8.
        client->input().setModifiers(8);
        client->input().setModifiers(8);
        client->input().flush();
        // The key is pressed with modifiers 1 while 8 stands. The batch has four items, opening
        // with a one-byte payload of 1 and closing with one of 8.
        client->input().pressKey(0x00, 1);
        QTRY_COMPARE(host.payloadsOf(StreamMessage::inputBatch).size(), 1);
        QCOMPARE(host.payloadsOf(StreamMessage::modifiers), QList<QByteArray>{QByteArray(1, 8)});
        const auto press = *unpackInputBatch(host.payloadsOf(StreamMessage::inputBatch).first());
        QCOMPARE(press.size(), 4);
        QCOMPARE(press[0].payload, QByteArray(1, 1));
        QCOMPARE(press[3].payload, QByteArray(1, 8));
    }

};

// Runs without a GUI but with an event loop, which QTRY and the client's timers need.
QTEST_GUILESS_MAIN(StreamClientTest)
#include "stream_client_test.moc"
