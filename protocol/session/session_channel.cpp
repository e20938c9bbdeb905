/*
 * Seals and opens the secured stream: a Seal holds a key and an already-taken counter and passes
 * both to sealFrame; open decrypts a payload, lets the ReceiveCounter judge it, then decodes the
 * single frame inside.
 */
#include "protocol/session/session_channel.h"

#include "protocol/session/stream_security.h"

namespace ryn {

std::optional<QByteArray> SessionChannel::Seal::frame(StreamMessage::Type type, QByteArrayView payload) const
{
    return StreamSecurity::sealFrame(type, payload, key, counter);
}

std::optional<QByteArray> SessionChannel::Seal::frame(StreamMessage::Type type, QByteArrayView head,
                                                       QByteArrayView rest) const
{
    return StreamSecurity::sealFrame(type, head, rest, key, counter);
}

SessionChannel::Seal SessionChannel::nextSeal(const crypto::SymmetricKey& key, SendCounter& counter)
{
    return {key, counter.next()};
}

SessionChannel::Opened SessionChannel::open(QByteArrayView sealedPayload, const crypto::SymmetricKey& key,
                                            ReceiveCounter& counter)
{
    // Opened where it lies: the sealed payload is never copied out first.
    StreamSecurity::Opened opened = StreamSecurity::open(sealedPayload, key);
    // The counter rises here, before the inside is checked, so a payload that opens but holds no
    // single message still spends its counter.
    if (!counter.accept(opened))
        return {Opening::refused, {}};
    const StreamMessage::Extent inner = StreamMessage::frameExtent(opened.plaintext);
    // Comparing sizes rejects trailing bytes or a second frame that frameExtent alone would allow.
    if (inner.outcome != StreamMessage::Decode::frame || inner.size != opened.plaintext.size())
        return {Opening::notOneMessage, {}};
    StreamMessage::Decoded decoded = StreamMessage::decodeFrame(opened.plaintext);
    if (decoded.outcome != StreamMessage::Decode::frame)
        return {Opening::notOneMessage, {}};
    return {Opening::message, std::move(decoded.frame)};
}

} // namespace ryn
