#pragma once

#include <QString>

#include <optional>

namespace ryn::pairing_server {

// What a test makes the server do that a well-behaved server never would, to drive a client into
// its failure paths. Set them through PairingServer::setKnobs; they apply to what comes next.
struct PairingKnobs {
    // Every call, wait or join is refused with this "reason" in an "error".
    std::optional<QString> callReason;
    std::optional<QString> waitReason;
    std::optional<QString> joinReason;

    // Replies the server leaves unsent. A silenced call still sends its offer to the host; a
    // silenced join joins nothing.
    bool noChallenge = false;
    bool noReady = false;
    bool noPong = false;
    bool noCallReply = false;
    bool noJoinReply = false;
    // Joins are answered with this text in place of {"type":"ok"}; the pipe joins all the same.
    std::optional<QString> joinReply;

    // The "nonce" text of the next challenges as it stands (not base64 of random bytes); the
    // signature is checked over what it decodes to, so text that is not base64 fails every answer.
    std::optional<QString> nonce;

    // Tickets leave out the host's "lan", or the "punch_at" (offers keep theirs).
    bool ticketsWithoutLan = false;
    bool ticketsWithoutPunchAt = false;
    // Tickets name this as the host's "lan", whatever the host told: an address where the host
    // may refuse the caller.
    std::optional<QString> ticketLan;
};

} // namespace ryn::pairing_server
