/*
 * Keeps data and prepared room in one QByteArray, the first size_ bytes being data, so prepared
 * bytes are written in place and handed on by take.
 */
#include "tools/pairing-server/message_buffer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace ryn::pairing_server {

MessageBuffer::mutable_buffers_type MessageBuffer::prepare(std::size_t count)
{
    // Compared as a difference so that size plus count cannot overflow.
    if (count > max_size() - size())
        throw std::length_error("a message beyond what a byte array holds");
    bytes_.resize(size_ + qsizetype(count));
    return {bytes_.data() + size_, count};
}

void MessageBuffer::commit(std::size_t count)
{
    // Clamped to the prepared room, so committing more never counts bytes that were not written.
    size_ += qsizetype(std::min(count, std::size_t(bytes_.size() - size_)));
}

void MessageBuffer::consume(std::size_t count)
{
    const qsizetype consumed = qsizetype(std::min(count, size()));
    bytes_.remove(0, consumed);
    size_ -= consumed;
}

QByteArray MessageBuffer::take()
{
    // Cuts off unused room so the array returned holds exactly the data.
    bytes_.truncate(size_);
    size_ = 0;
    return std::exchange(bytes_, QByteArray());
}

} // namespace ryn::pairing_server
