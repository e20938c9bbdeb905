#pragma once

#include "base/file_descriptor.h"
#include "platform/net/session_carrier.h"

#include <QString>

#include <functional>

class QTcpSocket;

namespace ryn::net {

// A TCP stream with Nagle off. A peer that sends faster than its connection is read waits in the
// kernel's buffers, not in ours: Qt reads ahead at most `readAhead` bytes of an adopted socket,
// and nothing of one the carrier connects itself, whose reads go from the kernel straight into
// the reader's buffer.
//
// `writeNow` writes to a duplicate of the socket's descriptor, which stays valid until
// `stopWritesNow` whatever Qt does with its own: a descriptor Qt closed on an error could be
// reused by the time another thread writes to it.
//
// The kernel takes at most `unsentLimit` bytes beyond those on the wire; the rest waits in Qt's
// buffer, where the sender counts it as pending (its back-pressure and bit-rate adaptation act on
// that count), instead of the seconds of video a send buffer Linux grows to megabytes would hold
// out of its sight on a slow link.
class TcpCarrier final : public SessionCarrier {
public:
    static constexpr qint64 readAhead = 1 << 20;
    static constexpr int unsentLimit = 64 * 1024;

    // Takes a connected (or accepted) socket, buffered or not.
    explicit TcpCarrier(QTcpSocket* socket);
    // An unbuffered socket that connects to host:port when started.
    TcpCarrier(const QString& host, quint16 port);
    ~TcpCarrier() override;

    QObject* object() override;
    void start(Events events) override;
    bool isConnected() const override;
    QHostAddress peerAddress() const override;
    quint16 peerPort() const override;
    qint64 readInto(QByteArray& buffer, qint64 maxBytes) override;
    QString endError() const override;
    bool write(const QByteArray& bytes) override;
    qint64 bytesToWrite() const override;
    qint64 writeNow(QByteArrayView bytes) override;
    void stopWritesNow() override;
    std::optional<qint64> unacknowledgedBytes() const override;
    void setMaxMessageSize(qint64) override {}
    void close() override;
    void abort() override;

private:
    void prepare();
    void connectedNow();

    QTcpSocket* const socket_;
    const QString host_;
    const quint16 port_ = 0;
    FileDescriptor direct_;
    std::function<void(const QString&)> ended_;
    bool writesFailed_ = false;
};

} // namespace ryn::net
