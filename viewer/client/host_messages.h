#pragma once

#include "protocol/session/app_list.h"
#include "protocol/store/user_text.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ryn {

class IconCache;

// What the viewer reads from the host's messages, each payload as it came out of its sealed
// frame. Nothing here trusts the host: a payload that does not read as it should is ignored.
struct HostMessages {
    // The round trip of a `pong`, whose first 8 bytes (fewer when shorter) echo the uptime in
    // nanoseconds the viewer's `ping` carried. Nothing for an echo later than now or more than a
    // minute old: no ping of this viewer carried it.
    static std::optional<double> roundTripMs(QByteArrayView pong, quint64 nowNanoseconds);

    // The text shown when the host ended the session, by the reason it gave.
    static UserText kickedText(QByteArrayView reason);
    // The person at the host ended the session, rather than the host refusing or replacing it.
    static bool endedByOwner(QByteArrayView reason);

    // The text of a `clipboard` (wire-packed or bare); nothing when it is empty or not UTF-8.
    static std::optional<QString> clipboardText(QByteArrayView payload);

    // The host's applications (`appList`, wire-packed or bare). Every icon the host sent is stored
    // in the cache under its hash, but only when the hash is that icon's own, so that no host can
    // put a picture under another application's hash; every icon the host left out is filled in
    // from the cache. Nothing when the payload does not decode.
    static std::optional<AppRoster::Roster> readAppList(QByteArrayView payload, IconCache& icons);
};

} // namespace ryn
