#pragma once

#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The payloads of the viewer's input messages: each is written and read here and nowhere else.
// A payload shorter than its fields is refused; bytes after them are ignored, as the host always
// has, because fields are added at the end (the wheel's phase came after its two amounts). A
// number that is not finite refuses its message: nothing on the host can place or scroll by it.
namespace ryn::input {

// The pointer's place as fractions of the picture: x from 0 at its left edge to 1 at its right,
// y from 0 at its top to 1 at its bottom. Two big-endian 32-bit floats.
struct MouseMove {
    static constexpr StreamMessage::Type type = StreamMessage::mouseMove;
    float x = 0;
    float y = 0;

    QByteArray encode() const;
    static std::optional<MouseMove> decode(QByteArrayView payload);
    bool operator==(const MouseMove&) const = default;
};

// The pointer moved by fractions of the picture's width and height; the same two floats.
struct MouseDelta {
    static constexpr StreamMessage::Type type = StreamMessage::mouseDelta;
    float dx = 0;
    float dy = 0;

    QByteArray encode() const;
    static std::optional<MouseDelta> decode(QByteArrayView payload);
    bool operator==(const MouseDelta&) const = default;
};

// A button pressed or let go: the button's byte, then 1 for down or 0 for up.
struct MouseButton {
    static constexpr StreamMessage::Type type = StreamMessage::mouseButton;
    enum class Button : quint8 { left = 0, right = 1, middle = 2 };
    Button button = Button::left;
    bool down = false;

    QByteArray encode() const;
    // A button byte of no button reads as the left button and a state other than 1 as up: the
    // host has always played them so.
    static std::optional<MouseButton> decode(QByteArrayView payload);
    bool operator==(const MouseButton&) const = default;
};

// The wheel in notches (one notch is one unit; up and left are positive): two floats, then the
// gesture's phase byte where the sender knows it.
struct Scroll {
    static constexpr StreamMessage::Type type = StreamMessage::scroll;
    static constexpr quint8 gestureBegins = 1;
    float dx = 0;
    float dy = 0;
    std::optional<quint8> phase;

    QByteArray encode() const;
    static std::optional<Scroll> decode(QByteArrayView payload);
    bool operator==(const Scroll&) const = default;
};

// A key by its Mac virtual key code (16 bits, big-endian), then 1 for down or 0 for up; a state
// other than 1 reads as up.
struct KeyEvent {
    static constexpr StreamMessage::Type type = StreamMessage::keyEvent;
    quint16 code = 0;
    bool down = false;

    QByteArray encode() const;
    static std::optional<KeyEvent> decode(QByteArrayView payload);
    bool operator==(const KeyEvent&) const = default;
};

// The modifier keys held, one byte of bits; other bits are 0.
struct Modifiers {
    static constexpr StreamMessage::Type type = StreamMessage::modifiers;
    static constexpr quint8 command = 1; // the Super key on this desktop
    static constexpr quint8 option = 2;  // Alt
    static constexpr quint8 control = 4;
    static constexpr quint8 shift = 8;
    quint8 bits = 0;

    QByteArray encode() const;
    static std::optional<Modifiers> decode(QByteArrayView payload);
    bool operator==(const Modifiers&) const = default;
};

// Text to type as it stands, in UTF-8: what no key gives (an input method's, a dead key's, a
// pasted line). Refused when empty or not UTF-8 throughout.
struct TypedText {
    static constexpr StreamMessage::Type type = StreamMessage::text;
    QString text;

    QByteArray encode() const;
    static std::optional<TypedText> decode(QByteArrayView payload);
    bool operator==(const TypedText&) const = default;
};

} // namespace ryn::input
