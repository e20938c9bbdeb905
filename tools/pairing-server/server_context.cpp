/*
 * Builds the shared state from the options, handing each member the limits and times it enforces,
 * and gives the single way to turn a connection away: count it in the tally, tell the client why,
 * then close it.
 */
#include "tools/pairing-server/server_context.h"

#include "base/stream_log.h"

namespace ryn::pairing_server {

// Every member reads from given rather than from options, so no initializer depends on another
// member being built first.
ServerContext::ServerContext(const ServerOptions& given)
    : options(given)
    , peers(given.limits.connectionsPerAddress, given.limits.pipesPerHost)
    , registry(given.dataFile, given.times.bindingUnused, given.times.bindingSeenStep)
    , pipes(given.times.pipeStale, given.limits.pipeBuffer)
    , calls(given.limits.callBurst, given.limits.callEvery, given.limits.trackedAddresses)
    , hellos(given.limits.helloBurst, given.limits.helloEvery, given.limits.trackedAddresses)
    , relay(std::make_shared<RelayBudget>(
          RelayBudget::Limits{given.limits.relayTotal, given.limits.relayPerAddress}))
{
}

void ServerContext::refuse(Peer& peer, const QString& reason)
{
    tally.note(QStringLiteral("từ chối ") + quotedForLog(reason),
               QStringLiteral("máy chủ ghép nối: từ chối %1: %2").arg(peer.source(), quotedForLog(reason)));
    // The error is sent before close(), so it is queued ahead of the close.
    peer.sendJson(QJsonObject{{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("reason"), reason}});
    peer.close();
}

} // namespace ryn::pairing_server
