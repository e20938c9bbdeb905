/*
 * Judges the opening HTTP request with Beast's parsed fields. Upgrade and Connection are read as
 * comma-separated token lists, and the Sec-WebSocket-Key is decoded to check its length. The
 * Origin is compared with the public host or with the request's own Host field. X-Forwarded-For
 * gives up its last entry, and two fixed replies close refused connections.
 */
#include "tools/pairing-server/upgrade_request.h"

#include "platform/crypto/base64.h"

#include <boost/beast/http/rfc7230.hpp>

#include <QUrl>

namespace ryn::pairing_server::UpgradeRequest {

namespace {

namespace http = boost::beast::http;

constexpr qsizetype keySize = 16;

QByteArrayView viewOf(boost::beast::string_view text)
{
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// Because the field is split into tokens, "Connection: keep-alive, Upgrade" still has "upgrade".
bool hasToken(const Request& request, http::field field, const char* token)
{
    return http::token_list(request[field]).exists(token);
}

// "https://pair.example.net" and "pair.example.net" name the same place; so do ":443" and no port.
bool sameAuthority(const QUrl& origin, QByteArrayView host)
{
    const QUrl asked(origin.scheme() + QStringLiteral("://") + QString::fromLatin1(host));
    const int defaultPort = origin.scheme() == u"https" ? 443 : 80;
    return asked.isValid() && asked.path().isEmpty() && asked.userInfo().isEmpty() && !asked.host().isEmpty()
        && asked.host() == origin.host() && asked.port(defaultPort) == origin.port(defaultPort);
}

} // namespace

bool asksUpgrade(const Request& request)
{
    return hasToken(request, http::field::upgrade, "websocket");
}

bool isWhole(const Request& request)
{
    // A 16-byte key is 24 base64 characters; text that is not base64 gives no key.
    const auto key = crypto::decodeBase64(viewOf(request[http::field::sec_websocket_key]));
    return request.method() == http::verb::get && request.version() == 11 && asksUpgrade(request)
        && hasToken(request, http::field::connection, "upgrade") && request[http::field::sec_websocket_version] == "13"
        && key && key->size() == keySize;
}

bool isOwnOrigin(const Request& request, QStringView publicHost)
{
    const auto field = request.find(http::field::origin);
    // With no Origin field the request is taken as a native client's.
    if (field == request.end())
        return true;
    const QUrl origin(QString::fromLatin1(viewOf(field->value())), QUrl::StrictMode);
    const bool web = origin.scheme() == u"http" || origin.scheme() == u"https";
    if (!origin.isValid() || !web || origin.host().isEmpty())
        return false;
    // QUrl gives the host in lower case, so `publicHost` is lowered to match.
    if (!publicHost.isEmpty() && origin.host() == publicHost.toString().toLower())
        return true;
    return sameAuthority(origin, viewOf(request[http::field::host]));
}

std::optional<QByteArray> forwardedFor(const Request& request)
{
    std::optional<QByteArrayView> last;
    for (const auto& field : request) {
        if (boost::beast::iequals(field.name_string(), "x-forwarded-for"))
            last = viewOf(field.value());
    }
    if (!last)
        return std::nullopt;
    return last->sliced(last->lastIndexOf(',') + 1).trimmed().toByteArray();
}

QByteArray refusal()
{
    return "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

QByteArray foreignOrigin()
{
    return "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

} // namespace ryn::pairing_server::UpgradeRequest
