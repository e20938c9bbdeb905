#pragma once

#include "host/server/connection_table.h"
#include "host/server/khoa_phien.h"
#include "host/server/viewer_set.h"
#include "platform/net/session_connection.h"
#include "protocol/session/session_channel.h"

#include <QString>

#include <optional>
#include <vector>

namespace ryn {

// Every session the server holds past its door, by connection: the caller ID of a relayed one
// (`relayPeers_`), the keys of one that proved the passcode (`keys_`), and what the admitted
// are to the session (`ViewerSet`: the guest, the viewer whose messages are obeyed, the guest's
// relayed connection, the viewers that receive the picture). The parts on the server queue change
// it only through the operations below, named for what happens to a connection; the send queue and
// the encoder's threads read it. Each of the three has its own lock, held for one access and never
// with another's.
class SessionRegistry {
public:
    using Ptr = net::SessionConnection::Ptr;
    using Raw = const net::SessionConnection*;

    // The door: a relayed connection comes with the caller ID the pairing server named it by.
    void enterRelayed(Raw connection, const QString& peerID) { relayPeers_.put(connection, peerID); }
    std::optional<QString> relayPeerOf(Raw connection) const { return relayPeers_.find(connection); }
    bool isRelayed(Raw connection) const { return relayPeers_.contains(connection); }

    // Admission.
    // The connection proved the passcode: from now on it has its keys, and what is sent to it leaves
    // sealed. Before it joins any list of viewers, so that no broadcast finds it without them.
    void admit(Raw connection, const KhoaPhien& keys) { keys_.put(connection, keys); }
    bool holdsKeys(Raw connection) const { return keys_.contains(connection); }
    // The connection takes the guest's place; the viewers of the guest before leave with it.
    void makeGuest(const Ptr& connection);
    // A viewer joins beside the guest: both receive the picture.
    void addViewer(const Ptr& connection) { viewers_.add(connection); }
    // The admitted connection receives the picture and is obeyed; it is the guest's relayed
    // connection when it came relayed, and then no other is.
    void authorize(const Ptr& connection);

    // The end of a connection.
    // Its caller ID and keys go: it was refused, given up or displaced at the door, or it ended.
    void forget(Raw connection);
    // It leaves every role and the viewers; true when it was the guest, whose session ends with it.
    bool leave(Raw connection);
    // The owner let the guest go: no connection is the guest, the obeyed viewer or the relayed one.
    // The viewers stay until their connections end.
    void releaseGuest();
    // Everyone admitted leaves, the guest too; their connections, to be cancelled by the caller.
    std::vector<Ptr> dropViewers() { return viewers_.takeAll(); }
    // The server stops: everything goes; the connections admitted, to be cancelled by the caller.
    std::vector<Ptr> clear();

    // Roles.
    Ptr guest() const { return viewers_.guest(); }
    Ptr authorized() const { return viewers_.authorized(); }
    // The guest's relayed connection; null when the guest did not come relayed.
    Ptr relay() const { return viewers_.relay(); }
    bool isGuest(Raw connection) const { return viewers_.isGuest(connection); }
    bool isAuthorized(Raw connection) const { return viewers_.isAuthorized(connection); }
    // The viewers that receive the picture, in the order they came; `viewerCount` prunes the
    // cancelled ones first, as does `prune`.
    std::vector<Ptr> viewers() const { return viewers_.viewers(); }
    int viewerCount() { return viewers_.count(); }
    void prune() { viewers_.prune(); }
    // The viewers a frame goes to (ViewerSet::pictureViewers).
    std::vector<Ptr> pictureViewers(bool keyFrame) { return viewers_.pictureViewers(keyFrame); }

    // Sealing and opening, under the keys' lock alone.
    // The seal of the next message to the connection; nothing before its keys.
    std::optional<SessionChannel::Seal> nextSeal(Raw connection);
    // A copy of the connection's keys and counters, to open its frames outside the lock.
    std::optional<KhoaPhien> keysOf(Raw connection) const { return keys_.find(connection); }
    // The receive path accepted a frame under `counter` on that way in.
    void setReceiveCounter(Raw connection, bool viaRTC, const ReceiveCounter& counter);

private:
    ConnectionTable<QString> relayPeers_;
    ConnectionTable<KhoaPhien> keys_;
    ViewerSet viewers_;
};

} // namespace ryn
