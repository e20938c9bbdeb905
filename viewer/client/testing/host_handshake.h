#pragma once

#include "platform/crypto/ed25519.h"
#include "platform/crypto/x25519.h"
#include "protocol/session/session_keys.h"
#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ryn::test {

// The host's half of a session for tests that play the host: the signed greeting, the check of
// the viewer's proof, and sealed messages under the host's keys.
class HostHandshake {
public:
    HostHandshake(QString machineID, QString passcode,
                  crypto::Ed25519PrivateKey identity = crypto::Ed25519PrivateKey::generate());

    // A `challenge` payload with a fresh challenge and ephemeral key; the proof must answer the
    // latest one.
    QByteArray challenge();
    // The host's session keys when the `authProof` payload is right for the latest challenge.
    std::optional<SessionKeys> acceptProof(QByteArrayView authProof) const;

    QByteArray identityPublicKey() const { return identity_.publicKey(); }

private:
    QString machineID_;
    QString passcode_;
    crypto::Ed25519PrivateKey identity_;
    std::optional<crypto::X25519PrivateKey> ephemeral_;
    QByteArray challenge_;
};

// Whole `encrypted` frames from the host, counter after counter.
class HostSealer {
public:
    explicit HostSealer(SessionKeys keys) : keys_(std::move(keys)) {}

    QByteArray seal(StreamMessage::Type type, const QByteArray& payload = {});
    // Any plaintext sealed under the next counter, whole frame or not.
    QByteArray sealPlaintext(const QByteArray& plaintext);
    // Sealed under a chosen counter, which the next seal does not follow.
    QByteArray sealWithCounter(StreamMessage::Type type, const QByteArray& payload, quint64 counter) const;

    // The viewer's sealed payload opened with the host's receive key; nothing when it does not open.
    std::optional<StreamMessage::Frame> open(QByteArrayView encryptedPayload) const;

private:
    SessionKeys keys_;
    SendCounter counter_;
};

} // namespace ryn::test
