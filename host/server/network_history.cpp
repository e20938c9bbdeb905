#include "host/server/network_history.h"

#include "platform/net/peer_key.h"

#include <QHostAddress>

namespace ryn {

namespace {

// The address a peer key names: an address, or an IPv6 /64 ("fd00:77:0:1::/64"); null for a
// caller's name.
QHostAddress addressOf(const QString& peer)
{
    const QHostAddress address(peer);
    return address.isNull() ? QHostAddress::parseSubnet(peer).first : address;
}

// A caller's name, cut before its last dot and before the one ahead of it, where they are.
QStringList namedNetworks(const QString& name)
{
    QStringList networks;
    qsizetype cut = name.size();
    for (int i = 0; i < 2 && (cut = name.lastIndexOf(QLatin1Char('.'), cut - 1)) > 0; ++i)
        networks.prepend(name.left(cut));
    return networks;
}

} // namespace

QStringList NetworkHistory::networksOf(const QString& peer)
{
    const QHostAddress address = addressOf(peer);
    QStringList networks = address.isNull() ? namedNetworks(peer) : net::networksOf(address);
    return networks.isEmpty() ? QStringList{peer} : networks;
}

void NetworkHistory::recordWrongCode(const QString& peer, const QDateTime& now)
{
    const QDateTime forgetBefore = now.addSecs(-forgetAfter_.count());
    networks_.removeIf([&forgetBefore](QHash<QString, Count>::iterator entry) { return entry->last <= forgetBefore; });
    for (const QString& network : networksOf(peer)) {
        Count& count = networks_[network];
        ++count.wrongCodes;
        count.last = now;
    }
}

int NetworkHistory::wrongCodes(const QString& peer, const QDateTime& now) const
{
    const QDateTime forgetBefore = now.addSecs(-forgetAfter_.count());
    int wrongCodes = 0;
    for (const QString& network : networksOf(peer)) {
        const auto count = networks_.constFind(network);
        if (count != networks_.cend() && count->last > forgetBefore)
            wrongCodes += count->wrongCodes;
    }
    return wrongCodes;
}

} // namespace ryn
