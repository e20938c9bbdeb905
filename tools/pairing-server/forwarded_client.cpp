/*
 * Reads one X-Forwarded-For entry as a client address, dropping any port, and gives nothing when
 * its host part is not an address.
 */
#include "tools/pairing-server/forwarded_client.h"

#include "platform/net/address_text.h"
#include "platform/net/host_port.h"

namespace ryn::pairing_server {

std::optional<QHostAddress> forwardedClient(QByteArrayView entry)
{
    const auto written = net::splitHostPort(QString::fromLatin1(entry.trimmed()));
    const QHostAddress address = written ? net::addressFromText(written->host) : QHostAddress();
    if (address.isNull())
        return std::nullopt;
    return address;
}

} // namespace ryn::pairing_server
