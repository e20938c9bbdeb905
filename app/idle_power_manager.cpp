/*
 * Holds the idle power manager's non-inline members: a fixed status message, and a log line at
 * start and at each hold-awake request, with the caller's reason.
 */
#include "app/idle_power_manager.h"

#include "base/stream_log.h"

namespace ryn {

QString IdlePowerManager::message() const
{
    return QStringLiteral("Bản này chưa hẹn giờ thức và chưa giữ máy thức");
}

void IdlePowerManager::start()
{
    streamLog(QStringLiteral("điện: bản này chưa có dịch vụ điện — không hẹn giờ thức, không giữ máy thức"));
}

void IdlePowerManager::holdAwake(const QString& reason)
{
    streamLog(QStringLiteral("điện: không giữ được máy thức (") + reason + QStringLiteral(") — bản này chưa có dịch vụ điện"));
}

} // namespace ryn
