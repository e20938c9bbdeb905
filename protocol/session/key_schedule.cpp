/*
 * Derives the viewer's proof of the passcode and one key for each direction from a single input
 * keying material. It uses HKDF-SHA256 salted by the host's challenge, then checks a received
 * proof against the derived one.
 */
#include "protocol/session/key_schedule.h"

#include "base/digits.h"
#include "platform/crypto/hkdf.h"
#include "platform/crypto/hmac.h"

namespace ryn {

namespace {

// Distinct labels keep the three keys independent even though they share material and salt.
constexpr QByteArrayView authLabel = "ryndo-auth-v2";
constexpr QByteArrayView viewerToHostLabel = "ryndo-session-c2s-v2";
constexpr QByteArrayView hostToViewerLabel = "ryndo-session-s2c-v2";

} // namespace

KeySchedule KeySchedule::derive(const Inputs& inputs)
{
    QByteArray ikm = inputs.sharedSecret.toByteArray();
    // Only digits count, so "482 913" and "482913" give the same material and the same keys.
    ikm.append((digitsOf(inputs.passcode) + QLatin1Char(':') + digitsOf(inputs.machineID)).toUtf8());
    const auto key = [&](QByteArrayView label) {
        // HKDF gives exactly the bytes asked for, so the key is always made.
        return *crypto::SymmetricKey::fromBytes(
            crypto::hkdfSha256(ikm, inputs.challenge, label, crypto::SymmetricKey::size));
    };
    const auto authKey = key(authLabel);
    QByteArray transcript = inputs.challenge.toByteArray();
    // Both ends must append in this order, or their proofs differ.
    transcript.append(inputs.hostEphPub).append(inputs.viewerEphPub).append(inputs.hostIdPub);
    return KeySchedule{
        .proof = crypto::hmacSha256(authKey.view(), transcript),
        .viewerToHost = key(viewerToHostLabel),
        .hostToViewer = key(hostToViewerLabel),
    };
}

bool KeySchedule::acceptsProof(QByteArrayView received) const
{
    return StreamSecurity::constantTimeEqual(received, proof);
}

} // namespace ryn
