/*
 * Turns raw payloads from the host into values the viewer uses: a round-trip time from a pong's
 * echoed send time, the text and owner flag of a kick reason, clipboard text, and an application
 * roster whose icons are checked against a local icon cache and filled from it. Clipboard and
 * roster payloads first pass through unpackedOrBare, so both wire-packed and bare forms are read
 * the same way. The optional-returning readers give nothing when a payload does not decode. The
 * icon cache is the only state touched, and only readAppList writes to it.
 */
#include "viewer/client/host_messages.h"

#include "base/utf8.h"
#include "platform/crypto/base64.h"
#include "protocol/session/kick_reason.h"
#include "protocol/session/wire_packing.h"
#include "protocol/store/icon_cache.h"

#include <algorithm>

namespace ryn {

namespace {

// Far longer than any ping waits for its answer.
constexpr quint64 oldestEcho = 60'000'000'000ULL;

// Packed payloads are unpacked; anything else is taken as it is.
QByteArray unpackedOrBare(QByteArrayView payload)
{
    // When unpackFromWire gives nothing, the payload is not in packed form and its bytes are
    // returned unchanged.
    return unpackFromWire(payload).value_or(payload.toByteArray());
}

void resolveIcon(AppRoster::Entry& entry, IconCache& icons)
{
    // Without a hash there is nothing to store or look up, so the entry keeps whatever icon it
    // came with.
    if (!entry.iconHash)
        return;
    // An icon that is not valid base64 counts as absent, so its entry can still be filled from the
    // cache below.
    const std::optional<QByteArray> png = entry.icon ? crypto::decodeBase64(entry.icon->toLatin1()) : std::nullopt;
    if (png && !png->isEmpty()) {
        // The hash is recomputed from the sent text. On a mismatch the picture stays on this entry
        // but nothing is stored, and the early return means the cache is not consulted either.
        if (AppRoster::iconHash(*entry.icon) == *entry.iconHash)
            icons.put(*entry.iconHash, *png);
        return;
    }
    // Reached when the host sent no icon or an empty one. A cache miss leaves the entry's icon as
    // it came.
    if (const auto cached = icons.get(*entry.iconHash))
        entry.icon = QString::fromLatin1(cached->toBase64());
}

} // namespace

// Reads up to 8 bytes big-endian. For example, 00 00 00 01 2a 05 f2 00 is 5,000,000,000 ns, and a
// now of 5,012,500,000 gives 12.5 ms.
std::optional<double> HostMessages::roundTripMs(QByteArrayView pong, quint64 nowNanoseconds)
{
    quint64 sent = 0;
    for (char byte : pong.first(std::min<qsizetype>(pong.size(), 8)))
        sent = (sent << 8) | quint8(byte);
    // Rejecting a send time later than now also keeps the unsigned subtraction from wrapping into
    // a huge value.
    if (sent > nowNanoseconds || nowNanoseconds - sent > oldestEcho)
        return std::nullopt;
    return double(nowNanoseconds - sent) / 1e6;
}

UserText HostMessages::kickedText(QByteArrayView reason)
{
    switch (Kicked::decode(reason)->reason) {
    case KickReason::replaced:
        return UserText(QStringLiteral("screen.kicked.replaced"));
    case KickReason::busy:
        return UserText(QStringLiteral("screen.kicked.busy"));
    case KickReason::byOwner:
        return UserText(QStringLiteral("screen.kicked.byOwner"));
    // selfConnection and other share the generic text below.
    case KickReason::selfConnection:
    case KickReason::other:
        break;
    }
    return UserText(QStringLiteral("screen.kicked.other"));
}

bool HostMessages::endedByOwner(QByteArrayView reason)
{
    return Kicked::decode(reason)->reason == KickReason::byOwner;
}

std::optional<QString> HostMessages::clipboardText(QByteArrayView payload)
{
    // Empty text is treated like text that is not UTF-8: both give nothing.
    const auto decoded = decodeUtf8(unpackedOrBare(payload));
    if (!decoded || decoded->isEmpty())
        return std::nullopt;
    return decoded;
}

std::optional<AppRoster::Roster> HostMessages::readAppList(QByteArrayView payload, IconCache& icons)
{
    auto roster = AppRoster::decodeRoster(unpackedOrBare(payload));
    if (!roster)
        return std::nullopt;
    // Both lists are resolved in place before the roster is returned, so the caller already sees
    // cached icons filled in.
    for (auto* entries : {&roster->running, &roster->installed}) {
        for (AppRoster::Entry& entry : *entries)
            resolveIcon(entry, icons);
    }
    return roster;
}

} // namespace ryn
