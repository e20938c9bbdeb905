#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>

#include <array>
#include <concepts>
#include <optional>

namespace ryn {

// Every message of a session, and its frame on the wire: a 4-byte big-endian length L
// (type byte plus payload), the type byte, then L - 1 payload bytes. The same frames travel
// over TCP, the relayed WebSocket, the direct UDP pipe and the WebRTC data channel.
struct StreamMessage {
    // The wire bytes are fixed: both ends of every session use exactly this table.
    enum Type : quint8 {
        hello = 0x01,
        parameters = 0x02,
        frame = 0x03,
        pong = 0x04,
        challenge = 0x05,
        authFailed = 0x06,
        appList = 0x07,
        kicked = 0x08,
        awaitingApproval = 0x21,
        cursorShape = 0x22,
        audio = 0x25,
        auth = 0x0A,
        mouseMove = 0x0B,
        mouseButton = 0x0C,
        scroll = 0x0D,
        keyEvent = 0x0E,
        ping = 0x0F,
        requestIDR = 0x10,
        text = 0x11,
        selectDisplay = 0x12,
        modifiers = 0x13,
        clipboard = 0x14,
        action = 0x15,
        authProof = 0x16,
        encrypted = 0x17,
        requestApps = 0x18,
        appCommand = 0x19,
        linkProfile = 0x1A,
        windowCommand = 0x1B,
        fileStart = 0x1C,
        fileData = 0x1D,
        fileEnd = 0x1E,
        clientStats = 0x1F,
        inputBatch = 0x20,
        mouseDelta = 0x23,
        rtcSignal = 0x24,
    };

    // The cases in declaration order; callers and tables pass cases, never wire bytes.
    static const std::array<Type, 36> allCases;

    // Largest L accepted: the payload holds at most 8,388,607 bytes.
    static constexpr quint32 maxLength = 0x800000;
    static constexpr qsizetype headerSize = 5;

    // Nothing for 0x00, 0x09 and 0x26 and above.
    static std::optional<Type> fromRawValue(quint8 raw);
    // The case's name as log lines write it ("mouseMove").
    static QLatin1StringView name(Type type);

    // Senders keep payloads below the limit (file data goes in pieces of 262,144 bytes).
    static QByteArray encodeFrame(Type type, QByteArrayView payload);
    // Writes the headerSize bytes that come before a payload of `payloadSize` bytes, for writers
    // that build a frame in a buffer of their own.
    static void writeHeader(char* out, Type type, qsizetype payloadSize);

    struct Frame {
        Type type;
        QByteArray payload;
    };
    enum class Decode { frame, needMoreBytes, badFrame };
    struct Decoded {
        Decode outcome;
        Frame frame; // meaningful only when outcome is Decode::frame
    };

    // The size of the frame at the front of the buffer, length field included: the outcome is
    // frame once all of it is there. For readers that pass frames on without opening them. A
    // length above `limit` is a bad frame, known from the length field alone.
    struct Extent {
        Decode outcome;
        qsizetype size = 0; // meaningful only when outcome is Decode::frame
    };
    static Extent frameExtent(QByteArrayView buffer, quint32 limit = maxLength);

    // Takes one frame off the front of the buffer. Frames of unknown type are consumed and
    // skipped within the same call, each held to `limit` like the one it returns. A bad length
    // consumes nothing and never heals: the owner discards the buffer and its connection.
    static Decoded decodeFrame(QByteArray& buffer, quint32 limit = maxLength);
};

// A message whose payload one of the codecs here writes and reads (input_payloads.h,
// control_payloads.h): its type, and the payload it writes.
template <typename Message>
concept TypedPayload = requires(const Message& message) {
    { Message::type } -> std::convertible_to<StreamMessage::Type>;
    { message.encode() } -> std::same_as<QByteArray>;
};

template <TypedPayload Message>
StreamMessage::Frame frameOf(const Message& message)
{
    return {Message::type, message.encode()};
}

} // namespace ryn
