#include "host/server/admission.h"

#include "base/stream_log.h"
#include "host/server/stream_server.h"

namespace ryn {

namespace {

const QByteArray busy = QByteArrayLiteral("may-dang-ban");
const QByteArray replaced = QByteArrayLiteral("khach-khac-vao");

} // namespace

void Admission::receiveProof(const QByteArray& payload, const Ptr& connection)
{
    if (!answering_ && waiting_.empty()) {
        checkProof(payload, connection);
        return;
    }
    // A proof without a handshake (spent, or never had) is closed as it would be when checked; a
    // second proof of a peer that has one waiting is refused.
    const std::optional<QString> share = server_.handshakes().peerOf(connection.get());
    if (!share || waiting_.holdsPeer(*share)) {
        connection->cancel();
        return;
    }
    waiting_.push({connection, payload, *share, ProofQueue::Clock::now()});
    const std::weak_ptr<net::SessionConnection> weak = connection;
    server_.queue().asyncAfter(server_.timing().proofWait, [this, weak] { giveUpWaiting(weak); });
}

void Admission::checkWaitingProofs()
{
    const auto guessed = [this](const QString& share) { return guessedSinceAlarm_.contains(share); };
    while (!answering_) {
        const std::optional<ProofQueue::Waiting> proof = waiting_.takeNext(guessed);
        if (!proof)
            return;
        const Ptr connection = proof->connection.lock();
        if (!connection)
            continue;
        const auto waited = std::chrono::duration<double>(ProofQueue::Clock::now() - proof->since);
        streamLog(QStringLiteral("bằng chứng mã của %1 chờ %2 giây mới tới lượt xét")
                      .arg(server_.describePeer(*connection))
                      .arg(waited.count(), 0, 'f', 1));
        checkProof(proof->payload, connection);
    }
}

void Admission::giveUpWaiting(const std::weak_ptr<net::SessionConnection>& weak)
{
    const Ptr connection = weak.lock();
    if (!connection || !waiting_.take(connection.get()))
        return;
    const double bound = double(server_.timing().proofWait.count()) / 1000.0;
    streamLog(QStringLiteral("bằng chứng mã của %1 chờ quá %2 giây chưa tới lượt xét — đóng").arg(server_.describePeer(*connection)).arg(bound));
    server_.handshakes().forget(connection.get());
    server_.keys().take(connection.get());
    connection->cancel();
}

void Admission::checkProof(const QByteArray& payload, const Ptr& connection)
{
    if (server_.viewers().isAuthorized(connection.get()))
        return;
    const QString peer = server_.describePeer(*connection);
    const auto pending = server_.handshakes().take(connection.get());
    if (!pending || payload.size() < proofSize) {
        connection->cancel();
        return;
    }
    const QByteArrayView viewerKey = QByteArrayView(payload).first(32);
    const auto shared = StreamSecurity::sharedSecret(pending->eph, viewerKey);
    if (!shared) {
        streamLog(QStringLiteral("khoá tạm của ") + peer + QStringLiteral(" không hợp lệ → ngắt"));
        connection->cancel();
        return;
    }
    const HostCredentials credentials = server_.credentials();
    const KeySchedule schedule = KeySchedule::derive({*shared, credentials.passcode, credentials.id, pending->hello.challenge,
                                                      pending->hello.ephPub, viewerKey, pending->hello.idPub});
    if (!schedule.acceptsProof(QByteArrayView(payload).sliced(32, 32))) {
        wrongProof(connection, peer, pending->peer);
        return;
    }
    server_.acceptance().guard().forgive(peer);
    admit(schedule, connection, peer);
}

void Admission::wrongProof(const Ptr& connection, const QString& peer, const QString& share)
{
    GuessingGuard& guard = server_.acceptance().guard();
    const QDateTime now = server_.now();
    if (!guard.alarmUp(now))
        guessedSinceAlarm_.clear();
    const GuessingGuard::WrongCode wrong = guard.recordWrongCode(peer, now);
    if (wrong.alarm)
        server_.raiseGuessingAlarm(wrong.recent, wrong.notify);
    streamLog(QStringLiteral("sai mã từ %1 (lần %2)").arg(peer).arg(wrong.count));
    const std::weak_ptr<net::SessionConnection> weak = connection;
    const auto answer = [this, weak] {
        if (const Ptr alive = weak.lock()) {
            server_.sendPath().sendFramed(StreamMessage::authFailed, {}, alive);
            server_.queue().asyncAfter(server_.timing().kickedClose, [alive] { alive->cancel(); });
        }
    };
    if (wrong.delay.count() == 0) {
        answer();
        return;
    }
    // The alarm is up: this peer now waits behind those that did not guess.
    guessedSinceAlarm_.insert(share);
    answering_ = true;
    server_.queue().asyncAfter(wrong.delay, [this, answer] {
        answer();
        answering_ = false;
        checkWaitingProofs();
    });
}

bool Admission::activeWithin(double seconds) const
{
    const QDateTime last = server_.phien()->lastClientMessage;
    return last.isValid() && double(last.msecsTo(server_.now())) < seconds * 1000.0;
}

void Admission::admit(const KeySchedule& schedule, const Ptr& connection, const QString& peer)
{
    ViewerSet& viewers = server_.viewers();
    const Ptr guest = viewers.guest();
    const Ptr direct = server_.connDiThang;
    // The session runs over a direct pipe: the same viewer calling another way keeps the pipe. A
    // viewer pings every half second, so one silent for longer than this has lost its pipe (the
    // host's own end notices only at its silence limit) and is most likely the one calling again.
    constexpr double directPipeSilentSeconds = 2.0;
    const bool directHeard = direct && activeWithin(directPipeSilentSeconds);
    if (direct && direct != connection && direct == guest && directHeard) {
        const QString directPeer = server_.describePeer(*direct);
        if (directPeer == peer) {
            streamLog(peer + QStringLiteral(" gọi qua đường vòng trong lúc ống thẳng đang chạy — giữ đường thẳng"));
            server_.queue().asyncAfter(server_.timing().relayDropClose, [connection] { connection->cancel(); });
        } else {
            streamLog(QStringLiteral("từ chối ") + peer + QStringLiteral(" — máy đang có ") + directPeer
                      + QStringLiteral(" điều khiển qua ống thẳng"));
            refuse(schedule, connection);
        }
        return;
    }
    const int count = viewers.count();
    const int limit = std::max(server_.tranNguoiXem ? server_.tranNguoiXem() : 1, 1);
    const bool guestControls = guest && guest != connection && viewers.isAuthorized(guest.get())
                               && (guest == direct ? directHeard : activeWithin(6.0));
    if (guestControls && server_.describePeer(*guest) != peer && count >= limit) {
        streamLog(QStringLiteral("từ chối %1 — đã đủ %2/%3 người xem").arg(peer).arg(count).arg(limit));
        refuse(schedule, connection);
        server_.showRefusal(peer);
        return;
    }
    if (guestControls && count < limit && guest->state() != net::SessionConnection::State::cancelled) {
        viewers.add(guest);
        viewers.add(connection);
        streamLog(QStringLiteral("thêm người xem %1 — %2/%3 chỗ").arg(peer).arg(viewers.count()).arg(limit));
    } else if (guest != connection) {
        if (guest) {
            server_.send(StreamMessage::kicked, replaced, guest);
            server_.queue().asyncAfter(server_.timing().refusalClose, [this, guest] {
                guest->cancel();
                server_.rtcLinks().drop(guest.get());
            });
        }
        server_.handOverSession();
        viewers.setGuest(connection);
        viewers.clearViewers();
    }
    complete(schedule, connection, peer);
}

void Admission::refuse(const KeySchedule& schedule, const Ptr& connection)
{
    storeKeys(schedule, connection);
    server_.send(StreamMessage::kicked, busy, connection);
    server_.queue().asyncAfter(server_.timing().refusalClose, [connection] { connection->cancel(); });
}

void Admission::complete(const KeySchedule& schedule, const Ptr& connection, const QString& peer)
{
    ViewerSet& viewers = server_.viewers();
    viewers.add(connection);
    if (server_.wsPeers().contains(connection.get()))
        viewers.setRelay(connection, peer);
    else if (viewers.relay())
        viewers.setRelay(nullptr, QString());
    storeKeys(schedule, connection);
    viewers.setAuthorized(connection);
    server_.phien()->lastClientMessage = server_.now();
    streamLog(QStringLiteral("bắt tay thành công với ") + peer);
    server_.announceGuest(connection, peer);
    server_.sessionStart().beginSession(connection);
}

void Admission::storeKeys(const KeySchedule& schedule, const Ptr& connection)
{
    server_.keys().put(connection.get(), KhoaPhien::of(schedule.forHost()));
    server_.receivePath().keysStored(connection);
}

} // namespace ryn
