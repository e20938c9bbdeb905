#include "viewer/client/session_reader.h"

#include "protocol/session/stream_security.h"

namespace ryn {

void SessionReader::append(QByteArray bytes)
{
    if (buffer_.isEmpty())
        buffer_ = std::move(bytes);
    else
        buffer_.append(bytes);
}

SessionReader::Next SessionReader::next()
{
    for (;;) {
        const StreamMessage::Extent extent = StreamMessage::frameExtent(buffer_);
        if (extent.outcome == StreamMessage::Decode::needMoreBytes)
            return {Step::needMoreBytes, {}, {}};
        if (extent.outcome == StreamMessage::Decode::badFrame)
            return {Step::badFrame, {}, {}};
        const auto type = StreamMessage::fromRawValue(quint8(buffer_.at(4)));
        if (!type) {
            buffer_.remove(0, extent.size);
            continue;
        }
        if (*type == StreamMessage::encrypted)
            return sealed(extent.size);
        return plain(*type, extent.size);
    }
}

SessionReader::Next SessionReader::plain(StreamMessage::Type type, qsizetype frameSize)
{
    const bool taken = type == StreamMessage::challenge ? !recvKey_
                     : type == StreamMessage::authFailed ? awaitingHostProof_
                                                         : false;
    if (!taken) {
        buffer_.remove(0, frameSize);
        return {Step::droppedPlain, {type, {}}, {}};
    }
    return {Step::message, StreamMessage::decodeFrame(buffer_).frame, {}};
}

SessionReader::Next SessionReader::sealed(qsizetype frameSize)
{
    if (!recvKey_) {
        buffer_.remove(0, frameSize);
        return {Step::droppedSealed, {}, {}};
    }
    // Opened straight from the receive buffer: the sealed payload is never copied out first.
    const QByteArrayView payload = QByteArrayView(buffer_).sliced(StreamMessage::headerSize,
                                                                  frameSize - StreamMessage::headerSize);
    StreamSecurity::Opened result = StreamSecurity::open(payload, *recvKey_);
    buffer_.remove(0, frameSize);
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
    recvKey_.reset();
    counter_ = {};
    awaitingHostProof_ = false;
    hostKeyToPin_.reset();
}

} // namespace ryn
