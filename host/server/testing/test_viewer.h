#pragma once

#include "host/server/testing/frame_collector.h"
#include "platform/crypto/x25519.h"
#include "protocol/session/key_schedule.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

namespace ryn::test {

// A viewer's answer to the host's greeting: the authProof payload for that passcode and machine
// ID, proved with that viewer key, and the session keys it leads to.
struct Proof {
    QByteArray payload;
    SessionKeys keys;
};

inline Proof proofOf(const StreamSecurity::HostHello& hello, const QString& passcode, const QString& machineID,
                     const crypto::X25519PrivateKey& viewerKey = crypto::X25519PrivateKey::generate())
{
    const QByteArray viewerPub = viewerKey.publicKey();
    const auto shared = StreamSecurity::sharedSecret(viewerKey, hello.ephPub);
    const KeySchedule schedule =
        KeySchedule::derive({*shared, passcode, machineID, hello.challenge, hello.ephPub, viewerPub, hello.idPub});
    return {viewerPub + schedule.proof, schedule.forViewer()};
}

// A viewer written for the server's tests: it reads what the host sends, checks the signed
// greeting, answers with a proof for whatever passcode it is given, and sends plain, sealed or
// raw bytes. It lives on the test's thread.
class TestViewer {
public:
    // Connects to the server's port at `to`, from `from` when given.
    static std::unique_ptr<TestViewer> overTcp(quint16 port, const QHostAddress& from = QHostAddress(),
                                               const QHostAddress& to = QHostAddress(QHostAddress::LocalHost))
    {
        auto* socket = new QTcpSocket;
        if (!from.isNull())
            socket->bind(from);
        socket->connectToHost(to, port);
        return std::make_unique<TestViewer>(net::SessionConnection::adopt(socket));
    }

    explicit TestViewer(net::SessionConnection::Ptr end) : connection(std::move(end))
    {
        connection->start();
        frames = FrameCollector::reading(connection);
    }
    ~TestViewer() { connection->cancel(); }

    TestViewer(const TestViewer&) = delete;
    TestViewer& operator=(const TestViewer&) = delete;

    // The host's greeting, verified; nothing when none came in time or it does not verify.
    std::optional<StreamSecurity::HostHello> greeting(int timeoutMs = 10000)
    {
        if (!QTest::qWaitFor([this] { return frames->first(StreamMessage::challenge).has_value(); }, timeoutMs))
            return std::nullopt;
        return StreamSecurity::verifyHostHello(frames->first(StreamMessage::challenge)->payload);
    }

    // The authProof payload for the greeting under that passcode and machine ID; the keys it
    // leads to become the viewer's.
    QByteArray proofFor(const StreamSecurity::HostHello& hello, const QString& passcode, const QString& machineID,
                        const crypto::X25519PrivateKey& viewerKey = crypto::X25519PrivateKey::generate())
    {
        Proof proof = proofOf(hello, passcode, machineID, viewerKey);
        keys = proof.keys;
        frames->setOpenKey(keys->recv);
        return proof.payload;
    }

    // Greeting, proof, and the keys; false when no greeting came.
    bool prove(const QString& passcode, const QString& machineID,
               const crypto::X25519PrivateKey& viewerKey = crypto::X25519PrivateKey::generate())
    {
        const auto hello = greeting();
        if (!hello)
            return false;
        sendPlain(StreamMessage::authProof, proofFor(*hello, passcode, machineID, viewerKey));
        return true;
    }

    void sendPlain(StreamMessage::Type type, QByteArrayView payload)
    {
        connection->send(StreamMessage::encodeFrame(type, payload));
    }
    void sendSealed(StreamMessage::Type type, QByteArrayView payload, std::optional<quint64> counter = std::nullopt)
    {
        connection->send(sealed(type, payload, counter));
    }
    QByteArray sealed(StreamMessage::Type type, QByteArrayView payload, std::optional<quint64> counter = std::nullopt)
    {
        const quint64 used = counter.value_or(sendCounter.last + 1);
        sendCounter.last = std::max(sendCounter.last, used);
        return *StreamSecurity::sealFrame(type, payload, keys->send, used);
    }
    void sendRaw(const QByteArray& bytes) { connection->send(bytes); }

    bool waitClosed(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return frames->closed(); }, timeoutMs);
    }

    net::SessionConnection::Ptr connection;
    std::shared_ptr<FrameCollector> frames;
    std::optional<SessionKeys> keys;
    SendCounter sendCounter;
};

} // namespace ryn::test
