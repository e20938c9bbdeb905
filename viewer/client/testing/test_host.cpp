/*
 * Runs a loopback host for tests. accept() greets each new socket with a signed challenge. read()
 * buffers the socket's bytes and passes each whole frame to handle(). handle() admits a viewer on
 * a good proof by giving it a sealer; after that, the viewer's sealed frames are opened and
 * recorded. Sending and closing act only on the latest viewer, while stop() closes every one.
 */
#include "viewer/client/testing/test_host.h"

#include <QHostAddress>

namespace ryn::test {

TestHost::TestHost(Options options, crypto::Ed25519PrivateKey identity)
    : options_(std::move(options)), handshake_(options_.machineID, options_.passcode, std::move(identity))
{
    QObject::connect(&server_, &QTcpServer::newConnection, this, &TestHost::accept);
}

TestHost::~TestHost()
{
    stop();
}

bool TestHost::listen()
{
    // Port 0 lets the system choose a free port, which port() then reports.
    return server_.listen(QHostAddress::LocalHost, 0);
}

void TestHost::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto viewer = std::make_shared<Viewer>();
        viewer->socket = socket;
        viewers_.append(viewer);
        // The lambda holds the record weakly, so it reads only while the record still exists.
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, weak = std::weak_ptr(viewer)] {
            if (const auto live = weak.lock())
                read(live);
        });
        // The handshake keeps one stored challenge, and each connection replaces it. So only a
        // proof answering the latest connection's challenge can be accepted.
        socket->write(StreamMessage::encodeFrame(StreamMessage::challenge, handshake_.challenge()));
    }
}

void TestHost::read(const std::shared_ptr<Viewer>& viewer)
{
    const QByteArray bytes = viewer->socket->readAll();
    viewer->received += bytes;
    viewer->unread += bytes;
    for (;;) {
        // Loops until no whole frame decodes from unread; anything left waits for the next
        // readyRead.
        const StreamMessage::Decoded decoded = StreamMessage::decodeFrame(viewer->unread);
        if (decoded.outcome != StreamMessage::Decode::frame)
            return;
        handle(*viewer, decoded.frame);
    }
}

void TestHost::handle(Viewer& viewer, const StreamMessage::Frame& frame)
{
    if (frame.type != StreamMessage::encrypted) {
        viewer.plainTypes.append(frame.type);
        // Only the first accepted proof counts: once a sealer exists, further plain proofs are
        // recorded but ignored.
        if (frame.type != StreamMessage::authProof || viewer.sealer)
            return;
        const auto keys = handshake_.acceptProof(frame.payload);
        if (!keys) {
            // A refused proof gets a plain authFailed, and the socket closes after its pending
            // data is written.
            viewer.proofRefused = true;
            viewer.socket->write(StreamMessage::encodeFrame(StreamMessage::authFailed, {}));
            viewer.socket->disconnectFromHost();
            return;
        }
        viewer.sealer.emplace(*keys);
        if (options_.helloAfterProof)
            viewer.socket->write(viewer.sealer->seal(StreamMessage::hello, R"({"w":1280,"h":800})"));
        return;
    }
    // Sealed frames that arrive before admission are dropped without a record.
    if (!viewer.sealer)
        return;
    // Frames that fail to open or decode are dropped, and no signal is emitted for them.
    if (const auto message = viewer.sealer->open(frame.payload)) {
        viewer.messages.append(*message);
        emit messageReceived(message->type);
    }
}

bool TestHost::admitted() const
{
    const auto viewer = latest();
    return viewer && viewer->sealer.has_value();
}

QList<QByteArray> TestHost::payloadsOf(StreamMessage::Type type) const
{
    QList<QByteArray> payloads;
    if (const auto viewer = latest()) {
        for (const StreamMessage::Frame& message : viewer->messages) {
            if (message.type == type)
                payloads.append(message.payload);
        }
    }
    return payloads;
}

void TestHost::sendSealed(StreamMessage::Type type, const QByteArray& payload)
{
    const auto viewer = latest();
    if (viewer && viewer->sealer && viewer->socket)
        viewer->socket->write(viewer->sealer->seal(type, payload));
}

void TestHost::sendRaw(const QByteArray& bytes)
{
    if (const auto viewer = latest(); viewer && viewer->socket)
        viewer->socket->write(bytes);
}

void TestHost::closeLatest()
{
    if (const auto viewer = latest(); viewer && viewer->socket)
        viewer->socket->abort();
}

void TestHost::stop()
{
    // Closing the server stops new connections. Aborting each socket drops it at once and discards
    // unsent data.
    server_.close();
    for (const auto& viewer : viewers_) {
        if (viewer->socket)
            viewer->socket->abort();
    }
}

} // namespace ryn::test
