/*
 * Packs input events into one inputBatch payload and unpacks them again. Packing checks the item
 * count and every payload size before writing, so a batch is either written whole or refused.
 * Unpacking walks the items one by one, skips unknown types once their bytes are consumed, and
 * refuses the whole payload on a cut-off item, too many known items, or none at all.
 */
#include "protocol/session/input_batch.h"

#include "base/big_endian.h"

namespace ryn {

namespace {

// One type byte and a two-byte length before each item's payload.
constexpr qsizetype itemHeaderSize = 3;

} // namespace

bool InputBatch::carries(StreamMessage::Type type)
{
    switch (type) {
    case StreamMessage::mouseMove:
    case StreamMessage::mouseButton:
    case StreamMessage::scroll:
    case StreamMessage::keyEvent:
    case StreamMessage::modifiers:
    case StreamMessage::mouseDelta:
        return true;
    default:
        return false;
    }
}

std::optional<QByteArray> packInputBatch(const QList<StreamMessage::Frame>& items)
{
    if (items.isEmpty() || items.size() > InputBatch::maxItems)
        return std::nullopt;
    qsizetype total = 0;
    for (const auto& item : items) {
        if (item.payload.size() > InputBatch::maxItemPayload)
            return std::nullopt;
        // The total lets the output be reserved once before writing.
        total += itemHeaderSize + item.payload.size();
    }
    QByteArray out;
    out.reserve(total);
    BigEndianWriter writer(out);
    for (const auto& item : items) {
        writer.u8(item.type);
        // The size check above keeps every length within 16 bits.
        writer.u16(quint16(item.payload.size()));
        writer.bytes(item.payload);
    }
    return out;
}

std::optional<QList<StreamMessage::Frame>> unpackInputBatch(QByteArrayView payload)
{
    QList<StreamMessage::Frame> items;
    BigEndianReader reader(payload);
    while (!reader.atEnd()) {
        const auto raw = reader.u8();
        const auto length = reader.u16();
        // The loop runs only with a byte left, so the type byte is there; a missing length field,
        // or fewer bytes than the length says, leaves bytes empty.
        const auto bytes = length ? reader.bytes(*length) : std::nullopt;
        if (!bytes)
            return std::nullopt;
        const auto type = StreamMessage::fromRawValue(*raw);
        if (!type)
            continue;
        if (items.size() == InputBatch::maxItems)
            return std::nullopt;
        items.append({*type, bytes->toByteArray()});
    }
    if (items.isEmpty())
        return std::nullopt;
    return items;
}

} // namespace ryn
