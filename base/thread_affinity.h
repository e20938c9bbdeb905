#pragma once

#include "base/main_thread.h"

#include <QLatin1String>
#include <QThread>

#include <initializer_list>
#include <vector>

namespace ryn {

// The queues a part of an object runs on, by the labels their SerialQueues name their threads
// after: `Q_ASSERT(affinity.isCurrent())` at an entry point holds on a thread of one of those
// queues and nowhere else, whoever calls first. A part fed by one queue after another of one label
// (each capture stream, each compression session has its own) holds on any of them; one that more
// than one queue may call names each. `mainThread` names the application's main thread.
class ThreadAffinity {
public:
    static constexpr QLatin1String mainThread{"main"};

    ThreadAffinity(std::initializer_list<QLatin1String> queues) : queues_(queues) {}
    explicit ThreadAffinity(QLatin1String queue) : queues_{queue} {}

    bool isCurrent() const
    {
        const QString name = QThread::currentThread()->objectName();
        for (const QLatin1String queue : queues_) {
            if (queue == mainThread ? onMainThread() : name == queue)
                return true;
        }
        return false;
    }

private:
    std::vector<QLatin1String> queues_;
};

} // namespace ryn
