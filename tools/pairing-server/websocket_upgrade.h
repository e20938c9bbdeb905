#pragma once

#include "tools/pairing-server/http_request.h"

#include <QByteArray>

#include <optional>

// The opening handshake of RFC 6455 as a server answers it.
namespace ryn::pairing_server::WebSocketUpgrade {

// The request names "websocket" in its Upgrade field, whether or not the rest is right.
bool asksUpgrade(const HttpRequest& request);
// The "101 Switching Protocols" reply to a GET asking to upgrade to "websocket", version 13, with a
// key of 16 bytes in base64. Nothing for anything else.
std::optional<QByteArray> accept(const HttpRequest& request);
// The reply to anything else.
QByteArray refusal();

} // namespace ryn::pairing_server::WebSocketUpgrade
