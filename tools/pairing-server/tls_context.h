#pragma once

#include <boost/asio/ssl/context.hpp>

#include <QString>

#include <memory>
#include <variant>

namespace ryn::pairing_server {

// The TLS listeners' settings from a PEM certificate chain (leaf first) and its unencrypted
// private key (RSA, EC or DSA): TLS 1.2 and later, the server's order of ciphers, no compression,
// no renegotiation, no client certificates. The reason, naming the option, when a file cannot be
// used.
std::variant<std::shared_ptr<boost::asio::ssl::context>, QString> serverTlsContext(const QString& certificateFile,
                                                                                   const QString& keyFile);

} // namespace ryn::pairing_server
