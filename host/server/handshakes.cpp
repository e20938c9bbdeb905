#include "host/server/handshakes.h"

namespace ryn {

std::optional<QByteArray> Handshakes::open(Raw connection, const HostCredentials& credentials)
{
    if (!credentials.signingKey)
        return std::nullopt;
    const QByteArray challenge = StreamSecurity::randomBytes();
    crypto::X25519PrivateKey eph = crypto::X25519PrivateKey::generate();
    const QByteArray ephPub = eph.publicKey();
    auto greeting = StreamSecurity::signHostHello(challenge, credentials.tag, ephPub, *credentials.signingKey);
    if (!greeting)
        return std::nullopt;
    StreamSecurity::HostHello hello{challenge, credentials.tag, ephPub, credentials.signingKey->publicKey()};
    pending_.insert_or_assign(connection, Pending{std::move(hello), std::move(eph)});
    return greeting;
}

std::optional<Handshakes::Pending> Handshakes::take(Raw connection)
{
    const auto it = pending_.find(connection);
    if (it == pending_.end())
        return std::nullopt;
    Pending pending = std::move(it->second);
    pending_.erase(it);
    return pending;
}

} // namespace ryn
