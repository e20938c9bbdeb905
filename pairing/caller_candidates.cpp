/*
 * Filters the caller candidates named in a call offer before the host punches them. Machine::from
 * gathers this machine's interface addresses and its distinct broadcast addresses. refusal runs
 * one address through a fixed order of checks, so when several apply, the first one names the
 * reason. punchable asks refusal about each candidate that reads as an endpoint, logs every
 * refused one with a text for its reason, and passes the rest, in order, to P2P::punchTargets.
 */
#include "pairing/caller_candidates.h"

#include "base/stream_log.h"
#include "protocol/udp/punch_task.h"
#include "protocol/udp/socket_address.h"

namespace ryn {

namespace {

QHostAddress hostAddressOf(const sockaddr_storage& address)
{
    // The storage is read as a generic sockaddr; QHostAddress takes the family and address from
    // it.
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

QString refusalText(CallerCandidates::Refusal refusal)
{
    using Refusal = CallerCandidates::Refusal;
    switch (refusal) {
    case Refusal::loopback:
        return QStringLiteral("địa chỉ vòng lặp của chính máy này");
    case Refusal::unspecified:
        return QStringLiteral("địa chỉ không xác định");
    case Refusal::linkLocal:
        return QStringLiteral("địa chỉ chỉ có nghĩa trên một đường nối (link-local)");
    case Refusal::multicast:
        return QStringLiteral("địa chỉ nhóm (multicast)");
    case Refusal::broadcast:
        return QStringLiteral("địa chỉ quảng bá (broadcast)");
    case Refusal::own:
        return QStringLiteral("địa chỉ của chính máy này");
    }
    // Reached only for a value outside the enumeration, which yields an empty text.
    return QString();
}

} // namespace

CallerCandidates::Machine CallerCandidates::Machine::from(const QList<net::InterfaceEntry>& entries)
{
    Machine machine;
    for (const net::InterfaceEntry& entry : entries) {
        // Entries of any other family carry no IP address to compare and are skipped.
        if (entry.family != AF_INET && entry.family != AF_INET6)
            continue;
        const QHostAddress address = hostAddressOf(entry.address);
        machine.addresses << address;
        // An address given no broadcast address is listed with itself in that place.
        if (const QHostAddress broadcast = hostAddressOf(entry.broadcast); entry.hasBroadcast && broadcast != address)
            machine.broadcasts << broadcast;
    }
    return machine;
}

std::optional<CallerCandidates::Refusal> CallerCandidates::refusal(const QHostAddress& given, const Machine& machine,
                                                                   const Rules& rules)
{
    bool isIPv4 = false;
    const quint32 ipv4 = given.toIPv4Address(&isIPv4);
    QHostAddress address = isIPv4 ? QHostAddress(ipv4) : given;
    // This machine's own addresses are listed without the interface an IPv6 address is scoped to.
    address.setScopeId(QString());
    if (address.isLoopback())
        return rules.loopbackCallers ? std::nullopt : std::optional(Refusal::loopback);
    // 0.0.0.0/8 is "this network": a datagram there goes to this machine.
    if ((isIPv4 && ipv4 >> 24 == 0) || address == QHostAddress(QHostAddress::AnyIPv6))
        return Refusal::unspecified;
    if (address.isLinkLocal())
        return Refusal::linkLocal;
    if (address.isMulticast())
        return Refusal::multicast;
    if (address.isBroadcast() || machine.broadcasts.contains(address))
        return Refusal::broadcast;
    if (machine.addresses.contains(address))
        return Refusal::own;
    return std::nullopt;
}

QStringList CallerCandidates::punchable(const QStringList& candidates, const Machine& machine, const Rules& rules)
{
    QStringList kept;
    for (const QString& candidate : candidates) {
        const auto endpoint = P2P::candidateEndpoint(candidate);
        // What does not read as a candidate is punchTargets' to leave out.
        const auto refused = endpoint ? refusal(endpoint->address, machine, rules) : std::nullopt;
        // The log quotes at most the first 64 characters of the candidate.
        if (refused)
            streamLog(QStringLiteral("P2P: bỏ ứng viên ") + quotedForLog(candidate.left(64)) + QStringLiteral(" — ")
                      + refusalText(*refused));
        else
            kept << candidate;
    }
    return P2P::punchTargets(kept);
}

} // namespace ryn
