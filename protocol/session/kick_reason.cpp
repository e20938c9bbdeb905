#include "protocol/session/kick_reason.h"

#include <array>
#include <utility>

namespace ryn {

namespace {

constexpr std::array<std::pair<KickReason, const char*>, 4> codes {{
    {KickReason::byOwner, "chu-may-ngat"},
    {KickReason::selfConnection, "tu-noi-chinh-minh"},
    {KickReason::busy, "may-dang-ban"},
    {KickReason::replaced, "khach-khac-vao"},
}};

} // namespace

QByteArray encodeKickReason(KickReason reason)
{
    for (const auto& [known, code] : codes)
        if (known == reason)
            return QByteArray(code);
    return {};
}

KickReason decodeKickReason(QByteArrayView payload)
{
    for (const auto& [reason, code] : codes)
        if (payload == QByteArrayView(code))
            return reason;
    return KickReason::other;
}

} // namespace ryn
