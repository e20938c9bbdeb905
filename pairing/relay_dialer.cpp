/*
 * Reads the pairing server's JSON replies into tickets, failures and host states, and turns a
 * pairing-server host text into a WebSocket URL or a probe endpoint. Each reader goes key by key:
 * a key of the wrong type or range falls back to its default instead of failing the reply. The one
 * exception is a whole-number port outside 0-65535, which spoils the whole ticket. The hint table
 * is shared by HostState::fromReply and hintName, so a name read from the wire and the name
 * written for it are the same text. makeConnection builds on serverURL, while stunEndpoint parses
 * the host text on its own.
 */
#include "pairing/relay_dialer.h"

#include "platform/net/host_port.h"

#include <QJsonArray>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace ryn {

namespace {

using Why = RelayDialer::HostState::Why;

// One wire name per Why value, matched exactly and case-sensitively, so "Asleep" stays
// unspecified.
constexpr std::array<std::pair<Why, QLatin1StringView>, 4> hintNames{{
    {Why::asleep, QLatin1StringView("asleep")},
    {Why::offline, QLatin1StringView("offline")},
    {Why::unknown, QLatin1StringView("unknown")},
    {Why::unspecified, QLatin1StringView("unspecified")},
}};

bool isLoopbackHost(QStringView host)
{
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

// A JSON number above 0; nothing for any other value.
std::optional<double> positiveNumber(const QJsonValue& value)
{
    // The negated comparison also rejects NaN, and isfinite rejects infinity.
    if (!value.isDouble() || !(value.toDouble() > 0) || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

// Seconds since 1970 as a date; nothing beyond the range of milliseconds a date holds.
std::optional<QDateTime> dateFromSeconds(double seconds)
{
    const double milliseconds = seconds * 1000.0;
    // Checked before the cast because converting a double beyond qint64 is undefined; for example
    // 1e300 s gives 1e303 ms and is refused, and NaN fails the comparison too.
    if (!(std::abs(milliseconds) < double(std::numeric_limits<qint64>::max())))
        return std::nullopt;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
    // A count within qint64 can still lie outside QDateTime's own range and give an invalid date.
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

std::optional<QString> nonEmptyText(const QJsonValue& value)
{
    return value.isString() && !value.toString().isEmpty() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Empty unless the value is a list of texts only.
QStringList textList(const QJsonValue& value)
{
    QStringList texts;
    // A value that is not an array reads as an empty array and so gives an empty list.
    for (const QJsonValue item : value.toArray()) {
        // One non-text item discards the whole list: ["a",2] gives none.
        if (!item.isString())
            return {};
        texts << item.toString();
    }
    return texts;
}

} // namespace

UserText RelayDialer::Failure::text() const
{
    // Every kind except network maps to a fixed key with no arguments; network falls out of the
    // switch so its detail is carried along.
    switch (kind) {
    case Kind::unavailable:
        return UserText(QStringLiteral("screen.relay.unavailable"));
    case Kind::rateLimit:
        return UserText(QStringLiteral("screen.relay.rateLimit"));
    case Kind::badID:
        return UserText(QStringLiteral("screen.relay.badID"));
    case Kind::expired:
        return UserText(QStringLiteral("screen.relay.expired"));
    case Kind::network:
        break;
    }
    return UserText(QStringLiteral("screen.relay.network"), {detail});
}

RelayDialer::Failure RelayDialer::Failure::fromReason(const QJsonValue& reason)
{
    const QString text = reason.isString() ? reason.toString() : QString();
    // Exact, case-sensitive matches: "Expired" or a numeric reason becomes unavailable.
    if (text == u"rate_limit")
        return {Kind::rateLimit, {}};
    if (text == u"expired")
        return {Kind::expired, {}};
    if (text == u"bad_request")
        return {Kind::badID, {}};
    return {Kind::unavailable, {}};
}

RelayDialer::HostState RelayDialer::HostState::fromReply(const QJsonObject& reply)
{
    HostState state;
    const QJsonValue hint = reply.value(QLatin1StringView("hint"));
    // The names are distinct, so at most one entry matches; no match leaves unspecified.
    for (const auto& [why, name] : hintNames) {
        if (hint.isString() && hint.toString() == name)
            state.why = why;
    }
    state.asleepFor = positiveNumber(reply.value(QLatin1StringView("asleep_for")));
    if (const auto wakeAt = positiveNumber(reply.value(QLatin1StringView("wake_at"))))
        state.wakeAt = dateFromSeconds(*wakeAt);
    return state;
}

QLatin1StringView RelayDialer::HostState::hintName(Why why)
{
    for (const auto& [each, name] : hintNames) {
        if (each == why)
            return name;
    }
    return QLatin1StringView("unspecified");
}

RelayDialer::TicketResult RelayDialer::ticketFromReply(const QJsonObject& reply)
{
    const QJsonValue session = reply.value(QLatin1StringView("session"));
    // A "type" of exactly "ticket" and a text "session" are both needed; otherwise the reply is a
    // refusal, so a ticket type with no session and reason "rate_limit" gives rateLimit.
    if (reply.value(QLatin1StringView("type")) != QJsonValue(QStringLiteral("ticket")) || !session.isString())
        return Failure::fromReason(reply.value(QLatin1StringView("reason")));
    Ticket ticket;
    ticket.session = session.toString();
    ticket.lan = nonEmptyText(reply.value(QLatin1StringView("lan")));
    ticket.stun = nonEmptyText(reply.value(QLatin1StringView("stun")));
    ticket.peerCands = textList(reply.value(QLatin1StringView("peer_cands")));
    if (const QJsonValue punchAt = reply.value(QLatin1StringView("punch_at")); punchAt.isDouble())
        ticket.punchAt = dateFromSeconds(punchAt.toDouble() / 1000.0);
    const QJsonValue port = reply.value(QLatin1StringView("port"));
    // A fractional port such as 5.5 is skipped and leaves 0; the range check runs last and
    // discards the fields already read.
    if (port.isDouble() && std::trunc(port.toDouble()) == port.toDouble()) {
        // A port no socket can have: the ticket leads nowhere.
        if (port.toDouble() < 0 || port.toDouble() > 65535)
            return Failure{Failure::Kind::unavailable, {}};
        ticket.port = quint16(port.toDouble());
    }
    return ticket;
}

PairingSocket::Ptr RelayDialer::makeConnection(QStringView serverHost)
{
    auto url = serverURL(serverHost);
    // A refusal still yields a socket, one with an empty URL that fails when started, so callers
    // see every outcome through the socket.
    if (const auto* refusal = std::get_if<QString>(&url))
        return PairingSocket::failing(*refusal);
    return PairingSocket::make(std::get<QUrl>(url));
}

std::variant<QUrl, QString> RelayDialer::serverURL(QStringView serverHost)
{
    const qsizetype slash = serverHost.indexOf(QLatin1Char('/'));
    // Only the text before the first slash is searched, so "pair.example.net/a@b" is accepted.
    if ((slash < 0 ? serverHost : serverHost.first(slash)).contains(QLatin1Char('@')))
        return QStringLiteral("địa chỉ máy chủ ghép nối không được có phần người dùng trước \"@\": %1")
            .arg(serverHost);
    // StrictMode makes QUrl reject text such as a non-numeric port or an unbracketed IPv6 address.
    QUrl url(QStringLiteral("wss://") + serverHost.toString() + QStringLiteral("/ws"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("địa chỉ máy chủ ghép nối không hợp lệ: %1").arg(serverHost);
    if (isLoopbackHost(url.host()))
        url.setScheme(QStringLiteral("ws"));
    return url;
}

bool RelayDialer::isWebSocketClose(const PairingSocket::Received& message)
{
    return message.kind == PairingSocket::Received::Kind::close;
}

QString RelayDialer::stunEndpoint(QStringView serverHost, quint16 port)
{
    QStringView first = serverHost;
    // The first non-empty piece wins; if every piece is empty, first stays the whole text.
    for (const QStringView piece : serverHost.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        first = piece;
        break;
    }
    const auto written = net::splitHostPort(first);
    if (!written)
        return QString();
    // IPv6 hosts get their brackets back so the port separator stays unambiguous: 2001:db8::7
    // becomes [2001:db8::7]:5922.
    const QString host = written->host.contains(u':') ? u'[' + written->host + u']' : written->host;
    return host + u':' + QString::number(port);
}

} // namespace ryn
