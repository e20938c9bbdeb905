#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

namespace ryn {

// The viewer's application icons (PNG bytes) by icon hash, so that a host can leave out the
// icons the viewer already holds. At most `capacity` entries after every put; the least
// recently used go first. Saved as icons.json in the caches folder: one JSON object of key to
// standard base64, without the recency order. Usable from any thread.
class IconCache {
public:
    static constexpr qsizetype capacity = 400;

    // The process-wide cache, loaded from $XDG_CACHE_HOME/Ryn/icons.json on first use.
    static IconCache& shared();

    // Loads `filePath` when given; an empty path keeps the cache in memory only. A missing,
    // unreadable or malformed file gives an empty cache.
    explicit IconCache(const QString& filePath);

    IconCache(const IconCache&) = delete;
    IconCache& operator=(const IconCache&) = delete;

    // Stores the bytes; an existing key keeps its place in the order (a put is not a use).
    // An empty key or empty bytes change nothing.
    void put(const QString& key, const QByteArray& data);
    // A hit becomes the most recently used.
    std::optional<QByteArray> get(const QString& key);
    // Writes the table atomically; a failure leaves the previous file in place.
    void save() const;

    // The keys from least to most recently used.
    QStringList thuTu() const;

private:
    mutable QMutex lock_;
    QHash<QString, QByteArray> bang_;
    QStringList thuTu_;
    const QString duong_;
};

} // namespace ryn
