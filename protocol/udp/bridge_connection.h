#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace ryn {

class DirectPipe;

// One loopback TCP connection joined to a direct pipe: every session frame read from it becomes one
// pipe message, and every pipe message is written to it unchanged. It lives on the pipe owner's
// queue, where all of it runs; the pipe's callbacks own it, so it goes when the pipe does.
//
// Reading stops while the pipe has too many reliable bytes awaiting acks, and goes on when the pipe
// has room again: the session's writer is then held back by TCP itself.
class BridgeConnection : public std::enable_shared_from_this<BridgeConnection> {
public:
    // Which frames the bridge sends acknowledged. The host's large frames (video, and whatever
    // else is as large: the bridge cannot see inside sealed frames) go unacknowledged and paced;
    // the viewer sends no video, so all of its frames go acknowledged.
    enum class Delivery { largeFramesUnacknowledged, allAcknowledged };

    static constexpr qsizetype largeFrame = 4096;
    static constexpr qsizetype readSize = 1 << 20;

    // Takes over `socket` (made on the queue, connected or connecting) and makes it the pipe's:
    // installs the pipe's onMessage, onClosed (cancel, then `ended`) and onSendRoom.
    static std::shared_ptr<BridgeConnection> join(QTcpSocket* socket, DirectPipe& pipe, Delivery delivery,
                                                  std::function<void()> ended);
    ~BridgeConnection();

    BridgeConnection(const BridgeConnection&) = delete;
    BridgeConnection& operator=(const BridgeConnection&) = delete;

    // Writes one pipe message; an empty one (the viewer's wake-up) writes nothing.
    void write(const QByteArray& message);
    // Ends the connection without a log line and reads no more.
    void cancel();

    // Takes one whole frame, length field included, off the front of the buffer. A length of 0 or
    // above the frame limit discards everything buffered: what comes later is read afresh.
    static std::optional<QByteArray> nextFrame(QByteArray& buffer);

private:
    BridgeConnection(QTcpSocket* socket, DirectPipe& pipe, Delivery delivery, std::function<void()> ended);

    void connectSignals();
    void readMore();
    // Sends the whole frames buffered while the pipe has room; false when it ran out of room.
    bool sendFrames();
    void resume();
    void finish(bool complete, const QString& error);

    QTcpSocket* const socket_;
    const std::weak_ptr<DirectPipe> pipe_;
    const Delivery delivery_;
    const std::function<void()> ended_;
    QByteArray buffer_;
    bool waitingForRoom_ = false;
    bool finished_ = false;
};

} // namespace ryn
