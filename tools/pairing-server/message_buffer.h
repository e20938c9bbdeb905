#pragma once

#include <boost/asio/buffer.hpp>

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <limits>

namespace ryn::pairing_server {

// Where a connection reads a WebSocket message into: a dynamic buffer (Asio's first kind, as
// Beast reads into) over a QByteArray, so that the message goes on to the server's thread and out
// to a pipe's other side as the very bytes read, with no copy. Reading a message makes room once
// or twice; `take` hands the bytes on, and the next message starts on a fresh array.
class MessageBuffer {
public:
    using const_buffers_type = boost::asio::const_buffer;
    using mutable_buffers_type = boost::asio::mutable_buffer;

    std::size_t size() const { return std::size_t(size_); }
    std::size_t max_size() const { return std::size_t(std::numeric_limits<qsizetype>::max()); }
    std::size_t capacity() const { return std::size_t(bytes_.capacity()); }
    const_buffers_type data() const { return {bytes_.constData(), size()}; }
    QByteArrayView view() const { return QByteArrayView(bytes_.constData(), size_); }

    // Room for `count` more bytes behind the data; the room given before is gone.
    mutable_buffers_type prepare(std::size_t count);
    // The first `count` bytes of the room are data now.
    void commit(std::size_t count);
    void consume(std::size_t count);
    // Room for `count` bytes in all, made now, so that preparing up to it moves nothing.
    void reserve(std::size_t count) { bytes_.reserve(qsizetype(count)); }

    // The data, whole; the buffer is empty after.
    QByteArray take();

private:
    QByteArray bytes_; // the data, then the room
    qsizetype size_ = 0;
};

} // namespace ryn::pairing_server
