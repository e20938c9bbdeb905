/*
 * Turns a viewer's passcode proof into an admission, a refusal or a delayed wrong-code answer.
 * Each proof goes to `turns_`, which calls `checkProof` back when the proof's turn comes.
 * `checkProof` consumes the pending handshake, derives the key schedule and either records a wrong
 * code or calls `admit`. `admit` then keeps a direct pipe, refuses the caller as busy, adds a
 * viewer beside the guest, or makes the connection the new guest. `guestKey_` remembers the key
 * the current guest proved with, so that a later call under that key is recognised as the same
 * viewer.
 */
#include "host/server/admission.h"

#include "base/stream_log.h"
#include "host/server/link_state.h"
#include "host/server/frame_limits.h"
#include "host/server/send_path.h"
#include "protocol/session/kick_reason.h"

namespace ryn {

// `turns_` is a member, so its callback capturing `this` cannot outlive the Admission.
Admission::Admission(Owner& owner, const SerialQueue& queue, const StreamServerTiming& timing, DoorTables tables,
                     RtcLinks& rtcLinks, Parts parts)
    : owner_(owner)
    , queue_(queue)
    , timing_(timing)
    , handshakes_(tables.handshakes)
    , guard_(tables.guard)
    , sessions_(tables.sessions)
    , rtcLinks_(rtcLinks)
    , sendPath_(parts.sendPath)
    , guestSession_(parts.guestSession)
    , turns_(owner, queue, timing, tables.handshakes, tables.guard, tables.known,
             [this](const QByteArray& payload, const Ptr& connection) { return checkProof(payload, connection); })
{
}

void Admission::receiveProof(const QByteArray& payload, const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    turns_.receive(payload, connection);
}

ProofTurns::Outcome Admission::checkProof(const QByteArray& payload, const Ptr& connection)
{
    using Outcome = ProofTurns::Outcome;
    // The controlling viewer proving again changes nothing; its session goes on.
    if (sessions_.isAuthorized(connection.get()))
        return Outcome::unchecked;
    const QString peer = owner_.describePeer(*connection);
    // `take` removes the handshake, so a second proof on the same connection finds none and is
    // closed.
    const auto pending = handshakes_.take(connection.get());
    // Payload layout is the viewer's 32-byte ephemeral key, then the 32-byte proof; bytes past 64
    // are ignored. A short payload closes the connection without counting a wrong code.
    if (!pending || payload.size() < proofSize) {
        connection->cancel();
        return Outcome::unchecked;
    }
    const QByteArrayView viewerKey = QByteArrayView(payload).first(32);
    const auto shared = StreamSecurity::sharedSecret(pending->eph, viewerKey);
    // A key that yields no shared secret closes the connection uncounted, like a missing
    // handshake.
    if (!shared) {
        streamLog(QStringLiteral("khoá tạm của ") + peer + QStringLiteral(" không hợp lệ → ngắt"));
        connection->cancel();
        return Outcome::unchecked;
    }
    const HostCredentials credentials = owner_.credentials();
    // The schedule binds the secret to the passcode, host identity, challenge and both ephemeral
    // keys, so a proof made for one handshake fails on any other.
    const KeySchedule schedule = KeySchedule::derive({*shared, credentials.passcode, credentials.id, pending->hello.challenge,
                                                      pending->hello.ephPub, viewerKey, pending->hello.idPub});
    if (!schedule.acceptsProof(QByteArrayView(payload).sliced(32, 32))) {
        wrongProof(connection, peer, pending->peer.text);
        return Outcome::wrong;
    }
    // Only a right proof clears the peer's wrong-code record.
    guard_.forgive(pending->peer.text);
    admit(schedule, viewerKey, connection, peer);
    return Outcome::right;
}

void Admission::wrongProof(const Ptr& connection, const QString& peer, const QString& key)
{
    const GuessingGuard::WrongCode wrong = guard_.recordWrongCode(key, owner_.now());
    if (wrong.alarm)
        owner_.raiseGuessingAlarm(wrong.recent, wrong.notify);
    streamLog(QStringLiteral("sai mã từ %1 (lần %2)").arg(peer).arg(wrong.count));
    // The weak pointer lets a connection closed during the delay go without an answer rather than
    // be kept alive by the timer.
    const std::weak_ptr<net::SessionConnection> weak = connection;
    queue_.asyncAfter(wrong.delay, [this, weak] {
        if (const Ptr alive = weak.lock()) {
            sendPath_.sendFramed(StreamMessage::authFailed, {}, alive);
            // The close waits `kickedClose` so that `authFailed` can leave first.
            queue_.asyncAfter(timing_.kickedClose, [alive] { alive->cancel(); });
        }
    });
}

bool Admission::activeWithin(double seconds) const
{
    const QDateTime last = guestSession_.lastClientMessage();
    // A guest that never spoke has an invalid time and counts as inactive. Example: last message
    // 1500 ms ago with `seconds` 2.0 gives 1500 < 2000, so it is active.
    return last.isValid() && double(last.msecsTo(owner_.now())) < seconds * 1000.0;
}

void Admission::admit(const KeySchedule& schedule, QByteArrayView viewerKey, const Ptr& connection, const QString& peer)
{
    const Ptr guest = sessions_.guest();
    const Ptr direct = owner_.directConnection();
    // A viewer pings every half second, so one silent for longer than this has lost its pipe, or
    // left (the host's own end notices only at its silence limit).
    constexpr double directPipeSilentSeconds = 2.0;
    const bool directHeard = direct && activeWithin(directPipeSilentSeconds);
    // The viewer of the session on the direct pipe, calling another way (a path it was leaving):
    // the pipe stays. Only the key it proved tells it: its description is the pairing server's
    // name for its address, which every viewer behind that address shares.
    if (direct && direct != connection && direct == guest && directHeard && guestProved(direct, viewerKey)) {
        streamLog(peer + QStringLiteral(" gọi qua đường vòng trong lúc ống thẳng đang chạy — giữ đường thẳng"));
        // The call is closed after `relayDropClose`, with no keys stored and no answer.
        queue_.asyncAfter(timing_.relayDropClose, [connection] { connection->cancel(); });
        return;
    }
    storeKeys(connection, KhoaPhien::of(schedule.forHost()));
    const int count = sessions_.viewerCount();
    const int limit = owner_.viewerLimit();
    // Example: a relayed guest last heard 5 s ago still controls; at 7 s it can be replaced.
    const bool guestControls = guest && guest != connection && sessions_.isAuthorized(guest.get())
                               && (guest == direct ? directHeard : activeWithin(6.0));
    // A caller with the guest's own description is never refused here; it falls through to
    // replacing the guest.
    if (guestControls && owner_.describePeer(*guest) != peer && count >= limit) {
        streamLog(QStringLiteral("từ chối %1 — đã đủ %2/%3 người xem").arg(peer).arg(count).arg(limit));
        refuse(connection);
        owner_.showRefusal(*connection);
        return;
    }
    // A cancelled guest skips joining and is replaced instead.
    if (guestControls && count < limit && guest->state() != net::SessionConnection::State::cancelled) {
        sessions_.addViewer(guest);
        sessions_.addViewer(connection);
        streamLog(QStringLiteral("thêm người xem %1 — %2/%3 chỗ").arg(peer).arg(sessions_.viewerCount()).arg(limit));
    } else if (guest != connection) {
        if (guest) {
            sendPath_.send(Kicked::type, Kicked {KickReason::replaced}.encode(), guest);
            // The replaced guest's WebRTC link is dropped after `refusalClose`, once the kick has
            // had time to leave.
            queue_.asyncAfter(timing_.refusalClose, [this, guest] { rtcLinks_.dropViewer(guest); });
        }
        // Behind one address many viewers may call: only the key a viewer proved with tells it.
        owner_.handOverSession(guest && guestProved(guest, viewerKey));
        sessions_.makeGuest(connection);
        // `guestKey_` changes only when a connection becomes the guest, never for added viewers.
        guestKey_ = {connection, viewerKey.toByteArray()};
    }
    complete(connection, peer);
}

bool Admission::guestProved(const Ptr& guest, QByteArrayView viewerKey) const
{
    // A guest whose connection is gone locks to null and never matches.
    return guestKey_.connection.lock() == guest && guestKey_.viewerKey == viewerKey;
}

void Admission::storeKeys(const Ptr& connection, const KhoaPhien& keys)
{
    sessions_.admit(connection.get(), keys);
    FrameLimits::withKeys(*connection);
}

void Admission::refuse(const Ptr& connection)
{
    sendPath_.send(Kicked::type, Kicked {KickReason::busy}.encode(), connection);
    // The delay lets the sealed kick leave before the close.
    queue_.asyncAfter(timing_.refusalClose, [connection] { connection->cancel(); });
}

void Admission::complete(const Ptr& connection, const QString& peer)
{
    // Authorization follows `storeKeys`, so the connection is never authorized without keys.
    sessions_.authorize(connection);
    streamLog(QStringLiteral("bắt tay thành công với ") + peer);
    owner_.sessionBegins(connection);
}

} // namespace ryn
