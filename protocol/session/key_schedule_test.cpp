/*
 * Exercises the key schedule through a host and a viewer built from the stream layer. It covers a
 * fixed-input check of the derived bytes and a full handshake from signed greeting through proof
 * to sealed frames. It also checks the rules for passcodes, proof payload length and counters.
 * HostEnd plays the host with its identity, ephemeral key and challenge, while answer plays the
 * viewer. takeFrame and receiveSealed consume frames from the front of a byte buffer, so frames
 * are read in the order they were appended.
 */
#include "protocol/session/key_schedule.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ryn;
using crypto::Ed25519PrivateKey;
using crypto::X25519PrivateKey;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Both ends use the same machine ID in every test; its digits enter the key material, so a
// mismatch would change every key.
const QString machineID = QStringLiteral("123456782");
const QString passcode = QStringLiteral("482913");

// The host's side of one connection until the proof arrives.
struct HostEnd {
    Ed25519PrivateKey identity = Ed25519PrivateKey::generate();
    X25519PrivateKey ephemeral = X25519PrivateKey::generate();
    QByteArray challenge = StreamSecurity::randomBytes();

    // Hands the challenge, the tag for the machine ID, the ephemeral public key and the identity
    // to signHostHello and frames the result as a challenge message; the result is dereferenced,
    // so signing must succeed.
    QByteArray challengeFrame() const
    {
        return StreamMessage::encodeFrame(
            StreamMessage::challenge,
            *StreamSecurity::signHostHello(challenge, StreamSecurity::tagForID(machineID), ephemeral.publicKey(),
                                           identity));
    }

    // The keys when the proof holds for this host's own passcode.
    std::optional<SessionKeys> checkProof(QByteArrayView authProof) const
    {
        // The payload is the viewer's 32-byte ephemeral public key then the 32-byte proof;
        // anything shorter is refused before slicing, and bytes after the 64th are never read.
        if (authProof.size() < 64)
            return std::nullopt;
        const auto shared = StreamSecurity::sharedSecret(ephemeral, authProof.first(32));
        if (!shared)
            return std::nullopt;
        // The host supplies its own passcode and machine ID, so a viewer that used other digits
        // derives another auth key and its proof fails below.
        const auto schedule = KeySchedule::derive({*shared, passcode, machineID, challenge, ephemeral.publicKey(),
                                                   authProof.first(32), identity.publicKey()});
        // Keys are returned only once the proof holds, so a wrong passcode yields no session keys
        // at all.
        if (!schedule.acceptsProof(authProof.sliced(32, 32)))
            return std::nullopt;
        return schedule.forHost();
    }
};

// The viewer's answer to a greeting: its authProof payload and its keys.
struct ViewerAnswer {
    QByteArray authProof;
    SessionKeys keys;
};

// A fresh ephemeral key per answer; the proof appended to its public key forms the 64-byte payload
// checkProof expects.
ViewerAnswer answer(const StreamSecurity::HostHello& hello, const QString& viewerPasscode)
{
    const auto ephemeral = X25519PrivateKey::generate();
    const auto shared = StreamSecurity::sharedSecret(ephemeral, hello.ephPub);
    Q_ASSERT(shared);
    const auto schedule = KeySchedule::derive({*shared, viewerPasscode, machineID, hello.challenge, hello.ephPub,
                                               ephemeral.publicKey(), hello.idPub});
    return {ephemeral.publicKey() + schedule.proof, schedule.forViewer()};
}

// Decodes and removes the first frame from wire; the assert requires the buffer to already hold a
// whole frame.
StreamMessage::Frame takeFrame(QByteArray& wire)
{
    const auto decoded = StreamMessage::decodeFrame(wire);
    Q_ASSERT(decoded.outcome == StreamMessage::Decode::frame);
    return decoded.frame;
}

// The receive rule of both ends: open, apply the counter rule, take the inner frame.
std::optional<StreamMessage::Frame> receiveSealed(QByteArray& wire, const SessionKeys& keys, ReceiveCounter& counter,
                                                  std::optional<StreamSecurity::Failure>* failure = nullptr)
{
    const auto outer = takeFrame(wire);
    Q_ASSERT(outer.type == StreamMessage::encrypted);
    auto opened = StreamSecurity::open(outer.payload, keys.recv);
    // accept may mark opened as a replay, so failure is copied only after it runs; a frame that
    // failed to open is refused by the counter as well.
    const bool accepted = counter.accept(opened);
    if (failure)
        *failure = opened.failure;
    if (!accepted)
        return std::nullopt;
    // Even an accepted frame is dropped when its plaintext is not one whole inner frame.
    const auto inner = StreamMessage::decodeFrame(opened.plaintext);
    if (inner.outcome != StreamMessage::Decode::frame)
        return std::nullopt;
    return inner.frame;
}

} // namespace

class KeyScheduleTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;

private slots:
    // Values a second implementation of the schedule computed from the same inputs.
    void knownAnswer()
    {
        // Fixed keys, identity bytes and challenge make every derived value repeatable across
        // runs.
        const auto hostEphemeral = *X25519PrivateKey::fromRaw(
            hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
        const auto viewerEphemeral = *X25519PrivateKey::fromRaw(
            hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
        const QByteArray idPub = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
        const QByteArray challenge = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
        // X25519 gives both ends the same secret, so deriving it from the viewer's side covers the
        // host too.
        const auto shared = StreamSecurity::sharedSecret(viewerEphemeral, hostEphemeral.publicKey());
        QVERIFY(shared);
        const auto schedule = KeySchedule::derive({*shared, passcode, machineID, challenge,
                                                   hostEphemeral.publicKey(), viewerEphemeral.publicKey(), idPub});
        QCOMPARE(schedule.proof, hex("b14290d1a5f87dcb38c9650aaf1d940c50e0b001ef1049f2b15d0ffa965eb7fe"));
        QCOMPARE(schedule.viewerToHost.view(),
                 QByteArrayView(hex("d6132816fe27a17140a1004c1afd021f4f6c8c62105560b44040314d51c0478f")));
        QCOMPARE(schedule.hostToViewer.view(),
                 QByteArrayView(hex("88a34db5fd6209d9fb359eb3423ae1dc2fd84314a77b5927de64f86fb2fe5ad7")));
        QCOMPARE(schedule.forHost().send.view(), schedule.hostToViewer.view());
        QCOMPARE(schedule.forViewer().send.view(), schedule.viewerToHost.view());
    }

    void wholeHandshake()
    {
        // Pins go to a file in the test's temporary directory, so the first check finds no pin.
        UserDefaults defaults(config_.filePath("handshake.conf"));
        const HostEnd host;

        // Viewer: verify the greeting; nothing is pinned for this host yet.
        QByteArray toViewer = host.challengeFrame();
        const auto challenge = takeFrame(toViewer);
        QCOMPARE(challenge.type, StreamMessage::challenge);
        const auto hello = StreamSecurity::verifyHostHello(challenge.payload);
        QVERIFY(hello);
        QCOMPARE(hello->tag, 678);
        QCOMPARE(StreamSecurity::checkPinnedKey(hello->idPub, machineID, defaults), StreamSecurity::PinnedKey::none);
        // The key is kept aside and stored only after the first sealed frame opens below.
        const QByteArray pendingPin = hello->idPub;
        const auto viewer = answer(*hello, passcode);
        QByteArray toHost = StreamMessage::encodeFrame(StreamMessage::authProof, viewer.authProof);

        // Host: check the proof and take the keys.
        const auto proof = takeFrame(toHost);
        QCOMPARE(proof.payload.size(), 64);
        const auto hostKeys = host.checkProof(proof.payload);
        QVERIFY(hostKeys);

        SendCounter hostSend, viewerSend;
        ReceiveCounter hostReceive, viewerReceive;

        // Host to viewer; the first sealed frame that opens pins the host's key.
        toViewer += *StreamSecurity::sealFrame(StreamMessage::hello, "{\"w\":1920}", hostKeys->send, hostSend.next());
        const auto helloMessage = receiveSealed(toViewer, viewer.keys, viewerReceive);
        QVERIFY(helloMessage);
        QCOMPARE(helloMessage->type, StreamMessage::hello);
        QCOMPARE(helloMessage->payload, QByteArray("{\"w\":1920}"));
        QCOMPARE(viewerReceive.lastAccepted, quint64(1));
        defaults.setValue(*StreamSecurity::pinnedKeyName(machineID), pendingPin);
        QCOMPARE(StreamSecurity::checkPinnedKey(hello->idPub, machineID, defaults), StreamSecurity::PinnedKey::same);

        // Viewer to host, then a replay of that frame, then two frames in the wrong order.
        const QByteArray first = *StreamSecurity::sealFrame(StreamMessage::requestIDR, {}, viewer.keys.send,
                                                            viewerSend.next());
        const QByteArray second = *StreamSecurity::sealFrame(StreamMessage::keyEvent, hex("002401"), viewer.keys.send,
                                                             viewerSend.next());
        const QByteArray third = *StreamSecurity::sealFrame(StreamMessage::scroll, hex("0000000040000000"),
                                                            viewer.keys.send, viewerSend.next());
        // Counters arrive as 1, 1, 3, 2. The repeated 1 is not above the last accepted, and once 3
        // is taken 2 is no longer above it, so both come back as replay. 3 is accepted despite the
        // gap.
        toHost += first + first + third + second;
        std::optional<StreamSecurity::Failure> failure;
        QCOMPARE(receiveSealed(toHost, *hostKeys, hostReceive)->type, StreamMessage::requestIDR);
        QVERIFY(!receiveSealed(toHost, *hostKeys, hostReceive, &failure));
        QCOMPARE(failure, std::optional(StreamSecurity::Failure::replay));
        QCOMPARE(receiveSealed(toHost, *hostKeys, hostReceive)->type, StreamMessage::scroll);
        QVERIFY(!receiveSealed(toHost, *hostKeys, hostReceive, &failure));
        QCOMPARE(failure, std::optional(StreamSecurity::Failure::replay));
        QCOMPARE(hostReceive.lastAccepted, quint64(3));
        // All four frames were consumed, the two refused ones included.
        QVERIFY(toHost.isEmpty());

        // Each direction has its own key: a frame cannot be reflected back to its sender.
        QByteArray reflected = first;
        ReceiveCounter fresh;
        // first was sealed with viewerToHost but the viewer opens with hostToViewer, so it fails
        // as authentication, not replay, even with a fresh counter.
        QVERIFY(!receiveSealed(reflected, viewer.keys, fresh, &failure));
        QCOMPARE(failure, std::optional(StreamSecurity::Failure::authentication));
    }

    void proofNeedsThePasscode_data()
    {
        QTest::addColumn<QString>("viewerPasscode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right passcode") << passcode << true;
        // Accepted because only the passcode's digits enter the key material.
        QTest::newRow("grouped, the same digits") << "482 913" << true;
        QTest::newRow("wrong passcode") << "482914" << false;
        // An empty passcode contributes no digits, unlike the host's, so the proof fails.
        QTest::newRow("no passcode") << QString() << false;
    }

    void proofNeedsThePasscode()
    {
        QFETCH(QString, viewerPasscode);
        QFETCH(bool, accepted);
        const HostEnd host;
        QByteArray wire = host.challengeFrame();
        const auto hello = StreamSecurity::verifyHostHello(takeFrame(wire).payload);
        QVERIFY(hello);
        const auto viewer = answer(*hello, viewerPasscode);
        QCOMPARE(host.checkProof(viewer.authProof).has_value(), accepted);
    }

    void proofPayloadRules_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("64 bytes") << 0 << QByteArray() << true;
        QTest::newRow("bytes after the 64th are ignored") << 0 << QByteArray("tail") << true;
        // chopped(1) drops the last proof byte, leaving 63, which checkProof refuses by length.
        QTest::newRow("63 bytes") << 1 << QByteArray() << false;
    }

    void proofPayloadRules()
    {
        QFETCH(int, cut);
        QFETCH(QByteArray, extra);
        QFETCH(bool, accepted);
        const HostEnd host;
        QByteArray wire = host.challengeFrame();
        const auto viewer = answer(*StreamSecurity::verifyHostHello(takeFrame(wire).payload), passcode);
        QCOMPARE(host.checkProof(viewer.authProof.chopped(cut) + extra).has_value(), accepted);
    }

    void countersStartAtOne()
    {
        SendCounter send;
        QCOMPARE(send.next(), quint64(1));
        QCOMPARE(send.next(), quint64(2));
        ReceiveCounter receive;
        // A fresh ReceiveCounter refuses counter 0, so senders must start at 1.
        StreamSecurity::Opened zero{std::nullopt, 0, {}};
        QVERIFY(!receive.accept(zero));
        // Gaps are allowed: 9 is the first accepted and becomes lastAccepted.
        StreamSecurity::Opened afterGap{std::nullopt, 9, {}};
        QVERIFY(receive.accept(afterGap));
        // A failed open is refused whatever its counter, keeps its own failure and leaves
        // lastAccepted at 9.
        StreamSecurity::Opened broken{StreamSecurity::Failure::authentication, 10, {}};
        QVERIFY(!receive.accept(broken));
        QCOMPARE(broken.failure, std::optional(StreamSecurity::Failure::authentication));
        QCOMPARE(receive.lastAccepted, quint64(9));
    }
};

QTEST_GUILESS_MAIN(KeyScheduleTest)
#include "key_schedule_test.moc"
