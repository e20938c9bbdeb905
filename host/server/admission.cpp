#include "host/server/admission.h"

#include "base/stream_log.h"
#include "host/server/stream_server.h"

namespace ryn {

namespace {

const QByteArray busy = QByteArrayLiteral("may-dang-ban");
const QByteArray replaced = QByteArrayLiteral("khach-khac-vao");

} // namespace

Admission::Admission(StreamServer& server)
    : server_(server), turns_(server, [this](const QByteArray& payload, const Ptr& connection) { return checkProof(payload, connection); })
{
}

void Admission::receiveProof(const QByteArray& payload, const Ptr& connection)
{
    turns_.receive(payload, connection);
}

ProofTurns::Outcome Admission::checkProof(const QByteArray& payload, const Ptr& connection)
{
    using Outcome = ProofTurns::Outcome;
    if (server_.viewers().isAuthorized(connection.get()))
        return Outcome::unchecked;
    const QString peer = server_.describePeer(*connection);
    const auto pending = server_.handshakes().take(connection.get());
    if (!pending || payload.size() < proofSize) {
        connection->cancel();
        return Outcome::unchecked;
    }
    const QByteArrayView viewerKey = QByteArrayView(payload).first(32);
    const auto shared = StreamSecurity::sharedSecret(pending->eph, viewerKey);
    if (!shared) {
        streamLog(QStringLiteral("khoá tạm của ") + peer + QStringLiteral(" không hợp lệ → ngắt"));
        connection->cancel();
        return Outcome::unchecked;
    }
    const HostCredentials credentials = server_.credentials();
    const KeySchedule schedule = KeySchedule::derive({*shared, credentials.passcode, credentials.id, pending->hello.challenge,
                                                      pending->hello.ephPub, viewerKey, pending->hello.idPub});
    if (!schedule.acceptsProof(QByteArrayView(payload).sliced(32, 32))) {
        wrongProof(connection, peer, pending->peer.text);
        return Outcome::wrong;
    }
    server_.acceptance().guard().forgive(pending->peer.text);
    admit(schedule, connection, peer);
    return Outcome::right;
}

void Admission::wrongProof(const Ptr& connection, const QString& peer, const QString& key)
{
    const GuessingGuard::WrongCode wrong = server_.acceptance().guard().recordWrongCode(key, server_.now());
    if (wrong.alarm)
        server_.raiseGuessingAlarm(wrong.recent, wrong.notify);
    streamLog(QStringLiteral("sai mã từ %1 (lần %2)").arg(peer).arg(wrong.count));
    const std::weak_ptr<net::SessionConnection> weak = connection;
    server_.queue().asyncAfter(wrong.delay, [this, weak] {
        if (const Ptr alive = weak.lock()) {
            server_.sendPath().sendFramed(StreamMessage::authFailed, {}, alive);
            server_.queue().asyncAfter(server_.timing().kickedClose, [alive] { alive->cancel(); });
        }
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
