#pragma once

#include <QByteArrayView>
#include <QHostAddress>

#include <optional>

namespace ryn::pairing_server {

// The client one entry of X-Forwarded-For names: its address alone ("192.0.2.7", "2001:db8::7",
// "[2001:db8::7]"), or with the client's port after it, as some proxies write it
// ("192.0.2.7:4711", "[2001:db8::7]:4711"), each address only in the forms net::addressFromText
// reads. Nothing for any other text.
std::optional<QHostAddress> forwardedClient(QByteArrayView entry);

} // namespace ryn::pairing_server
