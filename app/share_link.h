#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace ryn {

// The browser-viewer link of a machine: https://<host>/?id=<its 9 digits>. Nothing for a text
// whose digits are not a valid machine ID, or when no browser-viewer host is named.
std::optional<QUrl> shareLink(const QString& deviceID, const QString& viewerHost);
// With the build's browser-viewer host.
std::optional<QUrl> shareLink(const QString& deviceID);

} // namespace ryn
