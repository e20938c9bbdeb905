#pragma once

#include "base/user_defaults.h"
#include "platform/crypto/chacha_poly.h"
#include "platform/crypto/ed25519.h"
#include "platform/crypto/symmetric_key.h"
#include "platform/crypto/x25519.h"
#include "protocol/session/stream_message.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace ryn {

// What both ends of a session share to secure it: the host's signed greeting, the X25519
// agreement, the sealing of frames under counter nonces, the pinning of host identity keys on
// first use; and the rules for machine IDs and passcodes. Browser viewers speak the greeting, the
// sealed payload and the labels too, so their bytes are fixed.
struct StreamSecurity {
    // The host's greeting of one connection, as the viewer verified it.
    struct HostHello {
        QByteArray challenge; // 32 random bytes the host chose for this connection
        int tag = 0;          // the host's tag; 16 bits on the wire
        QByteArray ephPub;    // the host's X25519 public key for this connection
        QByteArray idPub;     // the host's Ed25519 identity public key
    };

    enum class Failure {
        malformed,      // too short to be a sealed payload
        authentication, // the cipher refused it: another key, a changed byte, another counter
        replay,         // it opened, but its counter is not above the last one accepted
    };

    // An `encrypted` payload opened: the counter it was sealed under and the plaintext, or why
    // it was refused.
    struct Opened {
        std::optional<Failure> failure;
        quint64 counter = 0;
        QByteArray plaintext;
    };

    enum class PinnedKey { none = 0, same = 1, changed = 2 };

    static constexpr qsizetype challengeSize = 32;
    static constexpr qsizetype keySize = 32;
    static constexpr qsizetype helloSize = 163;
    static constexpr char helloVersion = 0x02;
    static constexpr qsizetype counterSize = 8;
    // What the greeting's signature covers comes after this label. The identity key signs nothing
    // else that begins with it, so no other signature of the key passes for a greeting.
    static constexpr QByteArrayView helloLabel = "ryndo-hs2";
    // Counter, tag and at least one byte of ciphertext.
    static constexpr qsizetype minSealedSize = counterSize + crypto::ChaChaPoly::tagSize + 1;

    // The host's challenge: 32 bytes from the system's cryptographic random generator.
    static QByteArray randomBytes();

    // The 163-byte greeting: version, challenge, tag, ephemeral key, identity key, and the
    // identity key's signature over a label and all of that. Nothing unless the challenge and the
    // ephemeral key are 32 bytes each.
    static std::optional<QByteArray> signHostHello(QByteArrayView challenge, int tag, QByteArrayView ephPub,
                                                   const crypto::Ed25519PrivateKey& signingKey);
    // Nothing for a greeting that is short, of another version, or not signed by the identity key
    // it carries. Bytes after the 163rd are ignored.
    static std::optional<HostHello> verifyHostHello(QByteArrayView payload);

    // Nothing when the peer's key is not a 32-byte key the agreement accepts.
    static std::optional<QByteArray> sharedSecret(const crypto::X25519PrivateKey& own, QByteArrayView peerPublicKey);

    // An `encrypted` payload: the counter (8 bytes, big-endian), the ciphertext, the 16-byte tag.
    // The nonce is four zero bytes and the counter. Nothing only when the cipher fails.
    static std::optional<QByteArray> seal(QByteArrayView plaintext, const crypto::SymmetricKey& key, quint64 counter);
    // The whole `encrypted` frame that carries the message (type, payload) sealed, built in one
    // buffer: the same bytes as framing the message, sealing it and framing the result.
    static std::optional<QByteArray> sealFrame(StreamMessage::Type type, QByteArrayView payload,
                                               const crypto::SymmetricKey& key, quint64 counter);
    // The same for a payload in two pieces, `head` then `rest` (a media frame's time stamp, then
    // its data), sealed as one payload without first being copied together.
    static std::optional<QByteArray> sealFrame(StreamMessage::Type type, QByteArrayView head, QByteArrayView rest,
                                               const crypto::SymmetricKey& key, quint64 counter);
    // Counter order is the caller's business (ReceiveCounter).
    static Opened open(QByteArrayView payload, const crypto::SymmetricKey& key);

    // False when the lengths differ; otherwise compares every byte, without an early exit.
    static bool constantTimeEqual(QByteArrayView a, QByteArrayView b);

    // The user-defaults key of a host's pinned identity key: "ryndo.hostkey." and the digits of
    // its machine ID; nothing when the ID has no digits.
    static std::optional<QString> pinnedKeyName(QStringView machineID);
    // Compares with the pinned key; reads only, never pins.
    static PinnedKey checkPinnedKey(QByteArrayView idPub, QStringView machineID,
                                    const UserDefaults& defaults = UserDefaults::standard());
    // Whether a key is pinned for the machine: a host met before, whose greeting must show it.
    static bool hasPinnedKey(QStringView machineID, const UserDefaults& defaults);

    // Machine IDs are 9 digits whose last is the Luhn check digit of the first 8; passcodes are
    // 6 digits. Every rule looks only at the digits of a text, so blanks and dashes do not count.

    // The Luhn check digit (ISO/IEC 7812-1) of the digits as a payload; 0 for an empty text.
    static int luhnCheckDigit(QStringView digits);
    static bool isValidDeviceID(QStringView text);
    // A valid ID that is its 9 ASCII digits and nothing else: the form an ID is kept and shown
    // in, whatever a server or a file hands over around the digits.
    static bool isExactDeviceID(QStringView text);
    // The number written by the 6th to 8th digits of a 9-digit ID; 0 for any other text.
    static int tagForID(QStringView text);
    // Weak: not 6 digits, one of the well-known codes, or a run that rises or falls by one.
    static bool isWeakPasscode(QStringView text);
    // At most `mostDigits` digits of the text in groups of `groupSize` separated by one blank.
    static QString groupDigits(QStringView text, int groupSize, int mostDigits);
    static QString digitsOnly(QStringView text);
};

} // namespace ryn
