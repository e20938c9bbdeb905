/*
 * Answers a host's signed challenge. The greeting is verified, its tag is matched against the
 * dialled machine ID, and its identity key is checked against the one pinned for that ID. The
 * shared secret comes from the viewer key and the host's ephemeral key. The key schedule binds the
 * secret to the passcode, the ID, the challenge and all three public keys, and gives the proof and
 * the viewer-side session keys. Each check returns its own Failure before any later step runs, and
 * failureText maps each Failure to the text shown.
 */
#include "viewer/client/viewer_handshake.h"

#include "base/user_defaults.h"
#include "platform/crypto/x25519.h"
#include "protocol/session/key_schedule.h"
#include "protocol/session/stream_security.h"

namespace ryn {

ViewerHandshake::Outcome ViewerHandshake::answer(QByteArrayView challenge, QStringView machineID, QStringView passcode,
                                                 const crypto::X25519PrivateKey& viewerKey, const UserDefaults& defaults)
{
    const auto hello = StreamSecurity::verifyHostHello(challenge);
    if (!hello)
        return Failure::badHello;
    // A proof under another ID than the host's own could only fail, and would count against this
    // viewer as a wrong passcode.
    if (hello->tag != StreamSecurity::tagForID(machineID))
        return machineID.isEmpty() ? Failure::idNeeded : Failure::otherMachine;
    // Set only when no key is pinned yet; a pinned key that matches leaves it empty.
    std::optional<QByteArray> hostKeyToPin;
    switch (StreamSecurity::checkPinnedKey(hello->idPub, machineID, defaults)) {
    // A changed key stops the handshake before any key agreement or proof.
    case StreamSecurity::PinnedKey::changed:
        return Failure::hostKeyChanged;
    case StreamSecurity::PinnedKey::none:
        hostKeyToPin = hello->idPub;
        break;
    case StreamSecurity::PinnedKey::same:
        break;
    }
    const QByteArray ownPub = viewerKey.publicKey();
    // Fails when the host's ephemeral key is one the agreement rejects.
    const auto secret = StreamSecurity::sharedSecret(viewerKey, hello->ephPub);
    if (!secret)
        return Failure::keyAgreement;
    const KeySchedule schedule = KeySchedule::derive({
        .sharedSecret = *secret,
        .passcode = passcode,
        .machineID = machineID,
        .challenge = hello->challenge,
        .hostEphPub = hello->ephPub,
        .viewerEphPub = ownPub,
        .hostIdPub = hello->idPub,
    });
    // The viewer's public key comes first, then the proof tag.
    return Answer{ownPub + schedule.proof, schedule.forViewer(), std::move(hostKeyToPin)};
}

UserText ViewerHandshake::failureText(Failure failure, QStringView machineID)
{
    // badHello leaves the switch and gets the text after it, as does any value not listed.
    switch (failure) {
    case Failure::hostKeyChanged:
        // Both the changed-key text and the other-machine text name the dialled ID.
        return UserText(QStringLiteral("screen.handshake.keyChanged"), {machineID.toString()});
    case Failure::keyAgreement:
        return UserText(QStringLiteral("screen.handshake.keyAgreement"));
    case Failure::idNeeded:
        return UserText(QStringLiteral("screen.handshake.idNeeded"));
    case Failure::otherMachine:
        return UserText(QStringLiteral("screen.handshake.otherMachine"), {machineID.toString()});
    case Failure::badHello:
        break;
    }
    return UserText(QStringLiteral("screen.handshake.badHello"));
}

} // namespace ryn
