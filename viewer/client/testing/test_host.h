#pragma once

#include "protocol/session/stream_message.h"
#include "viewer/client/testing/host_handshake.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

namespace ryn::test {

// A host for the viewer's tests, on 127.0.0.1 and a free port, on the thread that makes it: it
// greets each connection with a signed challenge, checks the proof (a wrong one gets a plain
// authFailed and the connection closed), then sends a sealed hello. It records every byte each
// viewer sent and the messages they carried, and sends whatever a test crafts.
class TestHost : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString machineID = QStringLiteral("123456782");
        QString passcode = QStringLiteral("424242");
        bool helloAfterProof = true;
    };

    // One viewer connection as the host saw it.
    struct Viewer {
        QPointer<QTcpSocket> socket;
        QByteArray received; // every byte, as it arrived
        QByteArray unread;
        QList<StreamMessage::Type> plainTypes; // types of the frames that came unsealed
        QList<StreamMessage::Frame> messages;  // opened sealed messages, in order
        std::optional<HostSealer> sealer;
        bool proofRefused = false;
    };

    explicit TestHost(Options options, crypto::Ed25519PrivateKey identity = crypto::Ed25519PrivateKey::generate());
    ~TestHost() override;

    bool listen();
    quint16 port() const { return server_.serverPort(); }
    const Options& options() const { return options_; }
    QByteArray identityPublicKey() const { return handshake_.identityPublicKey(); }

    // Viewers in the order they connected.
    const QList<std::shared_ptr<Viewer>>& viewers() const { return viewers_; }
    std::shared_ptr<Viewer> latest() const { return viewers_.isEmpty() ? nullptr : viewers_.last(); }
    // The latest viewer finished the handshake.
    bool admitted() const;
    // Messages of one type the latest viewer sent.
    QList<QByteArray> payloadsOf(StreamMessage::Type type) const;

    // To the latest viewer.
    void sendSealed(StreamMessage::Type type, const QByteArray& payload = {});
    void sendRaw(const QByteArray& bytes);
    void closeLatest();
    // Stops listening and closes every connection, as a host that stops.
    void stop();

signals:
    void messageReceived(StreamMessage::Type type);

private:
    void accept();
    void read(const std::shared_ptr<Viewer>& viewer);
    void handle(Viewer& viewer, const StreamMessage::Frame& frame);

    Options options_;
    HostHandshake handshake_;
    QTcpServer server_;
    QList<std::shared_ptr<Viewer>> viewers_;
};

} // namespace ryn::test
