/*
 * Plays the host's side of the key exchange and of message sealing. challenge() stores a fresh
 * ephemeral key and challenge and returns them signed with the identity key. acceptProof() derives
 * the session keys from that stored pair and the viewer's reply, so it must come after
 * challenge(). HostSealer then seals outgoing frames under the host's send key, one counter after
 * another, and opens the viewer's frames under its receive key.
 */
#include "viewer/client/testing/host_handshake.h"

#include "protocol/session/key_schedule.h"
#include "protocol/session/stream_security.h"

namespace ryn::test {

HostHandshake::HostHandshake(QString machineID, QString passcode, crypto::Ed25519PrivateKey identity)
    : machineID_(std::move(machineID)), passcode_(std::move(passcode)), identity_(std::move(identity))
{
}

QByteArray HostHandshake::challenge()
{
    // Both are replaced on each call, so acceptProof checks only against the latest pair.
    ephemeral_ = crypto::X25519PrivateKey::generate();
    challenge_ = StreamSecurity::randomBytes();
    return *StreamSecurity::signHostHello(challenge_, StreamSecurity::tagForID(machineID_), ephemeral_->publicKey(),
                                          identity_);
}

std::optional<SessionKeys> HostHandshake::acceptProof(QByteArrayView authProof) const
{
    // The payload is the viewer's ephemeral public key followed by a proof of the same length.
    // Without an earlier challenge, or at any other total length, it is refused.
    if (!ephemeral_ || authProof.size() != 2 * StreamSecurity::keySize)
        return std::nullopt;
    const QByteArrayView viewerEphPub = authProof.first(StreamSecurity::keySize);
    const auto secret = StreamSecurity::sharedSecret(*ephemeral_, viewerEphPub);
    if (!secret)
        return std::nullopt;
    const QByteArray hostEphPub = ephemeral_->publicKey();
    const QByteArray idPub = identity_.publicKey();
    const KeySchedule schedule = KeySchedule::derive({
        .sharedSecret = *secret,
        .passcode = passcode_,
        .machineID = machineID_,
        .challenge = challenge_,
        .hostEphPub = hostEphPub,
        .viewerEphPub = viewerEphPub,
        .hostIdPub = idPub,
    });
    // The second half must be the proof that the schedule derives from all these inputs, passcode
    // included.
    if (!schedule.acceptsProof(authProof.sliced(StreamSecurity::keySize)))
        return std::nullopt;
    return schedule.forHost();
}

QByteArray HostSealer::seal(StreamMessage::Type type, const QByteArray& payload)
{
    // Each call takes the next counter; sealWithCounter in between leaves the counter where it
    // was.
    return sealWithCounter(type, payload, counter_.next());
}

QByteArray HostSealer::sealPlaintext(const QByteArray& plaintext)
{
    return StreamMessage::encodeFrame(StreamMessage::encrypted, *StreamSecurity::seal(plaintext, keys_.send, counter_.next()));
}

QByteArray HostSealer::sealWithCounter(StreamMessage::Type type, const QByteArray& payload, quint64 counter) const
{
    return *StreamSecurity::sealFrame(type, payload, keys_.send, counter);
}

std::optional<StreamMessage::Frame> HostSealer::open(QByteArrayView encryptedPayload) const
{
    StreamSecurity::Opened opened = StreamSecurity::open(encryptedPayload, keys_.recv);
    if (opened.failure)
        return std::nullopt;
    StreamMessage::Decoded decoded = StreamMessage::decodeFrame(opened.plaintext);
    if (decoded.outcome != StreamMessage::Decode::frame)
        return std::nullopt;
    return decoded.frame;
}

} // namespace ryn::test
