#include "viewer/client/session_reader.h"

#include "protocol/session/stream_security.h"

#include <QtEndian>

namespace ryn {

namespace {

constexpr qsizetype lengthSize = 4;

} // namespace

void SessionReader::append(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    chunks_.push_back({bytes, 0});
    queued_ += bytes.size();
}

QByteArrayView SessionReader::front(qsizetype count)
{
    if (chunks_.empty())
        return {};
    if (chunks_.front().rest().size() >= count || queued_ < count)
        return chunks_.front().rest();
    QByteArray joined = chunks_.front().rest().toByteArray();
    chunks_.pop_front();
    while (joined.size() < count) {
        Chunk& next = chunks_.front();
        const qsizetype taken = std::min(count - joined.size(), next.rest().size());
        joined.append(next.rest().first(taken));
        next.from += taken;
        if (next.rest().isEmpty())
            chunks_.pop_front();
    }
    chunks_.push_front({std::move(joined), 0});
    return chunks_.front().rest();
}

void SessionReader::consume(qsizetype count)
{
    queued_ -= count;
    chunks_.front().from += count;
    if (chunks_.front().rest().isEmpty())
        chunks_.pop_front();
}

SessionReader::Next SessionReader::next()
{
    for (;;) {
        const QByteArrayView head = front(lengthSize);
        if (head.size() < lengthSize)
            return {Step::needMoreBytes, {}, {}};
        if (StreamMessage::frameExtent(head).outcome == StreamMessage::Decode::badFrame)
            return {Step::badFrame, {}, {}};
        const qsizetype frameSize = lengthSize + qFromBigEndian<quint32>(head.data());
        if (queued_ < frameSize)
            return {Step::needMoreBytes, {}, {}};
        const QByteArrayView frame = front(frameSize).first(frameSize);
        const auto type = StreamMessage::fromRawValue(quint8(frame[lengthSize]));
        if (!type) {
            consume(frameSize);
            continue;
        }
        Next result = *type == StreamMessage::encrypted ? sealed(frame) : plain(*type, frame);
        consume(frameSize);
        return result;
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
    chunks_.clear();
    queued_ = 0;
    recvKey_.reset();
    counter_ = {};
    awaitingHostProof_ = false;
    hostKeyToPin_.reset();
}

} // namespace ryn
