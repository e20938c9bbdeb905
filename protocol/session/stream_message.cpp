/*
 * Implements the length-prefixed frame format: a length, a type byte, then the payload. Encoding
 * writes the header and copies the payload after it. Reading goes through frameExtent, which looks
 * only at the length field, and decodeFrame, which builds on it to take one frame of known type
 * off the buffer, dropping unknown types on the way. fromRawValue decides which type bytes are
 * known, and name gives each case its spelling for logs.
 */
#include "protocol/session/stream_message.h"

#include <QtEndian>

#include <algorithm>
#include <utility>

namespace ryn {

// Declaration order, not wire order: index 15 is keyEvent, whose byte is 0x0E.
const std::array<StreamMessage::Type, 36> StreamMessage::allCases = {
    hello, parameters, frame, pong, challenge, authFailed, appList, kicked, awaitingApproval,
    cursorShape, audio, auth, mouseMove, mouseButton, scroll, keyEvent, ping, requestIDR, text,
    selectDisplay, modifiers, clipboard, action, authProof, encrypted, requestApps, appCommand,
    linkProfile, windowCommand, fileStart, fileData, fileEnd, clientStats, inputBatch, mouseDelta,
    rtcSignal,
};

std::optional<StreamMessage::Type> StreamMessage::fromRawValue(quint8 raw)
{
    // The known bytes run from 0x01 to 0x25 with only 0x09 unused, so these three checks decide
    // membership without a table; a case above 0x25 needs this bound raised.
    if (raw == 0x00 || raw == 0x09 || raw > 0x25)
        return std::nullopt;
    return Type(raw);
}

QLatin1StringView StreamMessage::name(Type type)
{
    switch (type) {
// Stringizes each case name, so name(mouseMove) returns "mouseMove".
#define RYN_CASE(c) \
    case c:         \
        return QLatin1StringView(#c);
        RYN_CASE(hello) RYN_CASE(parameters) RYN_CASE(frame) RYN_CASE(pong) RYN_CASE(challenge)
        RYN_CASE(authFailed) RYN_CASE(appList) RYN_CASE(kicked) RYN_CASE(awaitingApproval)
        RYN_CASE(cursorShape) RYN_CASE(audio) RYN_CASE(auth) RYN_CASE(mouseMove) RYN_CASE(mouseButton)
        RYN_CASE(scroll) RYN_CASE(keyEvent) RYN_CASE(ping) RYN_CASE(requestIDR) RYN_CASE(text)
        RYN_CASE(selectDisplay) RYN_CASE(modifiers) RYN_CASE(clipboard) RYN_CASE(action)
        RYN_CASE(authProof) RYN_CASE(encrypted) RYN_CASE(requestApps) RYN_CASE(appCommand)
        RYN_CASE(linkProfile) RYN_CASE(windowCommand) RYN_CASE(fileStart) RYN_CASE(fileData)
        RYN_CASE(fileEnd) RYN_CASE(clientStats) RYN_CASE(inputBatch) RYN_CASE(mouseDelta)
        RYN_CASE(rtcSignal)
#undef RYN_CASE
    }
    // Reached only for a Type value that matches no listed case, such as a byte cast to Type
    // without going through fromRawValue.
    return QLatin1StringView("?");
}

QByteArray StreamMessage::encodeFrame(Type type, QByteArrayView payload)
{
    // Qt::Uninitialized skips zero-filling because every byte is written below.
    QByteArray out(headerSize + payload.size(), Qt::Uninitialized);
    writeHeader(out.data(), type, payload.size());
    // An empty view may carry a null data pointer, and memcpy needs a valid one even for zero
    // bytes, so the copy is skipped.
    if (!payload.isEmpty())
        memcpy(out.data() + headerSize, payload.data(), size_t(payload.size()));
    return out;
}

void StreamMessage::writeHeader(char* out, Type type, qsizetype payloadSize)
{
    // L counts the type byte too: a one-byte payload writes length 2, as in the audio test.
    qToBigEndian(quint32(payloadSize + 1), out);
    out[4] = char(type);
}

StreamMessage::Extent StreamMessage::frameExtent(QByteArrayView buffer, quint32 limit)
{
    if (buffer.size() < 4)
        return {Decode::needMoreBytes};
    const quint32 length = qFromBigEndian<quint32>(buffer.data());
    // Zero cannot hold even the type byte. The bound is the smaller of the caller's limit and
    // maxLength, and it is checked before the body arrives, so an oversized frame is refused from
    // its first four bytes.
    if (length == 0 || length > std::min(limit, maxLength))
        return {Decode::badFrame};
    // Length 5 needs 9 bytes in all; a 6-byte buffer waits.
    if (buffer.size() - 4 < qsizetype(length))
        return {Decode::needMoreBytes};
    return {Decode::frame, qsizetype(length) + 4};
}

StreamMessage::Decoded StreamMessage::decodeFrame(QByteArray& buffer, quint32 limit)
{
    for (;;) {
        const Extent extent = frameExtent(buffer, limit);
        if (extent.outcome != Decode::frame)
            return {extent.outcome, {}};
        // Byte 4 exists here because the length is at least 1 and the whole frame is present.
        const auto type = fromRawValue(quint8(buffer.at(4)));
        const qsizetype frameSize = extent.size;
        if (!type) {
            // An unknown frame is removed whole and the loop reads on, so a run of them costs one
            // call; a bad length after them returns with the unknown frames already gone.
            buffer.remove(0, frameSize);
            continue;
        }
        // Removing from the front of an unshared QByteArray only moves its start, so a buffer
        // that holds many frames is drained without shifting the rest each time, and a frame
        // that fills the whole buffer (the plaintext of a sealed frame) is handed on uncopied.
        QByteArray payload;
        if (frameSize == buffer.size()) {
            // std::exchange empties the caller's buffer and moves its storage into payload;
            // dropping the header then only advances the start.
            payload = std::exchange(buffer, QByteArray());
            payload.remove(0, headerSize);
        } else {
            // Otherwise the payload is copied out, so later appends or fills of the buffer never
            // reach it.
            payload = QByteArray(buffer.constData() + headerSize, frameSize - headerSize);
            buffer.remove(0, frameSize);
        }
        return {Decode::frame, {*type, std::move(payload)}};
    }
}

} // namespace ryn
