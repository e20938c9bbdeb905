/*
 * Reads host texts strictly through the system's inet_pton, first as IPv4 and then as IPv6.
 * dialledAddress also accepts a scope that names a local interface. endsInNumber flags names whose
 * last label is a number.
 */
#include "platform/net/address_text.h"

#include "base/control_characters.h"
#include "platform/net/interfaces.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace ryn::net {

QHostAddress addressFromText(QStringView text)
{
    // The system's reader stops at a NUL; any other byte it does not expect refuses the text.
    if (hasControlCharacter(text))
        return {};
    const QByteArray bytes = text.toUtf8();
    in_addr v4{};
    // inet_pton leaves the address in network order; ntohl turns it into the host-order number
    // that QHostAddress takes.
    if (inet_pton(AF_INET, bytes.constData(), &v4) == 1)
        return QHostAddress(ntohl(v4.s_addr));
    in6_addr v6{};
    if (inet_pton(AF_INET6, bytes.constData(), &v6) == 1)
        return QHostAddress(v6.s6_addr);
    return {};
}

QHostAddress dialledAddress(QStringView text)
{
    // The text is split at the first '%': "fe80::1%lo" gives fe80::1 with scope "lo". An IPv4
    // address, an empty scope or an unknown scope gives null.
    const qsizetype percent = text.indexOf(u'%');
    if (percent < 0)
        return addressFromText(text);
    QHostAddress address = addressFromText(text.first(percent));
    const QStringView scope = text.sliced(percent + 1);
    if (address.protocol() != QAbstractSocket::IPv6Protocol || !hasInterface(scope))
        return {};
    address.setScopeId(scope.toString());
    return address;
}

bool endsInNumber(QStringView name)
{
    if (name.endsWith(u'.'))
        name.chop(1);
    // One trailing dot is dropped first. The last label must be all decimal digits, or "0x" with
    // any hex digits, even none: "desk.0x" matches, but "desk.5a" and "1e100.net" do not.
    static const QRegularExpression number(QStringLiteral("(^|\\.)([0-9]+|0[xX][0-9A-Fa-f]*)$"));
    return number.match(name.toString()).hasMatch();
}

} // namespace ryn::net
