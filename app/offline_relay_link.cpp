#include "app/offline_relay_link.h"

#include "base/stream_log.h"

#include <QThread>

namespace ryn {

OfflineRelayLink::OfflineRelayLink(QString host, QObject* parent) : RelayLink(parent), host_(std::move(host)) {}

void OfflineRelayLink::setHost(const QString& host)
{
    if (std::exchange(host_, host) != host)
        emit hostChanged();
}

void OfflineRelayLink::start()
{
    if (!started_.exchange(true))
        streamLog(QStringLiteral("máy chủ ghép nối: bản này chưa có đường ghép nối — máy chỉ được gọi qua mạng nội bộ"));
}

void OfflineRelayLink::announceSleep(const std::optional<QDateTime>&)
{
    // Nothing is sent, but the caller is held as the pairing link holds it.
    QThread::msleep(150);
}

} // namespace ryn
