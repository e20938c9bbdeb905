/*
 * Answers the server side of a WebSocket opening handshake. A request gets the 101 reply only if
 * all of these hold: it is a GET, its Upgrade field names websocket, its Connection field names
 * upgrade, it asks for version 13, and its key decodes to exactly 16 bytes. Callers send refusal()
 * for anything else.
 */
#include "tools/pairing-server/websocket_upgrade.h"

#include "platform/crypto/base64.h"

#include <QCryptographicHash>
#include <QList>

namespace ryn::pairing_server::WebSocketUpgrade {

namespace {

constexpr QByteArrayView acceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr qsizetype keySize = 16;

// A comma-separated header value holds `token`, in any case.
bool hasToken(QByteArrayView value, QByteArrayView token)
{
    // Matches each comma-separated item after trimming and ignoring case, so "keep-alive, Upgrade"
    // holds "upgrade"; an empty field yields one empty item and no match.
    for (const QByteArrayView item : value.toByteArray().split(',')) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool asksUpgrade(const HttpRequest& request)
{
    return hasToken(request.field("upgrade"), "websocket");
}

std::optional<QByteArray> accept(const HttpRequest& request)
{
    const QByteArray key = request.field("sec-websocket-key");
    const auto keyBytes = crypto::decodeBase64(key);
    if (request.method != "GET" || !asksUpgrade(request) || !hasToken(request.field("connection"), "upgrade")
        || request.field("sec-websocket-version") != "13" || !keyBytes || keyBytes->size() != keySize)
        return std::nullopt;
    // The key is hashed as the client sent it, still in base64 text, not as its decoded bytes,
    // followed by the fixed value RFC 6455 appends.
    const QByteArray answer = QCryptographicHash::hash(key + acceptGuid.toByteArray(), QCryptographicHash::Sha1).toBase64();
    return QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: ")
        + answer + "\r\n\r\n";
}

QByteArray refusal()
{
    return "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

} // namespace ryn::pairing_server::WebSocketUpgrade
