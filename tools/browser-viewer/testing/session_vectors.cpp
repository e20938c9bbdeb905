// Prints, as one JSON object, the bytes of a viewer's handshake and of sealed frames as the
// project's own StreamSecurity and KeySchedule make them, from fixed keys, and the key codes the
// host plays characters' keys by: the browser viewer's modules are checked against them
// (testing/crypto_check.mjs).
#include "platform/crypto/ed25519.h"
#include "platform/crypto/hash.h"
#include "platform/crypto/x25519.h"
#include "platform/x11/key_code_table.h"
#include "protocol/session/input_payloads.h"
#include "protocol/session/key_schedule.h"
#include "protocol/session/stream_security.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace ryn;

namespace {

// 32 bytes that stand for a key or a challenge, the same on every run.
QByteArray fixed(const char* label)
{
    return crypto::sha256(QByteArrayView(label));
}

QString hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

QJsonObject sealed(const char* key, const crypto::SymmetricKey& secret, quint64 counter, StreamMessage::Type type,
                   const QByteArray& payload)
{
    const QByteArray frame = StreamMessage::encodeFrame(type, payload);
    return {
        {"key", key},
        // As text: a JSON number cannot hold every 64-bit counter.
        {"counter", QString::number(counter)},
        {"frame", hex(frame)},
        {"payload", hex(*StreamSecurity::seal(frame, secret, counter))},
        {"encryptedFrame", hex(*StreamSecurity::sealFrame(type, payload, secret, counter))},
    };
}

// The code of the key that gives each Latin-1 character on a US layout (its X key symbol is its
// code point), by the character.
QJsonObject characterKeyCodes()
{
    QJsonObject codes;
    for (char32_t character = U' '; character <= U'\xff'; ++character) {
        if (const std::optional<quint16> code = KeyCodeTable::code(character))
            codes.insert(QString::fromUcs4(&character, 1), *code);
    }
    return codes;
}

QByteArray changed(QByteArray bytes, qsizetype index)
{
    bytes[index] = char(bytes.at(index) ^ 0x01);
    return bytes;
}

} // namespace

int main()
{
    const auto identity = *crypto::Ed25519PrivateKey::fromRaw(fixed("host identity"));
    const auto hostEphemeral = *crypto::X25519PrivateKey::fromRaw(fixed("host ephemeral"));
    const auto viewerEphemeral = *crypto::X25519PrivateKey::fromRaw(fixed("viewer ephemeral"));
    const QByteArray challenge = fixed("challenge");
    const int tag = 4660;
    const QString passcode = QStringLiteral("123 456");
    const QString machineID = QStringLiteral("123456782");

    const QByteArray hello = *StreamSecurity::signHostHello(challenge, tag, hostEphemeral.publicKey(), identity);
    const QByteArray shared = *StreamSecurity::sharedSecret(viewerEphemeral, hostEphemeral.publicKey());
    const KeySchedule schedule = KeySchedule::derive({
        .sharedSecret = shared,
        .passcode = passcode,
        .machineID = machineID,
        .challenge = challenge,
        .hostEphPub = hostEphemeral.publicKey(),
        .viewerEphPub = viewerEphemeral.publicKey(),
        .hostIdPub = identity.publicKey(),
    });

    const QByteArray helloJson = R"({"w":1920,"h":1080,"displays":1,"current":0})";
    const QJsonObject vectors{
        {"hello", hex(hello)},
        {"challenge", hex(challenge)},
        {"tag", tag},
        {"hostEphemeralPublic", hex(hostEphemeral.publicKey())},
        {"identityPublic", hex(identity.publicKey())},
        {"badHellos", QJsonArray{hex(changed(hello, 0)), hex(changed(hello, 40)), hex(changed(hello, 98)),
                                 hex(changed(hello, 120)), hex(hello.first(162))}},
        {"viewerEphemeralPrivate", hex(viewerEphemeral.raw())},
        {"viewerEphemeralPublic", hex(viewerEphemeral.publicKey())},
        {"sharedSecret", hex(shared)},
        {"passcode", passcode},
        {"machineID", machineID},
        {"proof", hex(schedule.proof)},
        {"viewerToHost", hex(schedule.viewerToHost.view())},
        {"hostToViewer", hex(schedule.hostToViewer.view())},
        {"sealed", QJsonArray{
                       sealed("viewerToHost", schedule.viewerToHost, 1, StreamMessage::requestIDR, {}),
                       sealed("viewerToHost", schedule.viewerToHost, 2, StreamMessage::mouseMove, input::MouseMove{0.5f, 0.25f}.encode()),
                       sealed("hostToViewer", schedule.hostToViewer, 7, StreamMessage::hello, helloJson),
                       sealed("hostToViewer", schedule.hostToViewer, 0x0102030405060708ull, StreamMessage::frame,
                              QByteArray(100000, 'v')),
                   }},
        {"keyCodes", characterKeyCodes()},
    };
    QTextStream(stdout) << QJsonDocument(vectors).toJson(QJsonDocument::Compact) << '\n';
    return 0;
}
