// The host's pairing link against the real pairing server, in-process on 127.0.0.1: registration
// and the machine ID, the reconnection and its back-off, the keep-alive, the sleep notice, call
// offers with their session pipes, and what a misbehaving server cannot make it do. Timers run at
// their real values where the test waits on nothing longer than a second; elsewhere on a clock the
// test moves.
#include "pairing/pairing_link.h"

#include "base/stream_log.h"
#include "base/testing/manual_queue_clock.h"
#include "base/testing/temporary_stream_log.h"
#include "pairing/testing/scripted_server.h"
#include "platform/crypto/random.h"
#include "power/wake_on_lan.h"
#include "protocol/session/stream_security.h"
#include "protocol/store/device_identity.h"
#include "protocol/store/secret_store.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/pairing_clients.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <vector>

using namespace ryn;
using namespace std::chrono_literals;
using State = RelayLink::State;
using Status = RelayLink::Status;
using pairing_server::PairingKnobs;
using pairing_server::PairingServer;
using pairing_server::ServerOptions;

namespace {

constexpr int patienceMs = 20000;

ServerOptions loopbackOptions(const QHostAddress& address = QHostAddress::LocalHost)
{
    ServerOptions options;
    options.plain << pairing_server::ListenAddress{address, 0};
    options.probePort = 0;
    return options;
}

QString jsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The program log from a point on.
class LogMark {
public:
    LogMark() : start_(test::TemporaryStreamLog::contents().size()) {}
    QString since() const { return test::TemporaryStreamLog::contents().mid(start_); }
    int count(const QString& text) const { return int(since().count(text)); }
    // Waits for `text` without running the main thread's events: what the link hands to the main
    // thread meanwhile stays queued there.
    bool awaitWithoutEvents(const QString& text) const
    {
        const QDeadlineTimer deadline(patienceMs);
        while (!since().contains(text)) {
            if (deadline.hasExpired())
                return false;
            QThread::yieldCurrentThread();
        }
        return true;
    }
    // The waits of every retry logged since, in seconds.
    QList<double> retryWaits() const
    {
        QList<double> waits;
        static const QRegularExpression pattern(QStringLiteral(" — thử lại sau (\\d+\\.\\d)s"));
        for (auto it = pattern.globalMatch(since()); it.hasNext();)
            waits << it.next().captured(1).toDouble();
        return waits;
    }

private:
    qsizetype start_;
};

// What the link's callbacks heard, filled on the threads they run on.
struct Heard {
    QMutex lock;
    QList<qint64> ceilings;
    QList<QThread*> ceilingThreads;
    QList<int> waiting;
    QList<QThread*> waitingThreads;
    QList<net::SessionConnection::Ptr> sessions;
    QStringList callers;
    QList<QThread*> sessionThreads;

    template <typename T>
    T read(T Heard::*field)
    {
        QMutexLocker hold(&lock);
        return this->*field;
    }
};

// A pairing server and a host's link to it, with the identity kept in the test's data folder.
class Rig {
public:
    explicit Rig(QueueClock* clock = nullptr, const ServerOptions& options = loopbackOptions())
        : server(options)
    {
        serverError = server.start();
        identity.loadOrCreate();
        PairingLink::Options linkOptions;
        linkOptions.host = server.host();
        linkOptions.listeningPort = [] { return quint16(5910); };
        linkOptions.allowsDirectLAN = [allows = allowsDirectLAN] { return allows->load(); };
        linkOptions.sessionHome = QThread::currentThread();
        linkOptions.clock = clock;
        link = std::make_unique<PairingLink>(
            identity,
            [heard = heard](const net::SessionConnection::Ptr& connection, const QString& caller) {
                QMutexLocker hold(&heard->lock);
                heard->sessions << connection;
                heard->callers << caller;
                heard->sessionThreads << QThread::currentThread();
            },
            linkOptions);
        link->setOnTranTocDo([heard = heard](qint64 bitsPerSecond) {
            QMutexLocker hold(&heard->lock);
            heard->ceilings << bitsPerSecond;
            heard->ceilingThreads << QThread::currentThread();
        });
        link->setOnWaitingCallers([heard = heard](int count) {
            QMutexLocker hold(&heard->lock);
            heard->waiting << count;
            heard->waitingThreads << QThread::currentThread();
        });
        QObject::connect(link.get(), &RelayLink::statusChanged, link.get(),
                         [this] { statuses << link->status(); });
    }

    // Starts the link and waits for its registration; the ID it was given.
    QString online()
    {
        link->start();
        if (!QTest::qWaitFor([this] { return link->state() == State::online && !identity.id().isEmpty(); }, patienceMs))
            return {};
        return identity.id();
    }

    bool tell(const QString& text) { return server.sendToHost(identity.id(), text); }
    bool tell(const QJsonObject& message) { return tell(jsonText(message)); }

    PairingServer server;
    std::optional<QString> serverError;
    const std::shared_ptr<std::atomic<bool>> allowsDirectLAN = std::make_shared<std::atomic<bool>>(true);
    DeviceIdentity identity;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    std::unique_ptr<PairingLink> link;
    QList<Status> statuses;
};

// A machine whose ID another key holds at the server, on a clock the test moves, with the alarms
// it raises and the log from the start on.
struct IDHeldElsewhere {
    test::ManualQueueClock clock;
    Rig rig{&clock};
    test::PairingHost other{rig.server.host()};
    const QString otherID = adoptedFrom(other, rig.identity); // empty when `other` could not register
    QSignalSpy alarms{rig.link.get(), &RelayLink::idRefusedChanged};
    const LogMark mark;

private:
    static QString adoptedFrom(test::PairingHost& other, DeviceIdentity& identity)
    {
        const auto taken = other.registerAs();
        if (!taken)
            return {};
        const QString id = taken->value(QLatin1StringView("id")).toString();
        identity.adoptServerID(id);
        return id;
    }
};

// The alarm logged when the server says another key holds `id`.
QString refusalAlarm(const QString& id)
{
    return "máy chủ ghép nối: CẢNH BÁO: máy chủ nói mã máy " + id + " thuộc khoá khác";
}

// A viewer's call to `id`; the session of its ticket.
QString callHost(const QString& server, const QString& id)
{
    test::PairingClient viewer(server);
    if (!viewer.waitConnected())
        return {};
    viewer.send({{"v", 1}, {"role", "viewer"}, {"target", id}});
    const auto ticket = viewer.next(QStringLiteral("ticket"));
    return ticket ? ticket->value(QLatin1StringView("session")).toString() : QString();
}

// A viewer's side of a session's pipe, joined.
std::unique_ptr<test::PairingClient> joinAsViewer(const QString& server, const QString& session)
{
    auto pipe = std::make_unique<test::PairingClient>(server);
    if (!pipe->waitConnected())
        return nullptr;
    pipe->send({{"op", "join"}, {"session", session}, {"role", "viewer"}});
    return pipe->next(QStringLiteral("ok")) ? std::move(pipe) : nullptr;
}

bool heardBinary(const test::PairingClient& client, const QByteArray& bytes)
{
    for (const test::HeardMessage& message : client.heard()) {
        if (message.kind == test::HeardMessage::Kind::binary && message.bytes == bytes)
            return true;
    }
    return false;
}

QJsonObject offer(const QString& session, const QString& from = QStringLiteral("test"))
{
    return {{"type", "offer"}, {"session", session}, {"from", from}};
}

// Challenges whose nonce is not base64: every attempt fails at once.
PairingKnobs unsignable()
{
    PairingKnobs knobs;
    knobs.nonce = QStringLiteral("not base64!");
    return knobs;
}

Status failedWith(const QString& key)
{
    return Status::failed(UserText(key));
}

} // namespace

class PairingLinkTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    std::unique_ptr<QTemporaryDir> data_;

private slots:
    void initTestCase() { QVERIFY(log_.start()); }

    // Every test is a machine of its own: no ID, a key of its own.
    void init()
    {
        data_ = std::make_unique<QTemporaryDir>();
        QVERIFY(data_->isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_->path()));
    }

    // A machine without an ID registers: its hello's key verifies the answer to the challenge,
    // the ID is adopted and stored, the status goes off, connecting, online, and the server knows
    // the listening port and the local address.
    void registersAndKeepsItsID()
    {
        Rig rig;
        QVERIFY(!rig.serverError);
        QCOMPARE(rig.link->status(), Status{});
        const LogMark mark;
        rig.link->start(); // the second start changes nothing
        const QString id = rig.online();
        QVERIFY(StreamSecurity::isValidDeviceID(id));
        QCOMPARE(rig.statuses, QList<Status>({Status{State::connecting, {}}, Status{State::online, {}}}));
        QCOMPARE(DeviceIdentity::readSecret(DeviceIdentity::idKey), id);
        QVERIFY(rig.link->lastContact().isValid());

        const auto host = rig.server.hostByID(id);
        QVERIFY(host && host->registered);
        QCOMPARE(host->controlConnections, 1);
        QCOMPARE(host->publicKey, rig.identity.signingKey()->publicKey());
        QCOMPARE(host->port, quint16(5910));
        const auto primary = WakeOnLAN::primaryInterface();
        QCOMPARE(host->lan, primary ? primary->ip : QString());

        QTRY_COMPARE(rig.heard->read(&Heard::waiting), QList<int>({0}));
        QCOMPARE(rig.heard->read(&Heard::waitingThreads), QList<QThread*>({QThread::currentThread()}));
        QVERIFY(mark.since().contains(QStringLiteral("máy chủ ghép nối: đã đăng ký, ID ") + id));
    }

    // A machine that takes no direct connections from its local network tells the server no local
    // address, neither in its hello nor in the candidates after its probe: a caller there would
    // only be refused. Once it takes them again, its next hello tells the address.
    void noLocalAddressWhileDirectLANIsOff()
    {
        Rig rig;
        QVERIFY(!rig.serverError);
        rig.allowsDirectLAN->store(false);
        const QString id = rig.online();
        QVERIFY(StreamSecurity::isValidDeviceID(id));
        const auto known = [&rig, id] { return rig.server.hostByID(id).value_or(pairing_server::HostView{}); };
        QTRY_VERIFY_WITH_TIMEOUT(!known().cands.isEmpty(), patienceMs);
        QCOMPARE(known().lan, QString());

        rig.allowsDirectLAN->store(true);
        rig.link->reconnect();
        const auto primary = WakeOnLAN::primaryInterface();
        QTRY_COMPARE_WITH_TIMEOUT(known().lan, primary ? primary->ip : QString(), patienceMs);
    }

    // The server gives this machine's ID to another key ("auth"): the ID stays, the alarm is up
    // and logged, and registration is tried again and again under it. Only the person's word
    // gives the ID up; the next registration then brings a new one and ends the alarm.
    void aRefusedIDIsKeptUntilThePersonSays()
    {
        IDHeldElsewhere f;
        QVERIFY(!f.otherID.isEmpty());
        auto& [clock, rig, other, otherID, alarms, mark] = f;
        const QString alarm = refusalAlarm(otherID);

        rig.link->start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.link->idRefused(), patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->status(), failedWith(QStringLiteral("pairing.fail.refused")), patienceMs);
        QCOMPARE(mark.count(alarm), 1);
        // Each retry at its time after the one before.
        for (int attempt = 2; attempt <= 3; ++attempt) {
            QTRY_COMPARE_WITH_TIMEOUT(mark.retryWaits().size(), attempt - 1, patienceMs);
            // The log rounds the wait to a tenth of a second.
            clock.advance(std::chrono::milliseconds(qRound64(mark.retryWaits().last() * 1000) + 100));
            QTRY_COMPARE_WITH_TIMEOUT(mark.count(alarm), attempt, patienceMs);
        }
        QCOMPARE(rig.identity.id(), otherID);
        QCOMPARE(DeviceIdentity::readSecret(DeviceIdentity::idKey), otherID);
        QVERIFY(rig.link->idRefused());
        QCOMPARE(alarms.count(), 1);

        rig.link->takeNewID();
        QVERIFY(!rig.link->idRefused());
        QTRY_VERIFY_WITH_TIMEOUT(rig.link->state() == State::online && !rig.identity.id().isEmpty(), patienceMs);
        QVERIFY(rig.identity.id() != otherID);
        QCOMPARE(DeviceIdentity::readSecret(DeviceIdentity::idKey), rig.identity.id());
        QCOMPARE(rig.server.hostByID(rig.identity.id())->publicKey, rig.identity.signingKey()->publicKey());
        QCOMPARE(rig.server.hostByID(otherID)->publicKey, other.key().publicKey());
        QCOMPARE(alarms.count(), 2);
    }

    // The person gives the ID up while the server's refusal of it is still on its way to the main
    // thread: that refusal no longer concerns this machine, and the alarm stays down while the
    // next registration brings a new ID.
    void aRefusalOnItsWayOutlivesNoGivenUpID()
    {
        IDHeldElsewhere f;
        QVERIFY(!f.otherID.isEmpty());
        auto& [clock, rig, other, otherID, alarms, mark] = f;
        bool refusalOnItsWay = false;
        // At the server's first word, its challenge, the main thread holds still until the link
        // has handed it the refusal, which then waits behind the person's choice.
        QObject::connect(
            rig.link.get(), &RelayLink::lastContactChanged, rig.link.get(),
            [&] {
                refusalOnItsWay = mark.awaitWithoutEvents(refusalAlarm(otherID));
                rig.link->takeNewID();
            },
            Qt::SingleShotConnection);

        rig.link->start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.link->state() == State::online && !rig.identity.id().isEmpty(), patienceMs);
        QVERIFY(refusalOnItsWay);
        QVERIFY(rig.identity.id() != otherID);
        QVERIFY(!rig.link->idRefused());
        QCOMPARE(alarms.count(), 0);
    }

    // A server that would register this machine under another ID than the one it holds is
    // refused the same way: the ID stays until the person says otherwise.
    void anotherIDIsNotTaken()
    {
        const QString held = QStringLiteral("123456782");
        const QString offered = QStringLiteral("23456789") + QString::number(StreamSecurity::luhnCheckDigit(u"23456789"));
        test::ScriptedServer server([offered](QWebSocket& socket, const QJsonObject& message) {
            if (message.value(u"role").toString() == u"host")
                test::ScriptedServer::reply(socket, {{"type", "ready"}, {"id", offered}});
        });
        test::ManualQueueClock clock;
        Rig rig(&clock);
        rig.identity.adoptServerID(held);
        rig.link->setHost(server.host());
        const LogMark mark;
        rig.link->start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.link->idRefused(), patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->status(), failedWith(QStringLiteral("pairing.fail.refused")), patienceMs);
        QCOMPARE(rig.identity.id(), held);
        QCOMPARE(DeviceIdentity::readSecret(DeviceIdentity::idKey), held);
        QVERIFY(mark.since().contains("CẢNH BÁO: máy chủ muốn đổi mã máy " + held + " thành \"" + offered + "\""));
    }

    // A new host text takes the link to that server; a name that merely begins like a loopback
    // one is reached over TLS, never in plain.
    void changedHostReconnectsThere()
    {
        Rig rig;
        const QString id = rig.online();
        QVERIFY(!id.isEmpty());

        PairingServer second(loopbackOptions());
        QVERIFY(!second.start());
        QSignalSpy hostChanges(rig.link.get(), &RelayLink::hostChanged);
        rig.link->setHost(second.host());
        rig.link->setHost(second.host());
        QCOMPARE(hostChanges.count(), 1);
        QCOMPARE(rig.link->host(), second.host());
        rig.link->reconnect();
        QTRY_VERIFY_WITH_TIMEOUT(second.hostByID(id) && second.hostByID(id)->registered, patienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.server.hostByID(id)->registered, patienceMs);

        // 127.0.0.10 is this machine too, but only the exact loopback names are spoken to in plain.
        ServerOptions lookalikeOptions = loopbackOptions(QHostAddress(QStringLiteral("127.0.0.10")));
        // A TLS greeting is no WebSocket upgrade: the server waits for one no longer than this.
        lookalikeOptions.times.firstMessage = 300ms;
        PairingServer lookalike(lookalikeOptions);
        QVERIFY(!lookalike.start());
        rig.link->setHost(QStringLiteral("127.0.0.10:%1").arg(lookalike.plainPorts().value(0)));
        rig.link->reconnect();
        QTRY_VERIFY_WITH_TIMEOUT(rig.link->state() == State::failed, patienceMs);
        QVERIFY2(rig.link->status().reason.in(L10n::Lang::vi).startsWith(QStringLiteral("không nối được máy chủ: ")),
                 qPrintable(rig.link->status().reason.in(L10n::Lang::vi)));
        QVERIFY2(rig.link->status().reason.in(L10n::Lang::en).startsWith(QStringLiteral("cannot reach the server: ")),
                 qPrintable(rig.link->status().reason.in(L10n::Lang::vi)));
        QVERIFY(lookalike.hosts().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!second.hostByID(id)->registered, patienceMs);
    }

    // The notice before sleep reaches the server, which tells a waiting viewer when the machine
    // wakes; the caller is held 0.15 s. The end-of-session report reaches it as given.
    void sleepNoticeAndReport()
    {
        Rig rig;
        const QString id = rig.online();
        QVERIFY(!id.isEmpty());
        const LogMark mark;
        const QDateTime wakeAt = QDateTime::currentDateTimeUtc().addSecs(3600);
        QElapsedTimer held;
        held.start();
        rig.link->announceSleep(wakeAt);
        QVERIFY(held.elapsed() >= 150);
        QTRY_VERIFY_WITH_TIMEOUT(rig.server.hostByID(id)->wakeAt == wakeAt.toSecsSinceEpoch(), patienceMs);
        QVERIFY(mark.since().contains(QStringLiteral("máy chủ ghép nối: đã báo sắp ngủ (dậy lúc %1)")
                                          .arg(wakeAt.toLocalTime().toString(QStringLiteral("HH:mm")))));

        test::PairingClient viewer(rig.server.host());
        QVERIFY(viewer.waitConnected());
        viewer.send({{"v", 1}, {"role", "viewer"}, {"target", id}, {"wait", true}});
        const auto waiting = viewer.next(QStringLiteral("waiting"));
        QVERIFY(waiting);
        QCOMPARE(waiting->value(QLatin1StringView("hint")).toString(), QStringLiteral("asleep"));
        QCOMPARE(waiting->value(QLatin1StringView("wake_at")).toInteger(), wakeAt.toSecsSinceEpoch());

        rig.link->announceSleep(std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.server.hostByID(id)->wakeAt, patienceMs);
        QVERIFY(mark.since().contains(QStringLiteral("máy chủ ghép nối: đã báo sắp ngủ\n")));

        rig.link->sendReport(QStringLiteral("ws"), 12.5, 3, 0.01, 2400, 65, 0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.reports().size(), 1, patienceMs);
        QCOMPARE(rig.server.reports().first(),
                 QJsonObject({{"id", id},
                              {"report", QJsonObject({{"duong", "ws"}, {"rtt", 12.5}, {"jitter", 3}, {"loss", 0.01},
                                                      {"kbps", 2400}, {"giay", 65}, {"punch_ms", 0}})}}));
    }

    // Failures in a row wait 2, 4, 8, 16, 30 and 30 s, each cut by a random part of up to half of
    // it; after a registration the next waits 2 s at most again.
    void backoff()
    {
        test::ManualQueueClock clock;
        Rig rig(&clock);
        rig.server.setKnobs(unsignable());
        const LogMark mark;
        rig.link->start();
        const QList<double> longest{2, 4, 8, 16, 30, 30};
        for (int i = 0; i < longest.size(); ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(mark.retryWaits().size(), i + 1, patienceMs);
            if (i + 1 < longest.size())
                clock.advance(std::chrono::seconds(int(longest[i])));
        }
        const QList<double> waits = mark.retryWaits();
        for (int i = 0; i < longest.size(); ++i)
            QVERIFY2(waits[i] >= longest[i] / 2 && waits[i] <= longest[i], qPrintable(QString::number(waits[i])));
        QVERIFY(waits != longest);
        QCOMPARE(mark.count(QStringLiteral("máy chủ ghép nối: không ký được thách thức — thử lại sau")), 6);
        // The status reaches the main thread after the queue has logged the retry.
        QTRY_COMPARE_WITH_TIMEOUT(rig.statuses.last(), failedWith(QStringLiteral("pairing.fail.unsigned")), patienceMs);

        // The seventh attempt registers; the failure after it waits 2 s at most again.
        rig.server.setKnobs({});
        clock.advance(30s);
        QTRY_VERIFY_WITH_TIMEOUT(rig.link->state() == State::online, patienceMs);
        rig.server.stop();
        QTRY_COMPARE_WITH_TIMEOUT(mark.retryWaits().size(), 7, patienceMs);
        QVERIFY(mark.retryWaits().last() >= 1.0 && mark.retryWaits().last() <= 2.0);
        QVERIFY(mark.since().contains(QStringLiteral("máy chủ ghép nối: máy chủ đóng kết nối — thử lại sau ")));
    }

    // A server that answers no ping is left at the fourth, 100 s after "ready"; 90 s exactly
    // since its last message is not yet silence.
    void silentServer()
    {
        test::ManualQueueClock clock;
        Rig rig(&clock);
        PairingKnobs noPong;
        noPong.noPong = true;
        rig.server.setKnobs(noPong);
        QVERIFY(!rig.online().isEmpty());
        const LogMark mark;
        const QString silence = QStringLiteral("máy chủ ghép nối: máy chủ im lặng quá lâu");
        clock.advance(99999ms);
        QCOMPARE(mark.count(silence), 0);
        clock.advance(1ms);
        QCOMPARE(mark.count(silence), 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->status(), failedWith(QStringLiteral("pairing.fail.silent")), patienceMs);

        // Registered again at 102 s; a message of the server's at 112 s.
        clock.advance(2s);
        QTRY_VERIFY_WITH_TIMEOUT(rig.link->state() == State::online, patienceMs);
        clock.advance(10s);
        QVERIFY(rig.tell(QJsonObject{{"type", "news"}}));
        const QDateTime heardAt = clock.wallNow();
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->lastContact(), heardAt, patienceMs);
        clock.advance(90s); // the ping at 202 s: exactly 90 s of silence
        QCOMPARE(mark.count(silence), 1);
        clock.advance(25s);
        QCOMPARE(mark.count(silence), 2);
    }

    // A server that takes the hello and never says "ready" is left at 20 s and tried again.
    void noReadyIsLeftAt20Seconds()
    {
        test::ManualQueueClock clock;
        Rig rig(&clock);
        PairingKnobs noReady;
        noReady.noReady = true;
        rig.server.setKnobs(noReady);
        const LogMark mark;
        rig.link->start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.server.hosts().size() == 1 && rig.server.hosts().first().registered, patienceMs);
        QCOMPARE(rig.link->state(), State::connecting);
        clock.advance(19999ms);
        QCOMPARE(mark.retryWaits(), QList<double>());
        clock.advance(1ms);
        QVERIFY(mark.since().contains(QStringLiteral("máy chủ ghép nối: nối 20 giây chưa xong — thử lại sau ")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->status(), failedWith(QStringLiteral("pairing.fail.timeout")), patienceMs);
        clock.advance(2s);
        QTRY_COMPARE_WITH_TIMEOUT(mark.count(QStringLiteral(" chào từ ")), 2, patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->state(), State::connecting, patienceMs);
    }

    // A reconnect while a retry waits, or while registered, leaves one connection registered
    // once: the retry is cancelled, and the replaced connection's end changes nothing.
    void reconnectLeavesOneConnection()
    {
        test::ManualQueueClock clock;
        Rig rig(&clock);
        rig.server.setKnobs(unsignable());
        const LogMark mark;
        rig.link->start();
        QTRY_COMPARE_WITH_TIMEOUT(mark.retryWaits().size(), 1, patienceMs);
        rig.server.setKnobs({});
        rig.link->reconnect();
        QTRY_VERIFY_WITH_TIMEOUT(rig.link->state() == State::online && !rig.identity.id().isEmpty(), patienceMs);
        const QString id = rig.identity.id();

        const qsizetype before = rig.statuses.size();
        rig.link->reconnect();
        QTRY_COMPARE_WITH_TIMEOUT(mark.count(QStringLiteral("máy chủ ghép nối: đã đăng ký, ID ")), 2, patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.hostByID(id)->controlConnections, 1, patienceMs);
        clock.advance(60s);
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->state(), State::online, patienceMs);
        QCOMPARE(rig.server.hostByID(id)->controlConnections, 1);
        QCOMPARE(mark.count(QStringLiteral("máy chủ ghép nối: đã đăng ký, ID ")), 2);
        QCOMPARE(mark.retryWaits().size(), 1);
        for (const Status& status : rig.statuses.mid(before))
            QVERIFY(status.state != State::failed);
    }

    // While waiting to retry there is nothing to tell the server, but the caller is held as ever.
    void sleepNoticeWhileWaitingToRetry()
    {
        test::ManualQueueClock clock;
        Rig rig(&clock);
        rig.server.setKnobs(unsignable());
        const LogMark mark;
        rig.link->start();
        QTRY_COMPARE_WITH_TIMEOUT(mark.retryWaits().size(), 1, patienceMs);
        QElapsedTimer held;
        held.start();
        rig.link->announceSleep(QDateTime::currentDateTimeUtc().addSecs(600));
        QVERIFY(held.elapsed() >= 150);
        QCOMPARE(mark.count(QStringLiteral("đã báo sắp ngủ")), 0);
    }

    void challengeNonce_data()
    {
        QTest::addColumn<QString>("nonce");
        QTest::addColumn<bool>("registers");
        const QString whole = QString::fromLatin1(QByteArray(32, '\x05').toBase64());
        QTest::newRow("32 bytes") << whole << true;
        QTest::newRow("three bytes") << QStringLiteral("AQID") << false;
        QTest::newRow("a line break") << whole.left(20) + u'\n' + whole.mid(20) << false;
        QTest::newRow("spaces") << whole.left(20) + u' ' + whole.mid(20) << false;
        const QByteArray greeting = QByteArray("ryndo-hs2") + QByteArray(99, '\x07');
        QTest::newRow("a session greeting") << QString::fromLatin1(greeting.toBase64()) << false;
    }
    // The server verifies the answer with the hello's key over exactly the nonce's bytes; a nonce
    // that is not 32 bytes in strict base64, or that a session greeting could be, gets no
    // signature at all.
    void challengeNonce()
    {
        QFETCH(QString, nonce);
        QFETCH(bool, registers);
        Rig rig;
        PairingKnobs knobs;
        knobs.nonce = nonce;
        rig.server.setKnobs(knobs);
        const LogMark mark;
        rig.link->start();
        if (registers) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.link->state() == State::online, patienceMs);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->status(), failedWith(QStringLiteral("pairing.fail.unsigned")), patienceMs);
        QVERIFY(mark.since().contains(QStringLiteral("máy chủ ghép nối: không ký thách thức: ")));
        QCOMPARE(mark.count(QStringLiteral("chữ ký sai")), 0);
        QVERIFY(rig.server.hosts().isEmpty());
    }

    void oneChallengePerConnection_data()
    {
        const auto challenge = [](qsizetype size) {
            return QJsonObject{{"type", "challenge"}, {"nonce", QString::fromLatin1(crypto::randomBytes(size).toBase64())}};
        };
        const QJsonObject ready{{"type", "ready"}, {"id", "123456782"}};
        QTest::addColumn<QJsonArray>("script"); // what the server says to each hello
        QTest::addColumn<int>("answers");
        QTest::newRow("one of 32 bytes") << QJsonArray{challenge(32), ready} << 1;
        QTest::newRow("31 bytes") << QJsonArray{challenge(31)} << 0;
        QTest::newRow("33 bytes") << QJsonArray{challenge(33)} << 0;
        QTest::newRow("a second one") << QJsonArray{challenge(32), challenge(32)} << 1;
        QTest::newRow("one after ready") << QJsonArray{ready, challenge(32)} << 0;
        QTest::newRow("a second one after ready") << QJsonArray{challenge(32), ready, challenge(32)} << 1;
    }
    // A server gets one signature per connection, over a 32-byte nonce, before "ready": one that
    // asks for more, or for something else, is left with none and the connection ends.
    void oneChallengePerConnection()
    {
        QFETCH(QJsonArray, script);
        QFETCH(int, answers);
        test::ScriptedServer server([script](QWebSocket& socket, const QJsonObject& message) {
            if (message.value(u"role").toString() == u"host") {
                for (const QJsonValue& step : script)
                    test::ScriptedServer::reply(socket, step.toObject());
            }
        });
        // Time stands still: no retry dials again.
        test::ManualQueueClock clock;
        Rig rig(&clock);
        rig.link->setHost(server.host());
        rig.link->start();
        const auto signatures = [&server] {
            return std::count_if(server.heard().cbegin(), server.heard().cend(),
                                 [](const QJsonObject& message) { return message.contains(u"sig"); });
        };
        if (script.last().toObject().value(u"type").toString() == u"ready") {
            QTRY_COMPARE_WITH_TIMEOUT(rig.link->state(), State::online, patienceMs);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(server.ended(), 1, patienceMs);
            QTRY_COMPARE_WITH_TIMEOUT(rig.link->status(), failedWith(QStringLiteral("pairing.fail.unsigned")), patienceMs);
        }
        QCOMPARE(signatures(), answers);
    }

    // A key that cannot be read now signs nothing, and no hello goes out.
    void unreadableKey()
    {
        Rig rig;
        QFile::remove(SecretStore::pathFor(DeviceIdentity::signingKeyName));
        QVERIFY(QDir().mkpath(SecretStore::pathFor(DeviceIdentity::signingKeyName)));
        const LogMark mark;
        rig.link->start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->status(), failedWith(QStringLiteral("pairing.fail.unsigned")), patienceMs);
        QCOMPARE(mark.count(QStringLiteral(" chào từ ")), 0);
        QVERIFY(rig.server.hosts().isEmpty());
    }

    void offerCeiling_data()
    {
        QTest::addColumn<QJsonValue>("maxKbps");
        QTest::addColumn<qint64>("ceiling");
        QTest::newRow("800") << QJsonValue(800) << qint64(800000);
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << qint64(0);
        QTest::newRow("0.9") << QJsonValue(0.9) << qint64(0);
        QTest::newRow("-5") << QJsonValue(-5) << qint64(0);
        QTest::newRow("1e30") << QJsonValue(1e30) << std::numeric_limits<qint64>::max();
    }
    // Every offer gives the relay's ceiling on the link's queue, 0 for none.
    void offerCeiling()
    {
        QFETCH(QJsonValue, maxKbps);
        Rig rig;
        QVERIFY(!rig.online().isEmpty());
        QJsonObject message = offer(QStringLiteral("unknown-session"));
        if (!maxKbps.isUndefined())
            message.insert(QStringLiteral("max_kbps"), maxKbps);
        QVERIFY(rig.tell(message));
        QTRY_COMPARE_WITH_TIMEOUT(rig.heard->read(&Heard::ceilings).size(), 1, patienceMs);
        QTEST(rig.heard->read(&Heard::ceilings).first(), "ceiling");
        QVERIFY(rig.heard->read(&Heard::ceilingThreads).first() != QThread::currentThread());
    }

    // Two calls give two pipes, each handed over with its caller and living on its own.
    void twoOffersTwoPipes()
    {
        Rig rig;
        const QString id = rig.online();
        QVERIFY(!id.isEmpty());
        const LogMark mark;
        const QString first = callHost(rig.server.host(), id);
        const QString second = callHost(rig.server.host(), id);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(rig.heard->read(&Heard::sessions).size(), 2, patienceMs);
        QCOMPARE(rig.heard->read(&Heard::callers).size(), 2);
        QVERIFY(!rig.heard->read(&Heard::callers).first().isEmpty());
        QVERIFY(!rig.heard->read(&Heard::sessionThreads).contains(QThread::currentThread()));
        QCOMPARE(mark.count(QStringLiteral("có người gọi từ ")), 2);

        auto viewerOne = joinAsViewer(rig.server.host(), first);
        auto viewerTwo = joinAsViewer(rig.server.host(), second);
        QVERIFY(viewerOne && viewerTwo);
        const auto sessions = rig.heard->read(&Heard::sessions);
        for (const auto& session : sessions)
            session->start();
        sessions[0]->send("from the first pipe");
        QTRY_VERIFY_WITH_TIMEOUT(heardBinary(*viewerOne, "from the first pipe") || heardBinary(*viewerTwo, "from the first pipe"),
                                 patienceMs);
        test::PairingClient& near = heardBinary(*viewerOne, "from the first pipe") ? *viewerOne : *viewerTwo;
        test::PairingClient& far = &near == viewerOne.get() ? *viewerTwo : *viewerOne;

        // The first one ends; the second still carries both ways.
        sessions[0]->cancel();
        QVERIFY(near.waitEnded());
        sessions[1]->send("from the second pipe");
        QTRY_VERIFY_WITH_TIMEOUT(heardBinary(far, "from the second pipe"), patienceMs);
        far.socket().sendBinaryMessage("to the second pipe");
        QByteArray read;
        sessions[1]->receive(1 << 16, [&read](net::SessionConnection::Received received) { read = received.bytes; });
        QTRY_COMPARE_WITH_TIMEOUT(read, QByteArray("to the second pipe"), patienceMs);
        QVERIFY(!far.ended());
    }

    // A caller on the host's own address (one NAT) holds its calls' sessions from their tickets
    // and tries to take the host's side of each before the host does: it is refused every one, the
    // host joins all of its pipes, and every real viewer then hears the host's first bytes (a
    // session's challenge) within a second of its call.
    void aCallerOnTheHostsAddressTakesNoHostSide()
    {
        Rig rig;
        const QString id = rig.online();
        QVERIFY(!id.isEmpty());
        const QString server = rig.server.host();
        constexpr int attacks = 8;
        std::vector<std::unique_ptr<test::PairingClient>> held;
        for (int i = 0; i < attacks; ++i) {
            const QString session = callHost(server, id);
            QVERIFY(!session.isEmpty());
            test::PairingClient taking(server);
            QVERIFY(taking.waitConnected());
            taking.send({{"op", "join"}, {"session", session}, {"role", "host"}});
            const auto refusal = taking.next(QStringLiteral("error"));
            QVERIFY2(refusal, "a caller took the host's side of its call");
            QCOMPARE(refusal->value(QLatin1StringView("reason")).toString(), QStringLiteral("auth"));
            held.push_back(joinAsViewer(server, session));
            QVERIFY(held.back());
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.heard->read(&Heard::sessions).size(), attacks, patienceMs);

        for (int i = 1; i <= 8; ++i) {
            QElapsedTimer sinceCall;
            sinceCall.start();
            auto viewer = joinAsViewer(server, callHost(server, id));
            QVERIFY(viewer);
            QTRY_COMPARE_WITH_TIMEOUT(rig.heard->read(&Heard::sessions).size(), attacks + i, patienceMs);
            const net::SessionConnection::Ptr pipe = rig.heard->read(&Heard::sessions).last();
            pipe->start();
            pipe->send("challenge");
            QTRY_VERIFY_WITH_TIMEOUT(heardBinary(*viewer, "challenge"), patienceMs);
            QVERIFY2(sinceCall.elapsed() < 1000,
                     qPrintable(QStringLiteral("viewer %1 heard the host after %2 ms").arg(i).arg(sinceCall.elapsed())));
        }
    }

    void joinReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<QString>("logged");
        QTest::newRow("ok") << R"({"type":"ok"})" << true << QString();
        QTest::newRow("ok with a reason") << R"({"type":"ok","reason":"late"})" << true << QString();
        QTest::newRow("OK") << R"({"type":"OK"})" << false << QStringLiteral("?");
        QTest::newRow("expired") << R"({"type":"error","reason":"expired"})" << false << QStringLiteral("\"expired\"");
        QTest::newRow("an object without a type") << "{}" << false << QStringLiteral("?");
        QTest::newRow("not JSON") << "ok" << false << QString();
        QTest::newRow("a list") << R"(["ok"])" << false << QString();
    }
    // Only "ok" hands the pipe over; every other answer cancels it, with a line naming the caller
    // for a refusal and none for what cannot be read.
    void joinReplies()
    {
        QFETCH(QString, reply);
        QFETCH(bool, handedOver);
        QFETCH(QString, logged);
        Rig rig;
        const QString id = rig.online();
        QVERIFY(!id.isEmpty());
        PairingKnobs knobs;
        knobs.joinReply = reply;
        rig.server.setKnobs(knobs);
        const LogMark mark;
        QVERIFY(!callHost(rig.server.host(), id).isEmpty());
        if (handedOver) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.heard->read(&Heard::sessions).size(), 1, patienceMs);
            const net::SessionConnection::Ptr session = rig.heard->read(&Heard::sessions).first();
            session->start();
            QTRY_COMPARE_WITH_TIMEOUT(session->state(), net::SessionConnection::State::ready, patienceMs);
            QCOMPARE(rig.server.pendingJoins().size(), 1);
            QVERIFY(rig.server.pendingJoins().first().hostJoined);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(mark.count(QStringLiteral(" ghép ống phiên ")) == 1 && rig.server.connections() == 1,
                                     patienceMs);
            QVERIFY(rig.heard->read(&Heard::sessions).isEmpty());
        }
        if (logged.isEmpty())
            QCOMPARE(mark.count(QStringLiteral(" hỏng: ")), 0);
        else
            QTRY_VERIFY_WITH_TIMEOUT(mark.since().contains(QRegularExpression(
                                         QStringLiteral("ghép ống cho \"viewer-[0-9a-f.]+\" hỏng: %1\n").arg(QRegularExpression::escape(logged)))),
                                     patienceMs);
    }

    // A server that leaves every join unanswered never has more than 16 of them open at once, nor
    // 2 of one caller; each offer left out is logged with its caller; each join goes at 12 s, and
    // then offers are joined again.
    void unansweredJoinsAreCapped()
    {
        test::ManualQueueClock clock;
        Rig rig(&clock);
        QVERIFY(!rig.online().isEmpty());
        PairingKnobs silentJoins;
        silentJoins.noJoinReply = true;
        rig.server.setKnobs(silentJoins);
        const LogMark mark;
        for (int i = 0; i < 5; ++i)
            QVERIFY(rig.tell(offer(QStringLiteral("session-%1").arg(i))));
        const QString callersFull = QStringLiteral("ghép ống: \"test\" đã có 2 ống đang ghép — không mở thêm");
        QTRY_VERIFY_WITH_TIMEOUT(mark.count(callersFull) == 3 && rig.server.connections() == 3, patienceMs);
        for (int i = 0; i < 50; ++i)
            QVERIFY(rig.tell(offer(QStringLiteral("session-of-%1").arg(i), QStringLiteral("caller-%1").arg(i))));
        int most = 0;
        const QString notJoined = QStringLiteral("ghép ống: đã có 16 ống đang ghép — không mở thêm cho \"caller-");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                most = std::max(most, rig.server.connections());
                return mark.count(notJoined) == 36 && rig.server.connections() == 17;
            }(),
            patienceMs);
        QCOMPARE(mark.count(QStringLiteral("có người gọi từ \"test\" — mở ống")), 5);
        QCOMPARE(mark.count(QStringLiteral("ghép ống: đã có 16 ống đang ghép — không mở thêm cho \"caller-49\"")), 1);

        const QString timedOut = QStringLiteral(" hỏng: máy chủ không trả lời sau 12 giây");
        clock.advance(11999ms);
        QCOMPARE(mark.count(timedOut), 0);
        clock.advance(1ms);
        QCOMPARE(mark.count(timedOut), 16);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                most = std::max(most, rig.server.connections());
                return rig.server.connections() == 1;
            }(),
            patienceMs);
        QVERIFY(most <= 17);
        QCOMPARE(rig.link->state(), State::online);

        QVERIFY(rig.tell(offer(QStringLiteral("one more"))));
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.connections(), 2, patienceMs);
        QCOMPARE(mark.count(notJoined), 36);
    }

    // What is not an object with a string "type" is no sign of life: the contact time stays.
    void unreadableMessagesAreNoContact()
    {
        test::ManualQueueClock clock;
        Rig rig(&clock);
        QVERIFY(!rig.online().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->lastContact(), clock.wallNow(), patienceMs);
        const QDateTime contact = rig.link->lastContact();
        clock.advance(5s);
        for (const char* text : {"not json", "[]", "{}", R"({"type":5})", R"({"type":null})", R"({"type":["ready"]})",
                                 R"("ready")", "{\"type\":"})
            QVERIFY(rig.tell(QString::fromLatin1(text)));
        // The server's close comes after them: once it is read, so are they.
        rig.server.stop();
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->status(), failedWith(QStringLiteral("pairing.fail.serverClosed")), patienceMs);
        QCOMPARE(rig.link->lastContact(), contact);
    }

    // Messages of the wrong types and sizes keep the link running; an ID the identity would refuse
    // is never registered under.
    void oddMessagesNeverRegisterABadID()
    {
        Rig rig;
        const QString id = rig.online();
        QVERIFY(!id.isEmpty());
        const LogMark mark;
        QVERIFY(rig.tell(QJsonObject{{"type", "offer"}}));
        QVERIFY(rig.tell(QJsonObject{{"type", "offer"}, {"session", 5}}));
        QVERIFY(rig.tell(QJsonObject{{"type", "offer"}, {"session", "odd"}, {"peer_cands", "x"}, {"punch_at", "y"},
                                     {"max_kbps", "z"}, {"from", QJsonArray{1}}}));
        QVERIFY(rig.tell(QJsonObject{{"type", "Pong"}}));
        QVERIFY(rig.tell(QJsonObject{{"type", "ready"}, {"id", 5}, {"waiting", 1e300}}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.heard->read(&Heard::waiting).size(), 2, patienceMs);
        QCOMPARE(rig.heard->read(&Heard::waiting).last(), std::numeric_limits<int>::max());
        QCOMPARE(rig.heard->read(&Heard::ceilings), QList<qint64>({0}));
        QCOMPARE(mark.count(QStringLiteral("có người gọi từ \"\" — mở ống")), 1);
        QCOMPARE(rig.link->state(), State::online);

        // Digits with markup around them are no ID either.
        for (const QString& bad : {QStringLiteral("12345678x"), "<img src=x>" + id}) {
            QVERIFY(rig.tell(QJsonObject{{"type", "ready"}, {"id", bad}}));
            QTRY_COMPARE_WITH_TIMEOUT(rig.link->status().reason.in(L10n::Lang::vi),
                                      "máy chủ cấp ID không hợp lệ: " + quotedForLog(bad), patienceMs);
            QCOMPARE(rig.identity.id(), id);
            // Registered again, under its own ID.
            QTRY_COMPARE_WITH_TIMEOUT(rig.link->state(), State::online, patienceMs);
            QCOMPARE(rig.identity.id(), id);
        }
    }

    // An "error" fails with the server's reason, or says only that without one.
    void serverErrors()
    {
        Rig rig;
        QVERIFY(!rig.online().isEmpty());
        QVERIFY(rig.tell(QJsonObject{{"type", "error"}}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->status(), failedWith(QStringLiteral("pairing.fail.serverErrorUnsaid")), patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->state(), State::online, patienceMs);
        QVERIFY(rig.tell(QJsonObject{{"type", "error"}, {"reason", "busy\nnext line"}}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.link->status().reason.in(L10n::Lang::vi),
                                  QStringLiteral("máy chủ báo lỗi: \"busy\\x0anext line\""), patienceMs);
    }
};

QTEST_GUILESS_MAIN(PairingLinkTest)
#include "pairing_link_test.moc"
