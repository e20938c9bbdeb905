#pragma once

#include "platform/net/session_connection.h"
#include "protocol/session/session_keys.h"
#include "protocol/session/stream_message.h"
#include "protocol/session/stream_security.h"

#include <QList>
#include <QMutex>

#include <functional>
#include <memory>
#include <optional>

namespace ryn::test {

// The viewer's reading end in tests: it reads a connection until it ends, takes frames out of
// what arrives and opens the sealed ones with the key the host sends with. It counts whatever
// does not fit: a frame that is not whole, a sealed one that does not open, a counter that does
// not rise. Its state is read from any thread.
class FrameCollector : public std::enable_shared_from_this<FrameCollector> {
public:
    struct Received {
        StreamMessage::Type type;
        QByteArray payload;
        bool sealed = false;
        quint64 counter = 0;
    };

    static std::shared_ptr<FrameCollector> reading(const net::SessionConnection::Ptr& connection,
                                                   std::optional<crypto::SymmetricKey> openKey = std::nullopt)
    {
        auto collector = std::shared_ptr<FrameCollector>(new FrameCollector(std::move(openKey)));
        collector->readFrom(connection);
        return collector;
    }
    // The frames of messages that came another way, each a whole frame or more (a data channel's),
    // opened with `openKey`.
    static QList<Received> opened(const QList<QByteArray>& messages, const crypto::SymmetricKey& openKey)
    {
        FrameCollector collector(openKey);
        for (const QByteArray& message : messages)
            collector.take(message, true);
        return collector.frames();
    }

    void setOpenKey(const crypto::SymmetricKey& key)
    {
        QMutexLocker lock(&lock_);
        key_ = key;
    }

    // Hears of every frame as it arrives, on the connection's thread, outside the collector's lock.
    void setObserver(std::function<void(const Received&)> observer)
    {
        QMutexLocker lock(&lock_);
        observer_ = std::move(observer);
    }

    QList<Received> frames() const
    {
        QMutexLocker lock(&lock_);
        return frames_;
    }
    qsizetype count() const
    {
        QMutexLocker lock(&lock_);
        return frames_.size();
    }
    // Messages (WebSocket) or reads (TCP) that did not hold whole frames only.
    int faults() const
    {
        QMutexLocker lock(&lock_);
        return faults_;
    }
    bool closed() const
    {
        QMutexLocker lock(&lock_);
        return closed_;
    }
    std::optional<Received> first(StreamMessage::Type type) const
    {
        QMutexLocker lock(&lock_);
        for (const Received& frame : frames_)
            if (frame.type == type)
                return frame;
        return std::nullopt;
    }

private:
    explicit FrameCollector(std::optional<crypto::SymmetricKey> key) : key_(std::move(key)) {}

    void readFrom(const net::SessionConnection::Ptr& connection)
    {
        std::weak_ptr<net::SessionConnection> weakConnection = connection;
        connection->receive(1 << 20, [self = shared_from_this(), weakConnection,
                                      webSocket = connection->kind() == net::SessionConnection::Kind::webSocket](
                                         const net::SessionConnection::Received& received) {
            self->take(received.bytes, webSocket);
            if (received.closed) {
                QMutexLocker lock(&self->lock_);
                self->closed_ = true;
                return;
            }
            if (const auto alive = weakConnection.lock())
                self->readFrom(alive);
        });
    }

    void take(const QByteArray& bytes, bool wholeMessages)
    {
        QMutexLocker lock(&lock_);
        const qsizetype before = frames_.size();
        takeLocked(bytes, wholeMessages);
        if (!observer_ || frames_.size() == before)
            return;
        const auto observer = observer_;
        const QList<Received> arrived = frames_.mid(before);
        lock.unlock();
        for (const Received& frame : arrived)
            observer(frame);
    }

    void takeLocked(const QByteArray& bytes, bool wholeMessages)
    {
        buffer_ += bytes;
        for (;;) {
            StreamMessage::Decoded decoded = StreamMessage::decodeFrame(buffer_);
            if (decoded.outcome == StreamMessage::Decode::badFrame) {
                ++faults_;
                buffer_.clear();
                return;
            }
            if (decoded.outcome == StreamMessage::Decode::needMoreBytes)
                break;
            keep(std::move(decoded.frame));
        }
        // One WebSocket message is one whole frame.
        if (wholeMessages && !buffer_.isEmpty()) {
            ++faults_;
            buffer_.clear();
        }
    }

    void keep(StreamMessage::Frame frame)
    {
        if (frame.type != StreamMessage::encrypted || !key_) {
            frames_.append({frame.type, std::move(frame.payload)});
            return;
        }
        StreamSecurity::Opened opened = StreamSecurity::open(frame.payload, *key_);
        if (!counter_.accept(opened)) {
            ++faults_;
            return;
        }
        StreamMessage::Decoded inner = StreamMessage::decodeFrame(opened.plaintext);
        if (inner.outcome != StreamMessage::Decode::frame || !opened.plaintext.isEmpty()) {
            ++faults_;
            return;
        }
        frames_.append({inner.frame.type, std::move(inner.frame.payload), true, opened.counter});
    }

    mutable QMutex lock_;
    std::optional<crypto::SymmetricKey> key_;
    ReceiveCounter counter_;
    QByteArray buffer_;
    QList<Received> frames_;
    std::function<void(const Received&)> observer_;
    int faults_ = 0;
    bool closed_ = false;
};

} // namespace ryn::test
