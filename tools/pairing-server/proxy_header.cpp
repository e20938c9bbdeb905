#include "tools/pairing-server/proxy_header.h"

#include "platform/net/address_text.h"

#include <QList>
#include <QtEndian>

namespace ryn::pairing_server::ProxyHeader {

namespace {

using Outcome = Result::Outcome;

constexpr QByteArrayView lineStart = "PROXY ";
constexpr QByteArrayView binaryStart("\r\n\r\n\0\r\nQUIT\n", 12);

constexpr quint8 version2 = 0x20;
constexpr quint8 commandLocal = 0x0;
constexpr quint8 commandProxy = 0x1;
constexpr quint8 tcpOverIPv4 = 0x11;
constexpr quint8 tcpOverIPv6 = 0x21;

// `bytes` and `signature` agree as far as both go: nothing tells yet that it is no header.
bool mayBegin(QByteArrayView bytes, QByteArrayView signature)
{
    const qsizetype common = std::min(bytes.size(), signature.size());
    return bytes.first(common) == signature.first(common);
}

std::optional<quint16> portOf(QByteArrayView text)
{
    bool ok = false;
    const uint port = text.toByteArray().toUInt(&ok);
    return ok && port <= 65535 && !text.startsWith('+') ? std::optional<quint16>(quint16(port)) : std::nullopt;
}

// "PROXY TCP4 192.0.2.1 198.51.100.2 56324 443\r\n".
Result line(QByteArrayView bytes)
{
    const qsizetype end = bytes.indexOf("\r\n");
    if (end < 0)
        return Result{bytes.size() < longestLine ? Outcome::more : Outcome::broken, 0, {}};
    const qsizetype length = end + 2;
    if (length > longestLine)
        return Result{Outcome::broken, 0, {}};
    const QList<QByteArray> words = bytes.first(end).toByteArray().split(' ');
    if (words.value(1) == "UNKNOWN")
        return Result{Outcome::read, length, std::nullopt};
    if (words.size() != 6 || (words[1] != "TCP4" && words[1] != "TCP6"))
        return Result{Outcome::broken, 0, {}};
    const QHostAddress address = net::addressFromText(QString::fromLatin1(words[2]));
    const auto protocol = words[1] == "TCP4" ? QAbstractSocket::IPv4Protocol : QAbstractSocket::IPv6Protocol;
    const auto port = portOf(words[4]);
    if (address.isNull() || address.protocol() != protocol || !port
        || net::addressFromText(QString::fromLatin1(words[3])).isNull() || !portOf(words[5]))
        return Result{Outcome::broken, 0, {}};
    return Result{Outcome::read, length, Client{address, *port}};
}

// The signature, then version and command, family and protocol, the length of the rest, and the
// addresses: source, destination, source port, destination port.
Result binary(QByteArrayView bytes)
{
    if (bytes.size() < 16)
        return Result{Outcome::more, 0, {}};
    const auto* head = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype length = 16 + qFromBigEndian<quint16>(head + 14);
    const quint8 version = head[12] & 0xF0;
    const quint8 command = head[12] & 0x0F;
    if (version != version2 || (command != commandLocal && command != commandProxy) || length > longestBinary)
        return Result{Outcome::broken, 0, {}};
    if (bytes.size() < length)
        return Result{Outcome::more, 0, {}};
    if (command == commandLocal)
        return Result{Outcome::read, length, std::nullopt};
    const uchar* addresses = head + 16;
    if (head[13] == tcpOverIPv4 && length >= 16 + 12)
        return Result{Outcome::read, length, Client{QHostAddress(qFromBigEndian<quint32>(addresses)),
                                                    qFromBigEndian<quint16>(addresses + 8)}};
    if (head[13] == tcpOverIPv6 && length >= 16 + 36)
        return Result{Outcome::read, length, Client{QHostAddress(addresses), qFromBigEndian<quint16>(addresses + 32)}};
    return Result{Outcome::read, length, std::nullopt};
}

} // namespace

Result parse(QByteArrayView bytes)
{
    if (bytes.startsWith(lineStart))
        return line(bytes);
    if (bytes.size() >= binaryStart.size() && bytes.startsWith(binaryStart))
        return binary(bytes);
    if (mayBegin(bytes, lineStart) || mayBegin(bytes, binaryStart))
        return Result{Outcome::more, 0, {}};
    return Result{Outcome::none, 0, {}};
}

} // namespace ryn::pairing_server::ProxyHeader
