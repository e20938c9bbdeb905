/*
 * Builds and checks the host's signed greeting, seals and opens session payloads with the
 * ChaChaPoly cipher, and reads pinned host identity keys from user defaults. signHostHello writes
 * the greeting and verifyHostHello reads it back at fixed offsets, so the offsets below and the
 * header's sizes must change together. seal and both sealFrame overloads go through sealInto,
 * which writes the counter, the ciphertext and the tag next to each other. open takes that layout
 * apart and leaves counter order to the caller. checkPinnedKey and hasPinnedKey both use
 * pinnedKeyName to find a stored key.
 */
#include "protocol/session/stream_security.h"

#include "base/big_endian.h"
#include "base/digits.h"
#include "platform/crypto/random.h"

#include <QtEndian>

#include <openssl/crypto.h>

#include <array>
#include <initializer_list>

namespace ryn {

namespace {

// The signature covers the label followed by the first 99 bytes of the greeting.
constexpr qsizetype signedHelloSize = 99;
// Fixed greeting offsets. The version byte and the 32-byte challenge put the 2-byte tag at 33, so
// the ephemeral key starts at 35 and the identity key at 35 + 32 = 67. The identity key ends at
// 99, where the 64-byte signature begins: 99 + 64 = 163 = helloSize.
constexpr qsizetype ephPubOffset = 35;
constexpr qsizetype idPubOffset = 67;
constexpr auto tagSize = crypto::ChaChaPoly::tagSize;
// Every pin name starts with this, so changing it hides every pin stored under the old prefix from
// checkPinnedKey and hasPinnedKey.
const QString pinPrefix = QStringLiteral("ryndo.hostkey.");

// Signer and verifier both build the signed message here, so the label and the greeting bytes are
// always joined the same way on both sides.
QByteArray signedMessage(QByteArrayView hello)
{
    QByteArray message;
    message.reserve(StreamSecurity::helloLabel.size() + hello.size());
    message.append(StreamSecurity::helloLabel);
    message.append(hello);
    return message;
}

// The nonce is zeroed, then the counter is written big-endian from byte 4, so counter 1 gives
// eleven zero bytes and then 0x01. Equal counters under one key give equal nonces, so each counter
// is meant to be used once per key.
crypto::ChaChaPoly::Nonce nonceFor(quint64 counter)
{
    crypto::ChaChaPoly::Nonce nonce{};
    qToBigEndian(counter, nonce.data() + 4);
    return nonce;
}

// Writes counter, ciphertext of the parts and tag into `out`, which has room for all of them.
bool sealInto(char* out, const crypto::SymmetricKey& key, quint64 counter, std::initializer_list<QByteArrayView> parts)
{
    // The ciphertext is as long as the joined parts, so their total locates the tag. For parts of
    // 3 and 4 bytes, the ciphertext fills out[8..14] and the tag starts at out[15].
    qsizetype plaintextSize = 0;
    for (QByteArrayView part : parts)
        plaintextSize += part.size();
    // The counter travels in clear so that open can rebuild the nonce. No associated data is
    // passed, but a changed counter gives another nonce, so the tag no longer matches.
    qToBigEndian(counter, out);
    return crypto::ChaChaPoly::seal(key, nonceFor(counter), {}, parts, out + StreamSecurity::counterSize,
                                    out + StreamSecurity::counterSize + plaintextSize);
}

} // namespace

QByteArray StreamSecurity::randomBytes()
{
    return crypto::randomBytes(challengeSize);
}

std::optional<QByteArray> StreamSecurity::signHostHello(QByteArrayView challenge, int tag, QByteArrayView ephPub,
                                                        const crypto::Ed25519PrivateKey& signingKey)
{
    // Checked before writing because verifyHostHello reads fixed offsets: a 31-byte challenge
    // would shift every later field by one.
    if (challenge.size() != challengeSize || ephPub.size() != keySize)
        return std::nullopt;
    QByteArray hello;
    hello.reserve(helloSize);
    BigEndianWriter writer(hello);
    writer.u8(helloVersion);
    writer.bytes(challenge);
    // Only the low 16 bits travel: 70000 is written as 0x1170 and reads back as 4464.
    writer.u16(quint16(tag & 0xFFFF));
    writer.bytes(ephPub);
    writer.bytes(signingKey.publicKey());
    // Signs the label plus the 99 bytes written so far; the signature is appended after them, so
    // it covers every byte before it.
    const QByteArray signature = signingKey.sign(signedMessage(hello));
    // A signature of any other length would break the 163-byte layout, so no greeting is returned.
    if (signature.size() != crypto::Ed25519PrivateKey::signatureSize)
        return std::nullopt;
    writer.bytes(signature);
    return hello;
}

std::optional<StreamSecurity::HostHello> StreamSecurity::verifyHostHello(QByteArrayView payload)
{
    // front() is read only after the size check, so an empty payload never reaches it. Any bytes
    // past 163 are never read.
    if (payload.size() < helloSize || payload.front() != helloVersion)
        return std::nullopt;
    const QByteArrayView idPub = payload.sliced(idPubOffset, keySize);
    // Verifies with the key the greeting itself carries. Whether that key belongs to the expected
    // host is left to checkPinnedKey.
    if (!crypto::ed25519Verify(idPub, signedMessage(payload.first(signedHelloSize)),
                               payload.sliced(signedHelloSize, crypto::Ed25519PrivateKey::signatureSize)))
        return std::nullopt;
    // Fields are copied out, so the result outlives payload; the tag is read big-endian at offset
    // 33.
    return HostHello{
        .challenge = payload.sliced(1, challengeSize).toByteArray(),
        .tag = qFromBigEndian<quint16>(payload.data() + 1 + challengeSize),
        .ephPub = payload.sliced(ephPubOffset, keySize).toByteArray(),
        .idPub = idPub.toByteArray(),
    };
}

std::optional<QByteArray> StreamSecurity::sharedSecret(const crypto::X25519PrivateKey& own,
                                                       QByteArrayView peerPublicKey)
{
    return own.sharedSecret(peerPublicKey);
}

std::optional<QByteArray> StreamSecurity::seal(QByteArrayView plaintext, const crypto::SymmetricKey& key,
                                               quint64 counter)
{
    // Uninitialized memory is enough because sealInto writes every byte: 8 counter bytes, the
    // ciphertext and 16 tag bytes, so 25 bytes for a one-byte plaintext.
    QByteArray sealed(counterSize + plaintext.size() + tagSize, Qt::Uninitialized);
    if (!sealInto(sealed.data(), key, counter, {plaintext}))
        return std::nullopt;
    return sealed;
}

std::optional<QByteArray> StreamSecurity::sealFrame(StreamMessage::Type type, QByteArrayView payload,
                                                    const crypto::SymmetricKey& key, quint64 counter)
{
    // An empty head makes this produce the same bytes as the two-piece overload given the joined
    // payload.
    return sealFrame(type, {}, payload, key, counter);
}

std::optional<QByteArray> StreamSecurity::sealFrame(StreamMessage::Type type, QByteArrayView head, QByteArrayView rest,
                                                    const crypto::SymmetricKey& key, quint64 counter)
{
    // outer header | counter | sealed (inner header | head | rest) | tag, all in one buffer.
    const qsizetype payloadSize = head.size() + rest.size();
    // The inner header is built on the stack and sealed as the first part, so the message is never
    // framed into a separate buffer.
    std::array<char, StreamMessage::headerSize> innerHeader;
    StreamMessage::writeHeader(innerHeader.data(), type, payloadSize);
    // Everything after the outer header; for a 7-byte payload this is 8 + headerSize + 7 + 16.
    const qsizetype sealedSize = counterSize + innerHeader.size() + payloadSize + tagSize;
    QByteArray frame(StreamMessage::headerSize + sealedSize, Qt::Uninitialized);
    // The outer header announces the encrypted type with the sealed length, and that sealed region
    // is what a receiver passes to open.
    StreamMessage::writeHeader(frame.data(), StreamMessage::encrypted, sealedSize);
    // The parts are sealed in the order inner header, head, rest, which gives the same bytes as
    // sealing their concatenation.
    if (!sealInto(frame.data() + StreamMessage::headerSize, key, counter,
                  {QByteArrayView(innerHeader.data(), innerHeader.size()), head, rest}))
        return std::nullopt;
    return frame;
}

StreamSecurity::Opened StreamSecurity::open(QByteArrayView payload, const crypto::SymmetricKey& key)
{
    // Payloads shorter than 25 bytes cannot hold the counter, the tag and one byte of ciphertext.
    if (payload.size() < minSealedSize)
        return {Failure::malformed, 0, {}};
    // Read before authentication but returned only on success; every failure reports counter 0.
    const quint64 counter = qFromBigEndian<quint64>(payload.data());
    const QByteArrayView ciphertext = payload.sliced(counterSize, payload.size() - counterSize - tagSize);
    QByteArray plaintext(ciphertext.size(), Qt::Uninitialized);
    // A changed counter gives another nonce, so tampering with the clear counter fails here as
    // authentication, like any other changed byte.
    if (!crypto::ChaChaPoly::open(key, nonceFor(counter), {}, ciphertext, payload.last(tagSize), plaintext.data()))
        return {Failure::authentication, 0, {}};
    return {std::nullopt, counter, std::move(plaintext)};
}

bool StreamSecurity::constantTimeEqual(QByteArrayView a, QByteArrayView b)
{
    // Lengths are compared first and openly, so only the length can leak. CRYPTO_memcmp then takes
    // the same time wherever the first difference lies. Two empty views are equal.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

std::optional<QString> StreamSecurity::pinnedKeyName(QStringView machineID)
{
    // Only the digits form the name, so "123 456 782" and "123456782" share one pin.
    const QString digits = digitsOf(machineID);
    if (digits.isEmpty())
        return std::nullopt;
    return pinPrefix + digits;
}

StreamSecurity::PinnedKey StreamSecurity::checkPinnedKey(QByteArrayView idPub, QStringView machineID,
                                                         const UserDefaults& defaults)
{
    // Checked first, so the dereference below always has a name. An empty stored value counts as
    // no pin.
    if (!hasPinnedKey(machineID, defaults))
        return PinnedKey::none;
    // Any difference in length or content gives changed rather than none, because a pin exists.
    return constantTimeEqual(defaults.data(*pinnedKeyName(machineID)), idPub) ? PinnedKey::same : PinnedKey::changed;
}

bool StreamSecurity::hasPinnedKey(QStringView machineID, const UserDefaults& defaults)
{
    const auto name = pinnedKeyName(machineID);
    // False both when the ID has no digits and when the stored value is empty.
    return name && !defaults.data(*name).isEmpty();
}

} // namespace ryn
