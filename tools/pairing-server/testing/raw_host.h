#pragma once

// A host and a caller written by hand on TCP sockets, from source addresses of the test's choosing,
// which Qt's WebSocket cannot pick: many hosts behind a few addresses, their calls from others.

#include "tools/pairing-server/client_messages.h"
#include "tools/pairing-server/testing/raw_client.h"

#include <QJsonDocument>

#include <optional>

namespace ryn::test {

// A host's control connection: it says hello with its key, answers the challenge with its
// signature, learns the key of each call's offer, and pings as the app does.
class RawHost {
public:
    RawHost(quint16 port, const QHostAddress& from, crypto::Ed25519PrivateKey key = crypto::Ed25519PrivateKey::generate())
        : client_(port, QHostAddress(QHostAddress::LocalHost), from), key_(std::move(key))
    {
    }

    // Hello, challenge, answer: the ID its "ready" gave; nothing when something else came.
    std::optional<QString> registerAs()
    {
        if (!client_.upgrade(upgradeRequest()).startsWith("HTTP/1.1 101"))
            return std::nullopt;
        send(hostHello(key_));
        const auto challenge = next(QStringLiteral("challenge"));
        if (!challenge)
            return std::nullopt;
        send(answerTo(challenge->value(QLatin1StringView("nonce")).toString(), key_));
        const auto ready = next(QStringLiteral("ready"));
        return ready ? std::optional(ready->value(QLatin1StringView("id")).toString()) : std::nullopt;
    }

    // The join of the host's side of `session`, with the key its offer carried; nothing when no
    // such offer comes.
    std::optional<QJsonObject> joinOf(const QString& session)
    {
        for (;;) {
            const auto offer = next(QStringLiteral("offer"));
            if (!offer)
                return std::nullopt;
            if (offer->value(QLatin1StringView("session")) == session)
                return join(session, QStringLiteral("host"), offer->value(QLatin1StringView("key")).toString());
        }
    }

    void ping() { send(QJsonObject{{QStringLiteral("op"), QStringLiteral("ping")}}); }
    QTcpSocket& socket() { return client_.socket(); }

private:
    void send(const QJsonObject& object) { client_.sendFrame(0x81, QJsonDocument(object).toJson(QJsonDocument::Compact)); }

    // The next message, of those not looked at yet, whose "type" is `type`.
    std::optional<QJsonObject> next(const QString& type)
    {
        for (;;) {
            const QList<QByteArray> heard = client_.read(int(looked_ + 1));
            if (heard.size() <= looked_)
                return std::nullopt;
            const auto object = pairing_server::objectOf(heard[looked_++]);
            if (object && object->value(QLatin1StringView("type")) == type)
                return object;
        }
    }

    RawClient client_;
    crypto::Ed25519PrivateKey key_;
    qsizetype looked_ = 0;
};

// A viewer's call to `target` from `from`: the session of its ticket; nothing when refused.
inline std::optional<QString> sessionOfCallFrom(quint16 port, const QHostAddress& from, const QString& target)
{
    RawClient caller(port, QHostAddress(QHostAddress::LocalHost), from);
    if (!caller.upgrade(upgradeRequest()).startsWith("HTTP/1.1 101"))
        return std::nullopt;
    caller.sendFrame(0x81, QJsonDocument(call(target)).toJson(QJsonDocument::Compact));
    const auto ticket = pairing_server::objectOf(caller.read(1).value(0));
    if (!ticket || ticket->value(QLatin1StringView("type")).toString() != u"ticket")
        return std::nullopt;
    return ticket->value(QLatin1StringView("session")).toString();
}

} // namespace ryn::test
