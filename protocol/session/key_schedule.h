#pragma once

#include "platform/crypto/symmetric_key.h"
#include "protocol/session/session_keys.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace ryn {

// The handshake's key schedule, one code for the host, which checks the proof, and the viewer,
// which sends it; browser viewers compute the same bytes. Input keying material is the shared
// secret followed by the UTF-8 of passcode ":" machine ID, the salt is the host's challenge, and
// each key is HKDF-SHA256 with its own label.
struct KeySchedule {
    struct Inputs {
        QByteArrayView sharedSecret; // X25519 of this end's ephemeral key and the other end's
        QStringView passcode;        // the host's passcode; only its digits count
        QStringView machineID;       // the host's machine ID; only its digits count
        QByteArrayView challenge;    // the 32 bytes of the host's greeting
        QByteArrayView hostEphPub;
        QByteArrayView viewerEphPub;
        QByteArrayView hostIdPub;
    };

    // HMAC-SHA256 under the auth key of challenge, host ephemeral key, viewer ephemeral key and
    // host identity key: the viewer's proof that it knows the passcode.
    QByteArray proof;
    crypto::SymmetricKey viewerToHost;
    crypto::SymmetricKey hostToViewer;

    static KeySchedule derive(const Inputs& inputs);

    // Compares a received proof with the expected one in constant time.
    bool acceptsProof(QByteArrayView received) const;

    SessionKeys forHost() const { return {hostToViewer, viewerToHost}; }
    SessionKeys forViewer() const { return {viewerToHost, hostToViewer}; }
};

} // namespace ryn
