#pragma once

#include "tools/pairing-server/http_request.h"
#include "tools/pairing-server/websocket_frames.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTimer>

#include <chrono>
#include <functional>

class QTcpSocket;

namespace ryn::pairing_server {

// One client of the server as a WebSocket, from its TCP accept on (through TLS when its listener
// has it): the opening handshake, then messages. A plain HTTP request that asks for no upgrade is
// answered once, by `Events::request`, and the connection ends. Pings are answered, a close is answered and ends
// the connection, and a frame that breaks the protocol or a message beyond the limit ends it with
// the matching close code. On the server's queue.
//
// Reading can be paused: the socket then takes at most `readAhead` bytes from the kernel, and TCP
// holds the client back, which is how a pipe passes a slow reader's pace on to the other side.
class ClientSocket {
public:
    static constexpr qint64 readAhead = 1 << 20;

    struct Events {
        std::function<void(const QByteArray& message, bool text)> message;
        // What waited to be written fell to `drainedBelow` bytes or less.
        std::function<void()> drained;
        // The connection ended; once.
        std::function<void()> gone;
        // The whole reply to a request that asks for no upgrade; such requests are refused when unset.
        std::function<QByteArray(const HttpRequest& request)> request;
    };

    // Takes the socket, which is connected (and has started its TLS handshake, for a TLS listener).
    // After a close frame the client has `closeLinger` to answer it before the connection is cut.
    ClientSocket(QTcpSocket* socket, qint64 messageLimit, std::chrono::milliseconds closeLinger);
    ~ClientSocket();

    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    void start(Events events);

    QHostAddress peerAddress() const { return peerAddress_; }
    quint16 peerPort() const { return peerPort_; }
    bool isOpen() const { return open_; }

    // Whole messages, one frame each. Nothing goes before the handshake or after a close.
    void sendText(const QByteArray& utf8);
    void sendBinary(const QByteArray& bytes);
    // Sends a close frame with `code`; the connection ends when the client answers it, or after
    // the close linger.
    void close(quint16 code = WebSocketFrames::normalClosure);
    // Ends the connection at once, without a close frame.
    void abort();

    void setMessageLimit(qint64 bytes) { reader_.setMessageLimit(bytes); }
    void pauseReading(bool paused);
    // Bytes written and not yet taken by the kernel.
    qint64 unsent() const;
    void setDrainedBelow(qint64 bytes) { drainedBelow_ = bytes; }

private:
    void readSome();
    void readRequest();
    void readFrames();
    void handle(WebSocketFrames::Reader::Event event);
    void send(WebSocketFrames::Opcode opcode, const QByteArray& payload);
    void written();
    void ended();

    QTcpSocket* const socket_;
    const QHostAddress peerAddress_;
    const quint16 peerPort_;
    Events events_;
    QByteArray request_;
    WebSocketFrames::Reader reader_;
    const std::chrono::milliseconds closeLinger_;
    QTimer linger_;
    bool open_ = false;
    bool closeSent_ = false;
    bool paused_ = false;
    bool ended_ = false;
    qint64 drainedBelow_ = 0;
    bool aboveDrained_ = false;
};

} // namespace ryn::pairing_server
