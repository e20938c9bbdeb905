#pragma once

#include "platform/net/session_connection.h"

#include <QMutex>

#include <optional>
#include <unordered_map>
#include <vector>

namespace ryn {

// One per-connection table of the server, keyed by the connection object itself, under its own
// lock. The lock is held only for one look-up or change, never while calling out.
template <typename V>
class ConnectionTable {
public:
    using Key = const net::SessionConnection*;

    std::optional<V> find(Key key) const
    {
        QMutexLocker lock(&lock_);
        const auto it = entries_.find(key);
        return it == entries_.end() ? std::nullopt : std::optional<V>(it->second);
    }

    bool contains(Key key) const
    {
        QMutexLocker lock(&lock_);
        return entries_.count(key) != 0;
    }

    void put(Key key, V value)
    {
        QMutexLocker lock(&lock_);
        entries_.insert_or_assign(key, std::move(value));
    }

    std::optional<V> take(Key key)
    {
        QMutexLocker lock(&lock_);
        const auto it = entries_.find(key);
        if (it == entries_.end())
            return std::nullopt;
        V value = std::move(it->second);
        entries_.erase(it);
        return value;
    }

    std::vector<V> takeAll()
    {
        QMutexLocker lock(&lock_);
        std::vector<V> values;
        values.reserve(entries_.size());
        for (auto& entry : entries_)
            values.push_back(std::move(entry.second));
        entries_.clear();
        return values;
    }

    // Runs `change` on the entry under the lock; false when there is none. `change` must not
    // call out.
    template <typename F>
    bool update(Key key, F&& change)
    {
        QMutexLocker lock(&lock_);
        const auto it = entries_.find(key);
        if (it == entries_.end())
            return false;
        change(it->second);
        return true;
    }

    // Removes the entry when `matches` says so, in one step under the lock.
    template <typename F>
    bool eraseIf(Key key, F&& matches)
    {
        QMutexLocker lock(&lock_);
        const auto it = entries_.find(key);
        if (it == entries_.end() || !matches(it->second))
            return false;
        entries_.erase(it);
        return true;
    }

    void clear()
    {
        QMutexLocker lock(&lock_);
        entries_.clear();
    }

private:
    mutable QMutex lock_;
    std::unordered_map<Key, V> entries_;
};

} // namespace ryn
