#pragma once

#include "protocol/store/user_text.h"

#include <QHostAddress>
#include <QString>
#include <QStringView>

#include <optional>

namespace ryn {

// Which peers may reach the listener directly: loopback always (the bridge of a direct pipe comes
// that way), and, while direct connections are allowed, the private IPv4 ranges, IPv4 link-local
// addresses, unique-local and link-local IPv6 addresses.
struct LocalNetwork {
    // The address as the filter reads it: without an IPv6 scope, and an IPv4-mapped IPv6 address
    // as its IPv4 address. Nothing for a null address.
    static QString peerAddressText(const QHostAddress& address);
    static QString peerAddressText(QStringView text);
    static bool isLocalNetworkAddress(QStringView text, bool allowsDirectLAN);
    // Why a direct peer at this address is refused, nothing when it may connect: direct
    // connections are switched off on this machine, or the peer is outside the local network.
    enum class Refusal { directOff, outside };
    static std::optional<Refusal> refusalOf(QStringView text, bool allowsDirectLAN);
    // What a refusal says, chosen here beside its reason: the text the host's panel shows,
    // naming the peer, and the log's words for it.
    struct RefusalWords {
        UserText shown;
        QString logged;
    };
    static RefusalWords wordsOf(Refusal refusal, const QString& peer);
};

} // namespace ryn
