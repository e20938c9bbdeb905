#pragma once

#include "protocol/session/stream_message.h"

#include <QList>

#include <optional>

namespace ryn {

// Several input events in the payload of one inputBatch message. Each item is its type byte, its
// payload length as a 16-bit big-endian number and the payload, laid end to end with no count,
// header or padding.
struct InputBatch {
    static constexpr qsizetype maxItems = 64;
    static constexpr qsizetype maxItemPayload = 0xFFFF;

    // The six input events that travel in batches: pointer moves and deltas, buttons, scrolls,
    // keys and modifiers. The host takes nothing else out of a batch.
    static bool carries(StreamMessage::Type type);
};

// Nothing for fewer than one or more than InputBatch::maxItems items, or when any payload is longer
// than InputBatch::maxItemPayload. Items of every type may be packed.
std::optional<QByteArray> packInputBatch(const QList<StreamMessage::Frame>& items);

// The items in payload order. Items of unknown type are skipped and not counted. Nothing when no
// known item is left, when there are more than InputBatch::maxItems known items, or when an item
// runs past the end of the payload (even after good items): a batch is taken whole or not at all.
std::optional<QList<StreamMessage::Frame>> unpackInputBatch(QByteArrayView payload);

} // namespace ryn
