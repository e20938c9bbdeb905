#include "protocol/session/frame_reader.h"

#include <cstring>

namespace ryn {

namespace {

constexpr qsizetype lengthSize = 4;

} // namespace

QByteArray FrameReader::lend(qsizetype room)
{
    const qsizetype waiting = buffered();
    if (waiting == 0 || (from_ > 0 && buffer_.capacity() - buffer_.size() < room)) {
        // Less than a frame moves; the buffer keeps its storage.
        if (waiting > 0)
            std::memmove(buffer_.data(), buffer_.constData() + from_, size_t(waiting));
        buffer_.resize(waiting);
        from_ = 0;
    }
    return std::move(buffer_);
}

void FrameReader::received(QByteArray buffer)
{
    buffer_ = std::move(buffer);
}

void FrameReader::append(QByteArrayView bytes)
{
    QByteArray buffer = lend(bytes.size());
    buffer.append(bytes);
    received(std::move(buffer));
}

FrameReader::Next FrameReader::next(quint32 limit)
{
    for (;;) {
        const QByteArrayView waiting = QByteArrayView(buffer_).sliced(from_);
        const StreamMessage::Extent extent = StreamMessage::frameExtent(waiting, limit);
        if (extent.outcome != StreamMessage::Decode::frame)
            return {extent.outcome, {}, {}};
        // The frame stays where it is while it is read: nothing writes to the buffer until the
        // next read.
        const QByteArrayView frame = waiting.first(extent.size);
        from_ += extent.size;
        if (const auto type = StreamMessage::fromRawValue(quint8(frame[lengthSize])))
            return {StreamMessage::Decode::frame, *type, frame.sliced(StreamMessage::headerSize)};
    }
}

} // namespace ryn
