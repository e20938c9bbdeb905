#include "tools/pairing-server/refusal_tally.h"

#include "base/stream_log.h"

#include <QStringList>

namespace ryn::pairing_server {

void RefusalTally::note(const QString& kind, const QString& line)
{
    {
        QMutexLocker hold(&lock_);
        const auto seen = unlogged_.find(kind);
        if (seen != unlogged_.end()) {
            ++seen.value();
            return;
        }
        unlogged_.insert(kind, 0);
    }
    streamLog(line);
}

void RefusalTally::summarize()
{
    QStringList counts;
    {
        QMutexLocker hold(&lock_);
        for (auto it = unlogged_.cbegin(); it != unlogged_.cend(); ++it) {
            if (it.value() > 0)
                counts << QStringLiteral("%1 × %2").arg(it.value()).arg(it.key());
        }
        unlogged_.clear();
    }
    if (!counts.isEmpty())
        streamLog(QStringLiteral("máy chủ ghép nối: thêm từ lần đếm trước: ") + counts.join(QStringLiteral(", ")));
}

} // namespace ryn::pairing_server
