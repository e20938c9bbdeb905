/*
 * Reads a JSON bindings file of host entries, each with an "id" and a base64 "pub" key, into an
 * ID-to-key map. Each ID and each key is kept at most once, and each clash is recorded as a
 * conflict message. An unreadable file, or one that is not an object with a "hosts" array, gives
 * an error string instead.
 */
#include "tools/pairing-server/binding_file.h"

#include "platform/crypto/base64.h"
#include "tools/pairing-server/binding_table.h"
#include "tools/pairing-server/machine_ids.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ryn::pairing_server {

std::variant<BindingFile::Loaded, QString> BindingFile::load() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path_, file.errorString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || !document.object().value(QLatin1StringView("hosts")).isArray())
        return QStringLiteral("%1 is not a bindings file of this server").arg(path_);
    Loaded loaded;
    // Reverse index used to spot one key listed under two IDs.
    QHash<QByteArray, QString> idOfKey;
    for (const QJsonValue entry : document.object().value(QLatin1StringView("hosts")).toArray()) {
        const QString id = entry.toObject().value(QLatin1StringView("id")).toString();
        const auto key = crypto::decodeBase64(entry.toObject().value(QLatin1StringView("pub")).toString().toLatin1());
        // Entries with an invalid ID, an undecodable key or a key of the wrong size are dropped
        // without a conflict message.
        if (!isMachineID(id) || !key || key->size() != Binding::keySize)
            continue;
        // When an ID repeats, the first key is kept; an identical repeat is ignored silently and a
        // differing one is recorded.
        if (const auto held = loaded.keys.constFind(id); held != loaded.keys.cend()) {
            if (held.value() != *key)
                loaded.conflicts << QStringLiteral("ID %1 có thêm một khoá khác — giữ khoá đầu, bỏ khoá sau").arg(id);
            continue;
        }
        // For example, entries A with k1 then B with k1 leave only A with k1, plus one conflict
        // naming A and B.
        if (const auto other = idOfKey.constFind(*key); other != idOfKey.cend()) {
            loaded.conflicts
                << QStringLiteral("khoá của ID %1 có thêm dưới ID %2 — giữ %1, bỏ %2").arg(other.value(), id);
            continue;
        }
        loaded.keys.insert(id, *key);
        idOfKey.insert(*key, id);
    }
    return loaded;
}

} // namespace ryn::pairing_server
