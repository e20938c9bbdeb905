#pragma once

#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ryn {

// Why the host ended a viewer's session.
enum class KickReason {
    byOwner,        // "chu-may-ngat": the person at the host ended it
    selfConnection, // "tu-noi-chinh-minh": the viewer reached its own machine
    busy,           // "may-dang-ban": another viewer controls the host
    replaced,       // "khach-khac-vao": another viewer came in
    other,          // any other code, the empty one too
};

// The payload of `kicked`: the reason's code in UTF-8. The host writes it, the viewer tells the
// person by it.
struct Kicked {
    static constexpr StreamMessage::Type type = StreamMessage::kicked;
    KickReason reason = KickReason::other;

    // `other` writes the empty code.
    QByteArray encode() const;
    // Every payload reads: a code that names no reason as `other`.
    static std::optional<Kicked> decode(QByteArrayView payload);
    bool operator==(const Kicked&) const = default;
};

} // namespace ryn
