/*
 * Builds the browser-viewer URL from a device ID's digits and a host name, returning nothing when
 * the ID, the host or the resulting URL is invalid.
 */
#include "app/share_link.h"

#include "base/bundle_info.h"
#include "protocol/session/stream_security.h"

#include <QUrlQuery>

namespace ryn {

std::optional<QUrl> shareLink(const QString& deviceID, const QString& viewerHost)
{
    // The digits are taken out before the check, so separators in a typed ID never reach the
    // query.
    const QString digits = StreamSecurity::digitsOnly(deviceID);
    if (!StreamSecurity::isValidDeviceID(digits) || viewerHost.isEmpty())
        return std::nullopt;
    QUrl link;
    link.setScheme(QStringLiteral("https"));
    // StrictMode, together with the later validity and empty-host check, turns a host that QUrl
    // cannot parse into no link.
    link.setHost(viewerHost, QUrl::StrictMode);
    link.setPath(QStringLiteral("/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), digits);
    link.setQuery(query);
    if (!link.isValid() || link.host().isEmpty())
        return std::nullopt;
    return link;
}

std::optional<QUrl> shareLink(const QString& deviceID)
{
    return shareLink(deviceID, BundleInfo::browserViewerHost());
}

} // namespace ryn
