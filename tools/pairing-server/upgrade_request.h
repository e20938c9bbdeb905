#pragma once

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <QByteArray>
#include <QHostAddress>
#include <QStringView>

#include <optional>

// The HTTP request a client opens with, as the server weighs it before the WebSocket layer
// answers: whether it asks for a WebSocket at all, whether that request is whole, whether a page
// of another site sent it, and the client a trusted proxy names.
namespace ryn::pairing_server::UpgradeRequest {

using Request = boost::beast::http::request<boost::beast::http::empty_body>;

// The most a request's head may take, request line and fields together.
inline constexpr std::uint32_t longestHead = 8192;

// The request names "websocket" in its Upgrade field, whether or not the rest is right.
bool asksUpgrade(const Request& request);
// A GET over HTTP/1.1 asking to upgrade to "websocket", version 13, with a key of 16 bytes in
// base64: what the WebSocket layer may accept.
bool isWhole(const Request& request);
// No page sent it (native clients give no Origin), or the page came from this server: the
// Origin's host and port are those of the request's Host, or its host is `publicHost`. Browsers
// always give the Origin of the page that opens a WebSocket, so a page of another site cannot
// open one here for its visitors.
bool isOwnOrigin(const Request& request, QStringView publicHost);
// What a proxy in front of the server says of its client: the last entry of X-Forwarded-For,
// which is the one the proxy itself appended (`forwardedClient` reads it). Nothing when the
// request has no such field.
std::optional<QByteArray> forwardedFor(const Request& request);

// The replies to a request that is no WebSocket's, and to a page of another site.
QByteArray refusal();
QByteArray foreignOrigin();

} // namespace ryn::pairing_server::UpgradeRequest
