/*
 * Turns each notice into one program-log line instead of a toast window. Peer and device names
 * pass through quotedForLog before being joined into the line.
 */
#include "app/logged_toasts.h"

#include "base/stream_log.h"

namespace ryn {

void LoggedToasts::showArrival(const QString& peer, bool viaRelay)
{
    // viaRelay only chooses the route suffix; arrivals and takeovers share the same two suffixes.
    streamLog(QStringLiteral("thông báo: có thiết bị vừa kết nối — ") + quotedForLog(peer)
              + (viaRelay ? QStringLiteral(" (qua máy chủ)") : QStringLiteral(" (đi thẳng)")));
}

void LoggedToasts::showTakeOver(const QString& peer, bool viaRelay)
{
    streamLog(QStringLiteral("thông báo: thiết bị khác vừa thế chỗ, phiên trước đã dừng — ") + quotedForLog(peer)
              + (viaRelay ? QStringLiteral(" (qua máy chủ)") : QStringLiteral(" (đi thẳng)")));
}

void LoggedToasts::showArrivalPath(bool viaRelay)
{
    // Names no peer: only the direction the running session moved, to the server or to the direct
    // path.
    streamLog(QStringLiteral("thông báo: phiên vừa chuyển ") + (viaRelay ? QStringLiteral("về máy chủ") : QStringLiteral("sang đường thẳng")));
}

void LoggedToasts::showGuessing(int count)
{
    // The count of recent wrong attempts is inserted as given.
    streamLog(QStringLiteral("thông báo: có người đang dò mã máy này (%1 lần sai gần đây)").arg(count));
}

void LoggedToasts::showKicked(const QString& deviceName)
{
    streamLog(QStringLiteral("thông báo: phiên với ") + quotedForLog(deviceName) + QStringLiteral(" đã bị ngắt"));
}

} // namespace ryn
