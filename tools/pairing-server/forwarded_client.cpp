#include "tools/pairing-server/forwarded_client.h"

#include "platform/net/address_text.h"

#include <algorithm>

namespace ryn::pairing_server {

namespace {

bool isPort(QByteArrayView text)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    bool read = false;
    return text.toUInt(&read) <= 65535 && read;
}

} // namespace

std::optional<QHostAddress> forwardedClient(QByteArrayView entry)
{
    QByteArrayView host = entry.trimmed();
    // An IPv6 address is bracketed when a port follows it; an IPv4 address has one colon before
    // its port; a bare IPv6 address has more.
    QAbstractSocket::NetworkLayerProtocol written = QAbstractSocket::AnyIPProtocol;
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        const QByteArrayView rest = close < 0 ? QByteArrayView() : host.sliced(close + 1);
        if (close < 0 || !(rest.isEmpty() || (rest.startsWith(':') && isPort(rest.sliced(1)))))
            return std::nullopt;
        host = host.sliced(1, close - 1);
        written = QAbstractSocket::IPv6Protocol;
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
        const qsizetype colon = host.indexOf(':');
        if (!isPort(host.sliced(colon + 1)))
            return std::nullopt;
        host = host.first(colon);
        written = QAbstractSocket::IPv4Protocol;
    }
    const QHostAddress address = net::addressFromText(QString::fromLatin1(host));
    if (address.isNull() || (written != QAbstractSocket::AnyIPProtocol && address.protocol() != written))
        return std::nullopt;
    return address;
}

} // namespace ryn::pairing_server
