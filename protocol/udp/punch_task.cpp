/*
 * Picks the candidates a punch goes to, and starts punch and probe work on detached threads that
 * carry names.
 */
#include "protocol/udp/punch_task.h"

#include "base/stream_log.h"
#include "protocol/udp/socket_address.h"

#include <pthread.h>

#include <thread>

namespace ryn::P2P {

QStringList punchTargets(const QStringList& candidates)
{
    QStringList targets;
    int beyond = 0;
    // Unreadable texts are logged, cut to 64 characters, and take no place; readable ones past the
    // limit are only counted and logged once.
    for (const QString& candidate : candidates) {
        if (!candidateEndpoint(candidate)) {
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
    // threadName is kept as a pointer and read when the thread starts, so it must outlive that
    // start; nothing joins the thread.
    std::thread([threadName, work = std::move(work)] {
        pthread_setname_np(pthread_self(), threadName);
        work();
    }).detach();
}

} // namespace ryn::P2P
