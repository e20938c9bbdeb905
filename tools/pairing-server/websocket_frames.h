#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <optional>

class QIODevice;

// The frames of RFC 6455 as a server reads and writes them: clients mask every frame, the server
// masks none, and no extension is ever agreed (so every reserved bit is 0).
namespace ryn::pairing_server::WebSocketFrames {

enum class Opcode : quint8 { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };

// The close codes the server sends.
enum CloseCode : quint16 {
    normalClosure = 1000,
    goingAway = 1001,
    protocolError = 1002,
    invalidPayload = 1007,
    messageTooBig = 1009,
};

// A server's frame: final, unmasked, carrying `payload` whole.
QByteArray header(Opcode opcode, qsizetype payloadSize);
// A close frame with its code and reason (the reason cut to what a control frame holds).
QByteArray closeFrame(quint16 code, QByteArrayView reason = {});

// XORs `size` bytes with the 4-byte masking key, starting `phase` bytes into the key's cycle.
void unmask(char* data, qint64 size, const std::array<quint8, 4>& key, qint64 phase);

// Reads a client's frames from a device, as many bytes at a time as have come, straight into the
// message they belong to. Fragmented messages are put together; a message or frame beyond the limit,
// a frame that is not masked, a reserved bit or opcode, a control frame that is fragmented or
// longer than 125 bytes, or text that is not UTF-8 is a failure, after which nothing more is read.
class Reader {
public:
    struct Event {
        enum class Kind { text, binary, ping, pong, close, failure };
        Kind kind = Kind::failure;
        QByteArray payload; // a message's bytes; a ping's or pong's data; a close's reason
        quint16 code = 0;   // a close's code (1005 when it gave none); a failure's close code
    };

    explicit Reader(qint64 messageLimit) : limit_(messageLimit) {}

    // Applies to the next frame that starts.
    void setMessageLimit(qint64 bytes) { limit_ = bytes; }

    // The next event the device's bytes complete; nothing while more are needed.
    std::optional<Event> next(QIODevice& device);

private:
    enum class Stage { header, payload, failed };

    std::optional<Event> fail(quint16 code);
    // The header is in: checks it and sets up the payload's reading.
    std::optional<Event> begin();
    std::optional<Event> finishFrame();

    qint64 limit_;
    Stage stage_ = Stage::header;
    std::array<quint8, 14> header_{};
    qsizetype headerHave_ = 0;

    Opcode opcode_ = Opcode::continuation;
    bool final_ = false;
    std::array<quint8, 4> key_{};
    qint64 remaining_ = 0; // payload bytes of this frame still to read
    qint64 phase_ = 0;     // payload bytes of this frame read so far

    QByteArray control_; // a control frame's payload
    QByteArray message_; // the data message being put together
    std::optional<Opcode> messageOpcode_;
};

} // namespace ryn::pairing_server::WebSocketFrames
