/*
 * Turns the frames cut by FrameReader into reader steps. Plain frames pass only in two states of
 * the session. Sealed frames pass only if they open under the receive key with a rising counter.
 * beginSession and reset set the key, counter, waiting flag and pin that these checks read.
 */
#include "viewer/client/session_reader.h"

#include "protocol/session/session_channel.h"

namespace ryn {

SessionReader::Next SessionReader::next()
{
    const FrameReader::Next next = frames_.next();
    switch (next.outcome) {
    case StreamMessage::Decode::needMoreBytes:
        return {Step::needMoreBytes, {}, {}};
    case StreamMessage::Decode::badFrame:
        return {Step::badFrame, {}, {}};
    case StreamMessage::Decode::frame:
        break;
    }
    // Only encrypted frames are tried as sealed; every other type is judged as plain.
    return next.type == StreamMessage::encrypted ? sealed(next.payload) : plain(next.type, next.payload);
}

SessionReader::Next SessionReader::plain(StreamMessage::Type type, QByteArrayView payload)
{
    // A challenge is taken only while no key is in. authFailed is taken only between beginSession
    // and the first sealed frame that opens.
    const bool taken = type == StreamMessage::challenge ? !recvKey_
                     : type == StreamMessage::authFailed ? awaitingHostProof_
                                                         : false;
    if (!taken)
        return {Step::droppedPlain, {type, {}}, {}};
    return {Step::message, {type, payload.toByteArray()}, {}};
}

SessionReader::Next SessionReader::sealed(QByteArrayView payload)
{
    if (!recvKey_)
        return {Step::droppedSealed, {}, {}};
    // open advances counter_ only on success, which is what turns a repeated or lower counter into
    // droppedSealed.
    SessionChannel::Opened opened = SessionChannel::open(payload, *recvKey_, counter_);
    if (opened.outcome != SessionChannel::Opening::message)
        return {Step::droppedSealed, {}, {}};
    // The first frame that opens ends the window for a plain authFailed. std::exchange hands the
    // pin out once and leaves nothing for later frames.
    awaitingHostProof_ = false;
    return {Step::message, std::move(opened.message), std::exchange(hostKeyToPin_, std::nullopt)};
}

void SessionReader::beginSession(const crypto::SymmetricKey& recvKey, std::optional<QByteArray> hostKeyToPin)
{
    recvKey_ = recvKey;
    // Counting restarts with each session, so the host's first sealed frame under the new key is
    // accepted again.
    counter_ = {};
    awaitingHostProof_ = true;
    hostKeyToPin_ = std::move(hostKeyToPin);
}

void SessionReader::reset()
{
    // Replacing frames_ drops any buffered bytes, including those after a badFrame, so the new
    // path starts framing from nothing.
    frames_ = {};
    recvKey_.reset();
    counter_ = {};
    awaitingHostProof_ = false;
    hostKeyToPin_.reset();
}

} // namespace ryn
