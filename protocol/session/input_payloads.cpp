/*
 * Encodes and decodes each input message payload with the big-endian writer and reader. Pointer
 * moves, deltas and scrolls share the float-pair helpers, which refuse any float that is not
 * finite. Each decoder reads only the fields it needs, so bytes after them are never looked at,
 * and a field that runs past the payload gives nothing.
 */
#include "protocol/session/input_payloads.h"

#include "base/big_endian.h"
#include "base/utf8.h"

#include <cmath>
#include <utility>

namespace ryn::input {

namespace {

QByteArray floatPair(float first, float second)
{
    // Two 4-byte floats, 8 bytes in all, with nothing before or after them.
    QByteArray payload;
    BigEndianWriter writer(payload);
    writer.f32(first);
    writer.f32(second);
    return payload;
}

// The two finite floats at the front of a payload.
std::optional<std::pair<float, float>> readFloatPair(BigEndianReader& reader)
{
    const std::optional<float> first = reader.f32();
    const std::optional<float> second = reader.f32();
    // Both floats are read before anything is checked; a short payload leaves at least one of them
    // empty.
    if (!first || !second || !std::isfinite(*first) || !std::isfinite(*second))
        return std::nullopt;
    return std::pair(*first, *second);
}

// A message that is two finite floats.
template <typename Message>
std::optional<Message> readPair(QByteArrayView payload)
{
    BigEndianReader reader(payload);
    const auto pair = readFloatPair(reader);
    // The two floats fill the message's two fields in order, so one template serves MouseMove and
    // MouseDelta alike.
    return pair ? std::optional(Message{pair->first, pair->second}) : std::nullopt;
}

} // namespace

QByteArray MouseMove::encode() const
{
    return floatPair(x, y);
}

std::optional<MouseMove> MouseMove::decode(QByteArrayView payload)
{
    return readPair<MouseMove>(payload);
}

QByteArray MouseDelta::encode() const
{
    return floatPair(dx, dy);
}

std::optional<MouseDelta> MouseDelta::decode(QByteArrayView payload)
{
    return readPair<MouseDelta>(payload);
}

QByteArray MouseButton::encode() const
{
    QByteArray payload;
    BigEndianWriter writer(payload);
    writer.u8(quint8(button));
    // Down is written as 1 and up as 0, the only two state bytes this side ever writes.
    writer.u8(down ? 1 : 0);
    return payload;
}

std::optional<MouseButton> MouseButton::decode(QByteArrayView payload)
{
    BigEndianReader reader(payload);
    const std::optional<quint8> raw = reader.u8();
    const std::optional<quint8> state = reader.u8();
    if (!raw || !state)
        return std::nullopt;
    // Any byte other than the right or middle button's value reads as the left button, 7 included.
    const Button button = *raw == quint8(Button::right)    ? Button::right
                        : *raw == quint8(Button::middle) ? Button::middle
                                                          : Button::left;
    // Only a state byte of exactly 1 is down; 0, 2 and every other value read as up.
    return MouseButton{button, *state == 1};
}

QByteArray Scroll::encode() const
{
    QByteArray payload = floatPair(dx, dy);
    // The phase byte is written only when known, so a scroll without one is the same 8 bytes as a
    // pointer move.
    if (phase)
        payload.append(char(*phase));
    return payload;
}

std::optional<Scroll> Scroll::decode(QByteArrayView payload)
{
    BigEndianReader reader(payload);
    const auto pair = readFloatPair(reader);
    if (!pair)
        return std::nullopt;
    // A payload ending after the two floats leaves the phase empty; any byte after the phase is
    // ignored.
    return Scroll{pair->first, pair->second, reader.u8()};
}

QByteArray KeyEvent::encode() const
{
    QByteArray payload;
    BigEndianWriter writer(payload);
    // The key code comes first as two big-endian bytes, then the state byte.
    writer.u16(code);
    writer.u8(down ? 1 : 0);
    return payload;
}

std::optional<KeyEvent> KeyEvent::decode(QByteArrayView payload)
{
    BigEndianReader reader(payload);
    const std::optional<quint16> code = reader.u16();
    const std::optional<quint8> state = reader.u8();
    if (!code || !state)
        return std::nullopt;
    return KeyEvent{*code, *state == 1};
}

QByteArray Modifiers::encode() const
{
    // The byte is written as it stands; bits outside the four named ones are not masked.
    return QByteArray(1, char(bits));
}

std::optional<Modifiers> Modifiers::decode(QByteArrayView payload)
{
    BigEndianReader reader(payload);
    const std::optional<quint8> bits = reader.u8();
    // Only the first byte is read; anything after it is ignored.
    return bits ? std::optional(Modifiers{*bits}) : std::nullopt;
}

QByteArray TypedText::encode() const
{
    // The payload is the UTF-8 bytes alone, with no length or terminator; the frame around it
    // gives the length.
    return text.toUtf8();
}

std::optional<TypedText> TypedText::decode(QByteArrayView payload)
{
    // decodeUtf8 gives nothing for bytes that are not UTF-8 throughout, such as a stray 0xFF or a
    // character cut short; an empty result is refused as well.
    std::optional<QString> text = decodeUtf8(payload);
    if (!text || text->isEmpty())
        return std::nullopt;
    return TypedText{std::move(*text)};
}

} // namespace ryn::input
