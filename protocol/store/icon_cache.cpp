/*
 * Holds icon bytes by key in memory along with a recency list, and loads and saves them as one
 * JSON object of base64 strings. bang_ holds the bytes, and thuTu_ holds the keys from oldest to
 * newest use. put appends new keys and trims from the front, while get moves a hit to the back.
 * Every access to both goes through lock_, and save copies the table under the lock and writes it
 * outside the lock.
 */
#include "protocol/store/icon_cache.h"

#include "base/folders.h"
#include "platform/crypto/base64.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSaveFile>

namespace ryn {

namespace {

// The whole file or nothing: one value that is not a base64 string spoils the file.
std::optional<QHash<QString, QByteArray>> decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    QHash<QString, QByteArray> table;
    table.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Any value that is not a string, such as a number, null or an object, spoils the whole
        // file.
        if (!it.value().isString())
            return std::nullopt;
        auto bytes = crypto::decodeBase64(it.value().toString().toLatin1());
        if (!bytes)
            return std::nullopt;
        table.insert(it.key(), std::move(*bytes));
    }
    return table;
}

QByteArray encode(const QHash<QString, QByteArray>& table)
{
    QJsonObject object;
    for (auto it = table.begin(); it != table.end(); ++it)
        object.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

IconCache& IconCache::shared()
{
    // A function-local static is built once, on the first call, so the caches folder path is taken
    // then and never again.
    static IconCache cache(Folders::caches() + QStringLiteral("/icons.json"));
    return cache;
}

IconCache::IconCache(const QString& filePath) : duong_(filePath)
{
    if (duong_.isEmpty())
        return;
    QFile file(duong_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    auto table = decode(file.readAll());
    if (!table)
        return;
    QMutexLocker locker(&lock_);
    bang_ = std::move(*table);
    // QHash keys come in no defined order, so a loaded file starts with an arbitrary recency
    // order.
    thuTu_ = bang_.keys();
}

void IconCache::put(const QString& key, const QByteArray& data)
{
    if (key.isEmpty() || data.isEmpty())
        return;
    QMutexLocker locker(&lock_);
    if (!bang_.contains(key))
        thuTu_.append(key);
    bang_.insert(key, data);
    // A loaded file may hold far more than the bound; the excess goes in one step.
    const qsizetype excess = thuTu_.size() - capacity;
    if (excess <= 0)
        return;
    for (qsizetype i = 0; i < excess; ++i)
        bang_.remove(thuTu_.at(i));
    thuTu_.remove(0, excess);
}

std::optional<QByteArray> IconCache::get(const QString& key)
{
    QMutexLocker locker(&lock_);
    const auto it = bang_.constFind(key);
    if (it == bang_.cend())
        return std::nullopt;
    // indexOf is a linear search over thuTu_, which holds up to capacity keys, or more after a
    // large load.
    const qsizetype place = thuTu_.indexOf(key);
    if (place >= 0)
        thuTu_.move(place, thuTu_.size() - 1);
    return *it;
}

void IconCache::save() const
{
    if (duong_.isEmpty())
        return;
    QHash<QString, QByteArray> copy;
    {
        QMutexLocker locker(&lock_);
        copy = bang_;
    }
    // QSaveFile writes to a temporary file and replaces duong_ only on commit. If duong_'s folder
    // does not exist, open fails and nothing is written.
    QSaveFile file(duong_);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(encode(copy));
    file.commit();
}

QStringList IconCache::thuTu() const
{
    QMutexLocker locker(&lock_);
    return thuTu_;
}

} // namespace ryn
