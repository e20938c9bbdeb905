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
    for (const QByteArrayView item : value.toByteArray().split(',')) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isRequestLine(QByteArrayView line)
{
    const QList<QByteArray> parts = line.toByteArray().split(' ');
    return parts.size() == 3 && parts[0] == "GET" && parts[1].startsWith('/') && parts[2] == "HTTP/1.1";
}

} // namespace

std::optional<QByteArray> accept(QByteArrayView request)
{
    if (request.size() > longestRequest || !request.endsWith("\r\n\r\n"))
        return std::nullopt;
    const QList<QByteArray> lines = request.chopped(4).toByteArray().split('\n');
    if (!isRequestLine(lines.first().trimmed()))
        return std::nullopt;
    QByteArray upgrade, connection, version, key;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = lines[i].first(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "upgrade")
            upgrade = value;
        else if (name == "connection")
            connection = value;
        else if (name == "sec-websocket-version")
            version = value;
        else if (name == "sec-websocket-key")
            key = value;
    }
    const auto keyBytes = crypto::decodeBase64(key);
    if (!hasToken(upgrade, "websocket") || !hasToken(connection, "upgrade") || version != "13" || !keyBytes
        || keyBytes->size() != keySize)
        return std::nullopt;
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
