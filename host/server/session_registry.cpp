/*
 * Implements the registry's compound operations by delegating to its three stores: the relay
 * peers, the keys and `ViewerSet`. `forget` touches only the first two, while `leave` and
 * `releaseGuest` touch only the viewer roles; `clear` empties all three.
 */
#include "host/server/session_registry.h"

namespace ryn {

void SessionRegistry::makeGuest(const Ptr& connection) { viewers_.replaceGuest(connection); }

// Whether the connection came relayed is read from the relay peers' table here.
void SessionRegistry::authorize(const Ptr& connection) { viewers_.authorize(connection, isRelayed(connection.get())); }

void SessionRegistry::forget(Raw connection)
{
    // Only the door-side entries go here; the connection's roles and viewer place are left to
    // `leave`.
    relayPeers_.take(connection);
    keys_.take(connection);
}

bool SessionRegistry::leave(Raw connection) { return viewers_.leave(connection); }

void SessionRegistry::releaseGuest() { viewers_.releaseRoles(); }

std::vector<SessionRegistry::Ptr> SessionRegistry::clear()
{
    // The admitted connections are handed back uncancelled; the caller cancels them.
    std::vector<Ptr> admitted = viewers_.takeAll();
    relayPeers_.clear();
    keys_.clear();
    return admitted;
}

std::optional<SessionChannel::Seal> SessionRegistry::nextSeal(Raw connection)
{
    // The counter is taken under the keys' lock; the message is sealed outside it.
    std::optional<SessionChannel::Seal> seal;
    // The send counter advances inside the update, so two sealings for one connection never get
    // the same seal; without keys the lambda never runs and the result stays empty.
    keys_.update(connection, [&seal](KhoaPhien& keys) { seal = SessionChannel::nextSeal(keys.send, keys.sendCounter); });
    return seal;
}

void SessionRegistry::setReceiveCounter(Raw connection, bool viaRTC, const ReceiveCounter& counter)
{
    // The RTC way in and the other keep separate receive counters; only the one of the way the
    // frame came is replaced.
    keys_.update(connection, [&](KhoaPhien& keys) { (viaRTC ? keys.recvCounterRTC : keys.recvCounter) = counter; });
}

} // namespace ryn
