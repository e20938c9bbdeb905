/*
 * Server-side RFC 6455 framing. header() and closeFrame() build the server's unmasked, final
 * frames. Reader::next() is a resumable state machine over a device. In the header stage it reads
 * the first two bytes, then the extended length and the four-byte mask key. begin() then checks
 * the header and sets up the payload. In the payload stage it reads up to one piece at a time
 * straight into control_ or message_ and unmasks in place. finishFrame() turns a completed frame
 * into an event. Any protocol break goes through fail(), which leaves the reader in its failed
 * stage for good.
 */
#include "tools/pairing-server/websocket_frames.h"

#include "base/big_endian.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace ryn::pairing_server::WebSocketFrames {

namespace {

// The largest control-frame payload; a close reason therefore keeps at most 123 bytes after its
// two-byte code.
constexpr qsizetype longestControlPayload = 125;
// The most one read takes into a message, so that a large frame grows its message as it comes.
constexpr qint64 readPiece = 1 << 20;
// Reported for a close frame that carries no payload at all.
constexpr quint16 noCodeGiven = 1005;

bool isControl(Opcode opcode)
{
    // Opcodes 0x8 and up are control frames: close, ping and pong.
    return quint8(opcode) >= 0x8;
}

bool isKnown(quint8 opcode)
{
    // Only 0x0–0x2 and 0x8–0xA are defined; 0x3–0x7 and 0xB–0xF fail.
    return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
}

// Bytes of the length that follow the first two: 0, 2 or 8.
qsizetype extendedLength(quint8 second)
{
    const quint8 length = second & 0x7F;
    // A 7-bit length of 126 means a 2-byte length follows, 127 an 8-byte one; for example, 300 is
    // sent as 126 plus two bytes.
    return length == 126 ? 2 : length == 127 ? 8 : 0;
}

} // namespace

QByteArray header(Opcode opcode, qsizetype payloadSize)
{
    QByteArray out;
    BigEndianWriter writer(out);
    // 0x80 is the FIN bit; the mask bit in the next byte is never set.
    writer.u8(0x80 | quint8(opcode));
    // The shortest form: 5 bytes fit in the 7 bits, 300 takes the 2-byte form, and 70000 (over
    // 0xFFFF) takes the 8-byte form.
    if (payloadSize < 126) {
        writer.u8(quint8(payloadSize));
    } else if (payloadSize <= 0xFFFF) {
        writer.u8(126);
        writer.u16(quint16(payloadSize));
    } else {
        writer.u8(127);
        writer.u64(quint64(payloadSize));
    }
    return out;
}

QByteArray closeFrame(quint16 code, QByteArrayView reason)
{
    QByteArray payload;
    BigEndianWriter writer(payload);
    writer.u16(code);
    writer.bytes(reason.first(std::min(reason.size(), longestControlPayload - 2)));
    return header(Opcode::close, payload.size()) + payload;
}

void unmask(char* data, qint64 size, const std::array<quint8, 4>& key, qint64 phase)
{
    // The key is rotated by phase into 8 bytes. With phase 1 it reads key[1], key[2], key[3],
    // key[0] twice. Since 8 is a multiple of 4, one word serves every 8-byte step.
    std::array<quint8, 8> repeated{};
    for (qsizetype i = 0; i < 8; ++i)
        repeated[i] = key[(phase + i) % 4];
    quint64 word = 0;
    // memcpy sidesteps any alignment demand on data.
    std::memcpy(&word, repeated.data(), sizeof word);
    qint64 i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 bytes = 0;
        std::memcpy(&bytes, data + i, sizeof bytes);
        bytes ^= word;
        std::memcpy(data + i, &bytes, sizeof bytes);
    }
    // The remaining tail bytes use the same cycle one at a time.
    for (; i < size; ++i)
        data[i] = char(quint8(data[i]) ^ key[(phase + i) % 4]);
}

std::optional<Reader::Event> Reader::next(QIODevice& device)
{
    while (stage_ != Stage::failed) {
        if (stage_ == Stage::header) {
            // Two bytes first; once the second is in, the whole header is known: 2 + 0, 2 or 8 + 4
            // mask bytes, at most 14.
            const qsizetype wanted = headerHave_ < 2 ? 2 : 2 + extendedLength(header_[1]) + 4;
            // The mask bit is checked as soon as the second byte arrives, before any length or key
            // is read.
            if (headerHave_ == 2 && !(header_[1] & 0x80))
                return fail(protocolError); // a client's frame is always masked
            if (headerHave_ < wanted) {
                // Only the missing header bytes are asked for, so no payload byte is consumed into
                // the header.
                const qint64 got = device.read(reinterpret_cast<char*>(header_.data()) + headerHave_, wanted - headerHave_);
                if (got <= 0)
                    return std::nullopt;
                headerHave_ += got;
                continue;
            }
            if (auto event = begin())
                return event;
            continue;
        }
        // Control frames go to their own buffer, so a ping between fragments does not mix into the
        // message being built.
        QByteArray& target = isControl(opcode_) ? control_ : message_;
        const qint64 piece = std::min(remaining_, readPiece);
        const qsizetype at = target.size();
        target.resize(at + piece);
        const qint64 got = device.read(target.data() + at, piece);
        // The buffer grows before the read and is cut back to what actually came, so a short read
        // leaves no junk.
        target.resize(at + std::max(got, qint64(0)));
        if (got <= 0)
            return std::nullopt;
        unmask(target.data() + at, got, key_, phase_);
        // phase_ carries the key's position into the next piece of the same frame.
        phase_ += got;
        remaining_ -= got;
        if (remaining_ == 0) {
            // A non-final fragment gives no event, and the loop goes on to the next header.
            if (auto event = finishFrame())
                return event;
        }
    }
    return std::nullopt;
}

std::optional<Reader::Event> Reader::fail(quint16 code)
{
    // After this every next() returns nothing; the buffers are dropped at once.
    stage_ = Stage::failed;
    control_.clear();
    message_.clear();
    return Event{Event::Kind::failure, QByteArray(), code};
}

std::optional<Reader::Event> Reader::begin()
{
    const quint8 first = header_[0];
    const quint8 rawOpcode = first & 0x0F;
    // 0x70 covers the three reserved bits, which must be 0 with no extension.
    if ((first & 0x70) != 0 || !isKnown(rawOpcode))
        return fail(protocolError);
    const qsizetype extended = extendedLength(header_[1]);
    BigEndianReader reader(QByteArrayView(reinterpret_cast<const char*>(header_.data()) + 2, extended));
    quint64 length = header_[1] & 0x7F;
    if (extended == 2)
        length = *reader.u16();
    else if (extended == 8)
        length = *reader.u64();
    // A 64-bit length with its top bit set is refused.
    if (length >> 63)
        return fail(protocolError);
    std::copy_n(header_.begin() + 2 + extended, 4, key_.begin());
    // Reset so the next frame's header is read from scratch.
    headerHave_ = 0;

    const Opcode opcode = Opcode(rawOpcode);
    const bool final = first & 0x80;
    if (isControl(opcode)) {
        // A control frame must be final and at most 125 bytes.
        if (!final || length > quint64(longestControlPayload))
            return fail(protocolError);
        control_.clear();
    } else if (opcode == Opcode::continuation ? !messageOpcode_ : messageOpcode_.has_value()) {
        return fail(protocolError);
    } else {
        if (opcode != Opcode::continuation) {
            messageOpcode_ = opcode;
            message_.clear();
        }
        // The limit counts the whole message. With a limit of 65536, a first fragment of 40000
        // leaves 25536, so a second fragment of 40000 fails with messageTooBig.
        if (length > quint64(std::max<qint64>(limit_ - message_.size(), 0)))
            return fail(messageTooBig);
        // Space is reserved for at most one piece, not the claimed length, so a large length claim
        // does not allocate up front.
        message_.reserve(message_.size() + qsizetype(std::min(qint64(length), readPiece)));
    }
    opcode_ = opcode;
    final_ = final;
    remaining_ = qint64(length);
    phase_ = 0;
    stage_ = Stage::payload;
    // An empty payload completes the frame without reading anything more.
    return remaining_ == 0 ? finishFrame() : std::nullopt;
}

std::optional<Reader::Event> Reader::finishFrame()
{
    // Back to the header stage first, so the next call starts a new frame whatever is returned
    // here.
    stage_ = Stage::header;
    switch (opcode_) {
    case Opcode::ping:
        return Event{Event::Kind::ping, std::exchange(control_, {}), 0};
    case Opcode::pong:
        return Event{Event::Kind::pong, std::exchange(control_, {}), 0};
    case Opcode::close: {
        // A code needs two bytes, so a one-byte close payload is a protocol error.
        if (control_.size() == 1)
            return fail(protocolError);
        if (control_.isEmpty())
            return Event{Event::Kind::close, QByteArray(), noCodeGiven};
        const quint16 code = *BigEndianReader(control_).u16();
        const QByteArray reason = control_.mid(2);
        if (!QByteArrayView(reason).isValidUtf8())
            return fail(invalidPayload);
        return Event{Event::Kind::close, reason, code};
    }
    case Opcode::continuation:
    case Opcode::text:
    case Opcode::binary:
        break;
    }
    // A fragment that is not final keeps the message and its opcode for the continuation.
    if (!final_)
        return std::nullopt;
    const bool text = messageOpcode_ == Opcode::text;
    // Cleared so a later continuation with no new start fails in begin().
    messageOpcode_.reset();
    if (text && !QByteArrayView(message_).isValidUtf8())
        return fail(invalidPayload);
    return Event{text ? Event::Kind::text : Event::Kind::binary, std::exchange(message_, {}), 0};
}

} // namespace ryn::pairing_server::WebSocketFrames
