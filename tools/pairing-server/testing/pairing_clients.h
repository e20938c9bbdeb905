#pragma once

// Clients of the pairing server for tests, on the test's own thread: a WebSocket that keeps what it
// hears in order, and a host that registers with its key.

#include "platform/crypto/base64.h"
#include "platform/crypto/ed25519.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebSocket>

#include <memory>
#include <optional>

namespace ryn::test {

// One message as the client heard it.
struct HeardMessage {
    enum class Kind { text, binary };
    Kind kind = Kind::text;
    QByteArray bytes;

    std::optional<QJsonObject> object() const
    {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        return kind == Kind::text && document.isObject() ? std::optional<QJsonObject>(document.object()) : std::nullopt;
    }
    QString type() const { return object() ? object()->value(QLatin1StringView("type")).toString() : QString(); }
};

class PairingClient {
public:
    // How long a test waits for the server at most.
    static constexpr int patienceMs = 20000;

    // Opens ws://host/ws at once; `largest` bounds what it takes.
    explicit PairingClient(const QString& host, qint64 largest = 16 * 1024 * 1024) : socket_(std::make_unique<QWebSocket>())
    {
        socket_->setMaxAllowedIncomingMessageSize(quint64(largest));
        socket_->setMaxAllowedIncomingFrameSize(quint64(largest));
        QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, socket_.get(),
                         [this](const QString& text) { heard_.append(HeardMessage{HeardMessage::Kind::text, text.toUtf8()}); });
        QObject::connect(socket_.get(), &QWebSocket::binaryMessageReceived, socket_.get(),
                         [this](const QByteArray& bytes) { heard_.append(HeardMessage{HeardMessage::Kind::binary, bytes}); });
        QObject::connect(socket_.get(), &QWebSocket::aboutToClose, socket_.get(), [this] { closeFrame_ = !closing_; });
        QObject::connect(socket_.get(), &QWebSocket::disconnected, socket_.get(), [this] { ended_ = true; });
        socket_->open(QUrl(QStringLiteral("ws://%1/ws").arg(host)));
    }

    QWebSocket& socket() { return *socket_; }

    bool waitConnected()
    {
        return QTest::qWaitFor([this] { return socket_->state() == QAbstractSocket::ConnectedState || ended_; },
                               patienceMs)
            && socket_->state() == QAbstractSocket::ConnectedState;
    }

    void send(const QJsonObject& object)
    {
        socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }

    const QList<HeardMessage>& heard() const { return heard_; }

    // Waits for the next message, of those not looked at yet, whose "type" is `type`; nothing when
    // the socket ends or the wait runs out first.
    std::optional<QJsonObject> next(const QString& type, int timeoutMs = patienceMs)
    {
        std::optional<QJsonObject> found;
        (void)QTest::qWaitFor(
            [&] {
                for (; read_ < heard_.size() && !found; ++read_) {
                    if (heard_[read_].type() == type)
                        found = heard_[read_].object();
                }
                return found.has_value() || ended_;
            },
            timeoutMs);
        return found;
    }

    bool waitEnded(int timeoutMs = patienceMs)
    {
        return QTest::qWaitFor([this] { return ended_; }, timeoutMs);
    }
    bool ended() const { return ended_; }
    // The server ended the socket with a close frame (not by dropping the connection).
    bool closedByFrame() const { return closeFrame_; }

    void close()
    {
        closing_ = true;
        socket_->close();
    }

private:
    std::unique_ptr<QWebSocket> socket_;
    QList<HeardMessage> heard_;
    qsizetype read_ = 0;
    bool ended_ = false;
    bool closing_ = false;
    bool closeFrame_ = false;
};

// The answer a key gives to a challenge's nonce text.
inline QJsonObject answerTo(const QString& nonce, const crypto::Ed25519PrivateKey& key)
{
    const QByteArray signature = key.sign(crypto::decodeBase64(nonce.toLatin1()).value_or(QByteArray()));
    return QJsonObject{{QStringLiteral("sig"), QString::fromLatin1(signature.toBase64())}};
}

// A host's hello with its key, as the app says it.
inline QJsonObject hostHello(const crypto::Ed25519PrivateKey& key)
{
    return {{QStringLiteral("v"), 1},
            {QStringLiteral("role"), QStringLiteral("host")},
            {QStringLiteral("pub"), QString::fromLatin1(key.publicKey().toBase64())},
            {QStringLiteral("port"), 5910}};
}

// A host's control connection: it says hello with its key (and an ID when it has one) and answers
// the challenge with its signature.
class PairingHost : public PairingClient {
public:
    explicit PairingHost(const QString& server, crypto::Ed25519PrivateKey key = crypto::Ed25519PrivateKey::generate())
        : PairingClient(server), key_(std::move(key))
    {
    }

    const crypto::Ed25519PrivateKey& key() const { return key_; }

    // The hello's keys beyond "v", "role", "pub" and "port".
    void hello(const QJsonObject& extra = {})
    {
        QJsonObject hello = hostHello(key_);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            hello.insert(it.key(), it.value());
        send(hello);
    }

    // Hello, challenge, answer: the "ready" that registers it; nothing when something else came.
    std::optional<QJsonObject> registerAs(const QString& id = QString(), const QJsonObject& extra = {})
    {
        if (!waitConnected())
            return std::nullopt;
        QJsonObject withID = extra;
        if (!id.isEmpty())
            withID.insert(QStringLiteral("id"), id);
        hello(withID);
        const auto challenge = next(QStringLiteral("challenge"));
        if (!challenge)
            return std::nullopt;
        send(answerTo(challenge->value(QLatin1StringView("nonce")).toString(), key_));
        return next(QStringLiteral("ready"));
    }

    // The key that takes the host's side of `session`, from the offer of its call, waited for
    // when it has not come yet; nothing when no such offer comes.
    std::optional<QString> joinKeyOf(const QString& session)
    {
        std::optional<QString> key;
        (void)QTest::qWaitFor(
            [&] {
                for (const HeardMessage& message : heard()) {
                    const auto offer = message.object();
                    if (offer && message.type() == u"offer" && offer->value(QLatin1StringView("session")) == session)
                        key = offer->value(QLatin1StringView("key")).toString();
                }
                return key.has_value() || ended();
            },
            patienceMs);
        return key;
    }

private:
    crypto::Ed25519PrivateKey key_;
};

} // namespace ryn::test
