#pragma once

#include "tools/pairing-server/peer.h"

#include <QJsonObject>

namespace ryn::pairing_server {

struct ServerContext;

// Viewers' calls and waits. A call for a registered, awake host makes a session: the host gets an
// "offer" and the caller a "ticket", both with the same session and punch time. A wait is answered
// "host_online" at once or when the host registers; until then "waiting" tells why, at once and
// then at every interval.
class ViewerCalls {
public:
    explicit ViewerCalls(ServerContext& context) : context_(context) {}

    void call(Peer& peer, const QJsonObject& call);
    void wait(Peer& peer, const QJsonObject& wait);
    void gone(const Peer& peer);

private:
    // The refusal a call or wait gets before anything else, when there is one.
    std::optional<QString> refusal(Peer& peer, const QString& target, const std::optional<QString>& forced);
    void tellWaiting(Peer& peer, const QString& target);

    ServerContext& context_;
};

} // namespace ryn::pairing_server
