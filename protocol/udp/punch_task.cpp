#include "protocol/udp/punch_task.h"

#include "base/stream_log.h"
#include "platform/net/address_text.h"
#include "protocol/udp/socket_address.h"

#include <QHostAddress>

#include <pthread.h>

#include <thread>

namespace ryn::P2P {

namespace {

bool isNumericEndpoint(const QString& candidate)
{
    const auto hostPort = parseHostPort(candidate);
    return hostPort && hostPort->second != 0 && !net::addressFromText(hostPort->first).isNull();
}

} // namespace

QStringList punchTargets(const QStringList& candidates)
{
    QStringList targets;
    int beyond = 0;
    for (const QString& candidate : candidates) {
        if (!isNumericEndpoint(candidate)) {
            streamLog(QStringLiteral("P2P: bỏ ứng viên không đọc được ") + quotedForLog(candidate.left(64)));
            continue;
        }
        if (targets.size() < maxPunchCandidates)
            targets << candidate;
        else
            ++beyond;
    }
    if (beyond > 0)
        streamLog(QStringLiteral("P2P: %1 ứng viên quá số %2 — bỏ qua").arg(beyond).arg(maxPunchCandidates));
    return targets;
}

void runDetached(const char* threadName, std::function<void()> work)
{
    std::thread([threadName, work = std::move(work)] {
        pthread_setname_np(pthread_self(), threadName);
        work();
    }).detach();
}

} // namespace ryn::P2P
