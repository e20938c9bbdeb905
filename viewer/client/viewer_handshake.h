#pragma once

#include "protocol/session/session_keys.h"
#include "protocol/store/user_text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

namespace ryn {

class UserDefaults;

namespace crypto {
class X25519PrivateKey;
}

// The viewer's answer to a host's signed challenge: the greeting checked against the key pinned
// for the host's machine ID, an X25519 agreement with the host's fresh key, the proof that this
// viewer knows the passcode, and the session keys. Writes nothing: a key seen for the first time is
// handed back to be pinned once the host's first sealed frame has opened, that is once the host has
// shown that it knows the passcode too.
struct ViewerHandshake {
    enum class Failure {
        badHello,       // short, of another version, or not signed by the key it carries
        hostKeyChanged, // signed by another key than the one pinned for this ID
        keyAgreement,   // the host's ephemeral key is not one the agreement takes
        idNeeded,       // dialled without an ID, but the host's tag says it has one to prove under
        otherMachine,   // the host's tag is not the dialled ID's: another machine answered
    };

    struct Answer {
        QByteArray authProof; // the viewer's ephemeral public key, then the proof tag: 64 bytes
        SessionKeys keys;     // from the viewer's side: send is viewer to host
        std::optional<QByteArray> hostKeyToPin; // the identity key, when none is pinned yet
    };

    using Outcome = std::variant<Answer, Failure>;

    // `machineID` and `passcode` are the digits the viewer dialled with, `viewerKey` the key its
    // dial proves with.
    static Outcome answer(QByteArrayView challenge, QStringView machineID, QStringView passcode,
                          const crypto::X25519PrivateKey& viewerKey, const UserDefaults& defaults);

    // The text the viewer shows when the handshake fails.
    static UserText failureText(Failure failure, QStringView machineID);
};

} // namespace ryn
