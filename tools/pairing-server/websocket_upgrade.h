#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The opening handshake of RFC 6455 as a server answers it.
namespace ryn::pairing_server::WebSocketUpgrade {

// The most a client's opening request may take, request line and headers together.
inline constexpr qsizetype longestRequest = 8192;

// The "101 Switching Protocols" reply to a whole opening request (up to and with its blank line):
// a GET of HTTP/1.1 asking to upgrade to "websocket", version 13, with a key of 16 bytes in
// base64. Nothing for anything else.
std::optional<QByteArray> accept(QByteArrayView request);
// The reply to anything else.
QByteArray refusal();

} // namespace ryn::pairing_server::WebSocketUpgrade
