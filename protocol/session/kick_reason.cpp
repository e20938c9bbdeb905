/*
 * Maps kick reasons to and from their wire codes through one table, so encoding and decoding
 * cannot drift apart.
 */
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

QByteArray Kicked::encode() const
{
    for (const auto& [known, code] : codes)
        if (known == reason)
            return QByteArray(code);
    // Only `other` is absent from the table, so it encodes as the empty code.
    return {};
}

std::optional<Kicked> Kicked::decode(QByteArrayView payload)
{
    for (const auto& [known, code] : codes)
        if (payload == QByteArrayView(code))
            return Kicked {known};
    // Never fails: payloads matching no code exactly, the empty one included, become `other`.
    return Kicked {KickReason::other};
}

} // namespace ryn
