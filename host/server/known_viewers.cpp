/*
 * Remembers when each peer last proved the passcode, read from and written to the secret store as
 * a JSON object mapping peer to milliseconds since the epoch. Entries older than remembered, or
 * past capacity, are dropped on load and on each proof, and every proof saves the whole list.
 */
#include "host/server/known_viewers.h"

#include "base/stream_log.h"
#include "protocol/store/secret_store.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace ryn {

KnownViewers::KnownViewers(const QDateTime& now)
{
    const std::optional<QString> stored = SecretStore::read(storeKey);
    if (!stored)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    if (!document.isObject()) {
        streamLog(QStringLiteral("không đọc được danh sách người xem quen; bắt đầu trống"));
        return;
    }
    const QJsonObject object = document.object();
    // Compared as doubles before any cast: a time far out of range would not fit the cast.
    const double latest = double(now.toMSecsSinceEpoch());
    const double earliest = latest - double(std::chrono::milliseconds(remembered).count());
    // Reading stops at capacity entries; later keys are ignored even when more recent.
    for (auto it = object.begin(); it != object.end() && lastProved_.size() < capacity; ++it) {
        const double provedAt = it.value().toDouble(-1.0);
        // Non-numbers, times in the future and times at or before the window's start are skipped.
        if (it.value().isDouble() && provedAt > earliest && provedAt <= latest)
            lastProved_.insert(it.key(), qint64(provedAt));
    }
}

bool KnownViewers::recent(qint64 provedAt, const QDateTime& now) const
{
    // A proof counts while less than remembered has passed; exactly remembered later it is
    // forgotten.
    return now.toMSecsSinceEpoch() - provedAt < std::chrono::milliseconds(remembered).count();
}

bool KnownViewers::contains(const QString& peer, const QDateTime& now) const
{
    const auto it = lastProved_.constFind(peer);
    return it != lastProved_.cend() && recent(*it, now);
}

void KnownViewers::proved(const QString& peer, const QDateTime& now)
{
    // Expired entries go first, so the eviction below runs only when capacity unexpired peers
    // remain.
    lastProved_.removeIf([&](QHash<QString, qint64>::iterator entry) { return !recent(entry.value(), now); });
    lastProved_.insert(peer, now.toMSecsSinceEpoch());
    if (lastProved_.size() > capacity)
        lastProved_.erase(std::min_element(lastProved_.begin(), lastProved_.end()));
    // Every proof rewrites the whole list; a failed write is only logged and the in-memory list
    // keeps the change.
    save();
}

void KnownViewers::save() const
{
    QJsonObject object;
    for (auto it = lastProved_.cbegin(); it != lastProved_.cend(); ++it)
        object.insert(it.key(), double(it.value()));
    if (!SecretStore::write(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)), storeKey))
        streamLog(QStringLiteral("không lưu được danh sách người xem quen"));
}

} // namespace ryn
