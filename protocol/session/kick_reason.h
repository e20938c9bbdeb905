#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace ryn {

// Why the host ended a viewer's session: the payload of `kicked`, a reason code in UTF-8. The host
// writes it, the viewer tells the person by it.
enum class KickReason {
    byOwner,        // "chu-may-ngat": the person at the host ended it
    selfConnection, // "tu-noi-chinh-minh": the viewer reached its own machine
    busy,           // "may-dang-ban": another viewer controls the host
    replaced,       // "khach-khac-vao": another viewer came in
    other,          // any other code, the empty one too
};

// `other` writes the empty code.
QByteArray encodeKickReason(KickReason reason);
KickReason decodeKickReason(QByteArrayView payload);

} // namespace ryn
