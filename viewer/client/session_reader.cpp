#include "viewer/client/session_reader.h"

#include "protocol/session/stream_security.h"

#include <cstring>

namespace ryn {

namespace {

constexpr qsizetype lengthSize = 4;

} // namespace

QByteArray SessionReader::lend(qsizetype room)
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

void SessionReader::received(QByteArray buffer)
{
    buffer_ = std::move(buffer);
}

void SessionReader::append(QByteArrayView bytes)
{
    QByteArray buffer = lend(bytes.size());
    buffer.append(bytes);
    received(std::move(buffer));
}

SessionReader::Next SessionReader::next()
{
    for (;;) {
        const QByteArrayView waiting = QByteArrayView(buffer_).sliced(from_);
        const StreamMessage::Extent extent = StreamMessage::frameExtent(waiting);
        if (extent.outcome == StreamMessage::Decode::badFrame)
            return {Step::badFrame, {}, {}};
        if (extent.outcome == StreamMessage::Decode::needMoreBytes)
            return {Step::needMoreBytes, {}, {}};
        // The frame stays where it is while it is read: nothing writes to the buffer until the
        // next read.
        const QByteArrayView frame = waiting.first(extent.size);
        from_ += extent.size;
        const auto type = StreamMessage::fromRawValue(quint8(frame[lengthSize]));
        if (!type)
            continue;
        return *type == StreamMessage::encrypted ? sealed(frame) : plain(*type, frame);
    }
}

SessionReader::Next SessionReader::plain(StreamMessage::Type type, QByteArrayView frame)
{
    const bool taken = type == StreamMessage::challenge ? !recvKey_
                     : type == StreamMessage::authFailed ? awaitingHostProof_
                                                         : false;
    if (!taken)
        return {Step::droppedPlain, {type, {}}, {}};
    return {Step::message, {type, frame.sliced(StreamMessage::headerSize).toByteArray()}, {}};
}

SessionReader::Next SessionReader::sealed(QByteArrayView frame)
{
    if (!recvKey_)
        return {Step::droppedSealed, {}, {}};
    // Opened where it lies: the sealed payload is never copied out first.
    StreamSecurity::Opened result = StreamSecurity::open(frame.sliced(StreamMessage::headerSize), *recvKey_);
    if (!counter_.accept(result))
        return {Step::droppedSealed, {}, {}};
    return opened(std::move(result.plaintext));
}

SessionReader::Next SessionReader::opened(QByteArray plaintext)
{
    const StreamMessage::Extent inner = StreamMessage::frameExtent(plaintext);
    if (inner.outcome != StreamMessage::Decode::frame || inner.size != plaintext.size())
        return {Step::droppedSealed, {}, {}};
    StreamMessage::Decoded decoded = StreamMessage::decodeFrame(plaintext);
    if (decoded.outcome != StreamMessage::Decode::frame)
        return {Step::droppedSealed, {}, {}};
    awaitingHostProof_ = false;
    return {Step::message, std::move(decoded.frame), std::exchange(hostKeyToPin_, std::nullopt)};
}

void SessionReader::beginSession(const crypto::SymmetricKey& recvKey, std::optional<QByteArray> hostKeyToPin)
{
    recvKey_ = recvKey;
    counter_ = {};
    awaitingHostProof_ = true;
    hostKeyToPin_ = std::move(hostKeyToPin);
}

void SessionReader::reset()
{
    buffer_.clear();
    from_ = 0;
    recvKey_.reset();
    counter_ = {};
    awaitingHostProof_ = false;
    hostKeyToPin_.reset();
}

} // namespace ryn
