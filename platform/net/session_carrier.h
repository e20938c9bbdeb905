#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace ryn::net {

// The byte transport under one SessionConnection: a TCP stream or a WebSocket. A carrier lives on
// its connection's thread and is used only there; its events come back through `Events`.
class SessionCarrier {
public:
    struct Events {
        std::function<void()> connected;
        // Input can be taken.
        std::function<void()> input;
        // Bytes of the transport handed to the kernel, framing included.
        std::function<void(qint64)> written;
        // The transport is gone: the peer closed it (empty text) or it failed (the error).
        std::function<void(const QString& error)> ended;
    };

    virtual ~SessionCarrier() = default;

    // The QObject that holds the transport; the connection makes it its child.
    virtual QObject* object() = 0;
    // Connects the events; begins connecting when the transport is not yet connected and has
    // somewhere to go.
    virtual void start(Events events) = 0;
    virtual bool isConnected() const = 0;
    virtual QHostAddress peerAddress() const = 0;
    virtual quint16 peerPort() const = 0;

    // Appends input to `buffer`, into its spare capacity where that is enough: a stream gives up
    // to `maxBytes`, a message transport one whole message whatever its size. The count appended
    // (0 when nothing waits), or -1 once a stream has ended; `endError` then says why.
    virtual qint64 readInto(QByteArray& buffer, qint64 maxBytes) = 0;
    // Empty when the peer closed the transport.
    virtual QString endError() const = 0;
    // A message transport sends the bytes as one binary message. False when the transport refuses.
    virtual bool write(const QByteArray& bytes) = 0;
    // Transport bytes accepted by `write` and not yet handed to the kernel.
    virtual qint64 bytesToWrite() const = 0;
    // Hands bytes to the kernel from the calling thread, any thread, past the carrier's own
    // buffer; only while that buffer is empty, or they would overtake it. Returns how many the
    // kernel took at once: 0 when it took none, or when the transport writes only from its own
    // thread. The caller never runs this together with `stopWritesNow`.
    virtual qint64 writeNow(QByteArrayView) { return 0; }
    // From now on `writeNow` takes nothing. Called before the transport goes.
    virtual void stopWritesNow() {}
    // Bytes handed to the kernel that the peer has not acknowledged yet; nothing where the
    // transport does not tell. From any thread, as `writeNow`, and never with `stopWritesNow`.
    virtual std::optional<qint64> unacknowledgedBytes() const { return std::nullopt; }
    // Largest message taken in whole; the transport ends on a larger one. Streams ignore it.
    virtual void setMaxMessageSize(qint64 bytes) = 0;
    // Sends what was written, then closes; the connection aborts what is still open later.
    virtual void close() = 0;
    virtual void abort() = 0;
};

} // namespace ryn::net
