#pragma once

#include "base/serial_queue.h"
#include "host/server/door_tables.h"
#include "host/server/khoa_phien.h"
#include "host/server/proof_turns.h"
#include "host/server/rtc_links.h"
#include "host/server/stream_server_timing.h"
#include "platform/net/session_connection.h"
#include "protocol/session/key_schedule.h"
#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace ryn {

class LinkState;
class SendPath;

// What a connection becomes once it proved the passcode: the controlling guest, a further viewer
// beside it, the replacement of an idle guest, or a refused caller; and the wrong proof's answer,
// 5 s late while the guessing alarm is up. When each proof is checked is `ProofTurns`'s to say.
// Everything runs on the server queue.
class Admission {
public:
    using Ptr = net::SessionConnection::Ptr;

    using Type = StreamMessage::Type;

    static constexpr qsizetype proofSize = 64;

    // What admitting needs of the server beside the handshakes, the lock-outs, the sessions and
    // the parts it works with.
    class Owner : public ProofTurns::Owner {
    public:
        // The identity as the handshake uses it.
        virtual HostCredentials credentials() const = 0;
        // `recent` wrong codes within ten minutes: someone guesses the passcode.
        virtual void raiseGuessingAlarm(int recent, bool notifyApplication) = 0;
        // The connection's viewer was refused because the machine is being controlled.
        virtual void showRefusal(const net::SessionConnection& connection) = 0;
        // How many viewers may watch at once; at least one.
        virtual int viewerLimit() const = 0;
        // The connection that came over the loopback bridge of a direct pipe; null for none.
        virtual Ptr directConnection() const = 0;
        // The guest's session ends for a new guest's, which begins at once. `sameViewer`: the new
        // guest proved with the guest's own key, so it is that viewer's session on another path.
        virtual void handOverSession(bool sameViewer) = 0;
        // The connection is admitted as the guest: the session starts serving it.
        virtual void sessionBegins(const Ptr& connection) = 0;
    };

    // Who is admitted reaches the send path (the answers) and the guest session (when the
    // controlling viewer last spoke).
    struct Parts {
        SendPath& sendPath;
        const LinkState& guestSession;
    };

    // A replaced guest's connection ends with its WebRTC link (`rtcLinks`).
    Admission(Owner& owner, const SerialQueue& queue, const StreamServerTiming& timing, DoorTables tables,
              RtcLinks& rtcLinks, Parts parts);

    // An authProof from a connection that is not the controlling viewer.
    void receiveProof(const QByteArray& payload, const Ptr& connection);
    // The connection's proof waits for its turn.
    bool holdsProof(const net::SessionConnection* connection) const { return turns_.holds(connection); }
    ProofTurns& turns() { return turns_; }

private:
    ProofTurns::Outcome checkProof(const QByteArray& payload, const Ptr& connection);
    // `key` is the peer the connection counted as among the handshakes.
    void wrongProof(const Ptr& connection, const QString& peer, const QString& key);
    // The connection's keys are stored before it joins any list of viewers, or is refused under
    // them: whatever is sent to it from then on leaves sealed.
    // `viewerKey` is the key the connection proved the passcode with.
    void admit(const KeySchedule& schedule, QByteArrayView viewerKey, const Ptr& connection, const QString& peer);
    // The connection's keys from its proof on (SessionRegistry::admit).
    void storeKeys(const Ptr& connection, const KhoaPhien& keys);
    // A refusal sealed under the connection's keys, then the close.
    void refuse(const Ptr& connection);
    void complete(const Ptr& connection, const QString& peer);
    // The controlling viewer sent something within the last `seconds`.
    bool activeWithin(double seconds) const;
    // The guest proved the passcode with that viewer key.
    bool guestProved(const Ptr& guest, QByteArrayView viewerKey) const;

    Owner& owner_;
    const SerialQueue& queue_;
    const StreamServerTiming& timing_;
    Handshakes& handshakes_;
    GuessingGuard& guard_;
    SessionRegistry& sessions_;
    RtcLinks& rtcLinks_;
    SendPath& sendPath_;
    const LinkState& guestSession_;
    ProofTurns turns_;
    // The viewer key the guest proved with, for as long as it is the guest.
    struct GuestKey {
        std::weak_ptr<net::SessionConnection> connection;
        QByteArray viewerKey;
    };
    GuestKey guestKey_;
};

} // namespace ryn
