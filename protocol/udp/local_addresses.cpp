/*
 * Picks the addresses a peer might reach this machine by, and turns them into candidate texts.
 * localAddressesFrom passes each interface entry through usableAddress, keeps the first usable
 * address per interface and family, and drops repeated texts. It then orders the addresses by
 * addressRank. candidatesFor puts a known public address first and gives each local one the
 * socket's port, up to maxCandidates.
 */
#include "protocol/udp/local_addresses.h"

#include "platform/net/address_text.h"
#include "protocol/udp/socket_address.h"
#include "protocol/udp/udp_socket.h"

#include <QSet>

#include <netdb.h>

#include <algorithm>

namespace ryn::P2P {

namespace {

// Cap on the whole list from candidatesFor, with the public address counted in it.
constexpr qsizetype maxCandidates = 8;

bool isWired(const QString& interfaceName)
{
    return interfaceName.startsWith(u"en") || interfaceName.startsWith(u"eth");
}

std::optional<QString> numericHost(const sockaddr_storage& address)
{
    char host[NI_MAXHOST] = {};
    // NI_NUMERICHOST asks for the numeric form only; if that fails the result is nothing and the
    // entry is skipped.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), addressLength(address), host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST)
        != 0)
        return std::nullopt;
    QString text = QString::fromLatin1(host);
    // Drops an IPv6 scope suffix such as %en0; when there is no '%', indexOf gives -1 and left
    // keeps the whole text.
    return text.left(text.indexOf(u'%'));
}

// The address text of a usable entry, or nothing.
std::optional<QString> usableAddress(const net::InterfaceEntry& entry)
{
    // Entries that are down, loopback or not IP (link-layer entries among them) are dropped before
    // any address is read.
    if (!entry.isUp() || entry.isLoopback() || (entry.family != AF_INET && entry.family != AF_INET6))
        return std::nullopt;
    // Tunnels stay: a peer may well reach this machine through one.
    if (net::isSideInterface(entry.name))
        return std::nullopt;
    const auto host = numericHost(entry.address);
    if (!host || host->startsWith(u"fe80") || host->startsWith(u"169.254"))
        return std::nullopt;
    return entry.family == AF_INET6 ? u'[' + *host + u']' : *host;
}

} // namespace

int addressRank(const QString& address, const QString& interfaceName)
{
    const bool wired = isWired(interfaceName);
    if (address.startsWith(u'[')) {
        // A bracketed text counts as global when its first digit is 2 or 3, as in [2001:db8::1];
        // [fd00::1] falls to 5 on any interface.
        const bool global = address.size() > 1 && (address[1] == u'2' || address[1] == u'3');
        return global ? (wired ? 1 : 3) : 5;
    }
    const QHostAddress ipv4 = net::addressFromText(address);
    // Text that does not parse as IPv4, such as 1.2.3, ranks last along with carrier-grade NAT.
    if (ipv4.protocol() != QAbstractSocket::IPv4Protocol || isCarrierSharedIPv4(ipv4))
        return 6;
    if (isPrivateIPv4(ipv4))
        return wired ? 0 : 4;
    return 2;
}

QStringList localAddressesFrom(const QList<net::InterfaceEntry>& entries)
{
    struct Kept {
        QString text;
        int rank;
    };
    QList<Kept> kept;
    QSet<QString> takenKeys;
    QSet<QString> takenTexts;
    for (const auto& entry : entries) {
        // An entry claims its interface-and-family slot only once it proves usable, so en0's
        // fe80:: address does not block a later 2001:db8::1.
        const QString key = entry.name + u'/' + QString::number(entry.family);
        if (takenKeys.contains(key))
            continue;
        const auto text = usableAddress(entry);
        if (!text || takenTexts.contains(*text))
            continue;
        takenKeys.insert(key);
        takenTexts.insert(*text);
        kept.append({*text, addressRank(*text, entry.name)});
    }
    // The sort is stable, so equal ranks keep the order the interface list gave.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.rank < b.rank; });
    QStringList texts;
    for (const Kept& address : kept)
        texts.append(address.text);
    return texts;
}

QStringList localAddresses()
{
    return localAddressesFrom(net::listInterfaces());
}

QStringList candidatesFor(const QStringList& local, quint16 port, const std::optional<QString>& publicAddress)
{
    QStringList candidates;
    if (publicAddress)
        candidates.append(*publicAddress);
    const QString suffix = u':' + QString::number(port);
    for (const QString& address : local) {
        // The public address counts toward the cap, so at most seven local addresses follow it.
        if (candidates.size() == maxCandidates)
            break;
        candidates.append(address + suffix);
    }
    return candidates;
}

QStringList localCandidates(const UDPSocket& socket, const std::optional<QString>& publicAddress)
{
    return candidatesFor(localAddresses(), socket.port(), publicAddress);
}

} // namespace ryn::P2P
