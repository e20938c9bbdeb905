/*
 * Normalises peer address texts and decides which of them may connect directly. The decision
 * depends on whether direct LAN connections are switched on. For a refused peer it picks the
 * reason, then the panel text and the log words for that reason. The address test works on text: a
 * four-number dotted form is checked as IPv4, and anything else is checked by its IPv6 prefix.
 */
#include "host/server/local_network.h"

#include <QList>

namespace ryn {

QString LocalNetwork::peerAddressText(const QHostAddress& address)
{
    // A null address gives an empty text, which the filter refuses in both modes.
    return address.isNull() ? QString() : peerAddressText(address.toString());
}

QString LocalNetwork::peerAddressText(QStringView text)
{
    // The scope is cut off: "fe80::1%en0" becomes "fe80::1".
    const qsizetype scope = text.indexOf(QLatin1Char('%'));
    QStringView host = scope < 0 ? text : text.first(scope);
    if (host.startsWith(QLatin1String("::ffff:"), Qt::CaseInsensitive))
        host = host.sliced(7);
    return host.toString();
}

bool LocalNetwork::isLocalNetworkAddress(QStringView text, bool allowsDirectLAN)
{
    if (text == QLatin1String("127.0.0.1") || text == QLatin1String("::1"))
        return true;
    if (!allowsDirectLAN)
        return false;
    // Pieces that do not parse as numbers are skipped. Only text with exactly four numeric pieces
    // is judged as IPv4.
    QList<int> numbers;
    for (QStringView piece : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = piece.toInt(&ok);
        if (ok)
            numbers.append(number);
    }
    if (numbers.size() == 4) {
        const int a = numbers[0];
        const int b = numbers[1];
        return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
    }
    const QString lower = text.toString().toLower();
    // Lowercasing first makes "FD00::1" match the "fd" prefix.
    return lower.startsWith(QLatin1String("fc")) || lower.startsWith(QLatin1String("fd"))
           || lower.startsWith(QLatin1String("fe80"));
}

std::optional<LocalNetwork::Refusal> LocalNetwork::refusalOf(QStringView text, bool allowsDirectLAN)
{
    if (isLocalNetworkAddress(text, allowsDirectLAN))
        return std::nullopt;
    // While the switch is off, its reason wins even for a public address.
    return allowsDirectLAN ? Refusal::outside : Refusal::directOff;
}

LocalNetwork::RefusalWords LocalNetwork::wordsOf(Refusal refusal, const QString& peer)
{
    // The switch has no default: `outside` breaks out to the shared return after it.
    switch (refusal) {
    case Refusal::directOff:
        return {UserText(QStringLiteral("client.refused.directOff"), {peer}),
                QStringLiteral("đang tắt nối thẳng trong mạng nội bộ")};
    case Refusal::outside:
        break;
    }
    return {UserText(QStringLiteral("client.refused.outside"), {peer}), QStringLiteral("ngoài mạng nội bộ")};
}

} // namespace ryn
