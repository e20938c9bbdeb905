/*
 * Splits a written "host[:port]" into its host and a strictly read port, returning nothing for
 * malformed text rather than guessing. A bracketed IPv6 host is unwrapped. Unbracketed text is
 * split only at a single colon, so a bare IPv6 address stays whole as the host.
 */
#include "platform/net/host_port.h"

#include <algorithm>

namespace ryn::net {

namespace {

std::optional<quint16> portOf(QStringView text)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // Decimal digits as a number is written, no sign and no leading zero ("05002" is no port), so
    // at most five of them.
    const bool leadingZero = text.size() > 1 && text.startsWith(u'0');
    if (text.isEmpty() || text.size() > 5 || leadingZero || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    // The text has at most five digits here, so toUInt cannot overflow. "65536" passes the digit
    // checks and is refused by the range test.
    const uint port = text.toUInt();
    return port <= 65535 ? std::optional(quint16(port)) : std::nullopt;
}

} // namespace

std::optional<HostPort> splitHostPort(QStringView text)
{
    QStringView host = text;
    std::optional<QStringView> portText;
    if (text.startsWith(u'[')) {
        // The first ']' closes the bracket: "[2001:db8::7]:4711" gives rest ":4711".
        const qsizetype close = text.indexOf(u']');
        const QStringView rest = close < 0 ? QStringView() : text.sliced(close + 1);
        if (close < 0 || !(rest.isEmpty() || rest.startsWith(u':')))
            return std::nullopt;
        host = text.sliced(1, close - 1);
        if (!host.contains(u':'))
            return std::nullopt;
        // An empty port after the colon, as in "[::1]:", is refused by portOf below.
        if (!rest.isEmpty())
            portText = rest.sliced(1);
    } else if (const qsizetype colon = text.indexOf(u':'); colon >= 0 && text.count(u':') == 1) {
        host = text.first(colon);
        portText = text.sliced(colon + 1);
    }
    // Refuses "[]:80", ":80" and the empty text.
    if (host.isEmpty())
        return std::nullopt;
    HostPort split{host.toString(), std::nullopt};
    if (portText) {
        split.port = portOf(*portText);
        if (!split.port)
            return std::nullopt;
    }
    return split;
}

} // namespace ryn::net
