/*
 * Converts a Roster to and from its compact JSON text and supports icon reuse. Decoding goes
 * through entriesFrom and entryFrom and refuses the whole roster at the first bad entry. iconHash
 * and dropKnownIcons let the host leave out icons whose hash the viewer already holds.
 */
#include "protocol/session/app_list.h"

#include "base/json_keys.h"
#include "platform/crypto/hash.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ryn::AppRoster {

namespace {

QJsonObject toJson(const Entry& entry)
{
    QJsonObject object {
        {"id", entry.id},
        {"name", entry.name},
        {"active", entry.active},
        {"hidden", entry.hidden},
        {"windows", entry.windows},
    };
    // Optional values are written only when present, so an absent one never appears as null.
    if (entry.icon)
        object.insert("icon", *entry.icon);
    if (entry.iconHash)
        object.insert("iconHash", *entry.iconHash);
    return object;
}

QJsonArray toJson(const std::vector<Entry>& entries)
{
    QJsonArray array;
    for (const Entry& entry : entries)
        array.append(toJson(entry));
    return array;
}

std::optional<Entry> entryFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value("id");
    const QJsonValue name = object.value("name");
    const QJsonValue active = object.value("active");
    const QJsonValue hidden = object.value("hidden");
    const QJsonValue windows = object.value("windows");
    // A missing key yields an undefined value, which fails these checks just as a wrong type does.
    if (!id.isString() || !name.isString() || !active.isBool() || !hidden.isBool() || !windows.isBool())
        return std::nullopt;
    // The aggregate order follows Entry: icon and iconHash start empty and windows comes last.
    Entry entry {id.toString(), name.toString(), active.toBool(), hidden.toBool(), {}, {}, windows.toBool()};
    // Absent and null read as nothing; any other type refuses the entry.
    if (!readOptionalKey(object, "icon", entry.icon, jsonString)
        || !readOptionalKey(object, "iconHash", entry.iconHash, jsonString))
        return std::nullopt;
    return entry;
}

std::optional<std::vector<Entry>> entriesFrom(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<Entry> entries;
    for (const QJsonValue& item : value.toArray()) {
        std::optional<Entry> entry = entryFrom(item);
        // One bad entry refuses the whole list, not just itself.
        if (!entry)
            return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

} // namespace

QByteArray encodeRoster(const Roster& roster)
{
    const QJsonObject object {{"running", toJson(roster.running)}, {"installed", toJson(roster.installed)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Roster> decodeRoster(QByteArrayView json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray());
    // Text that does not parse gives a null document, which is not an object.
    if (!document.isObject())
        return std::nullopt;
    auto running = entriesFrom(document.object().value("running"));
    auto installed = entriesFrom(document.object().value("installed"));
    if (!running || !installed)
        return std::nullopt;
    return Roster {std::move(*running), std::move(*installed)};
}

QString iconHash(const QString& base64Icon)
{
    const QByteArray digest = crypto::sha256(base64Icon.toUtf8());
    // Eight digest bytes become 16 hex digits.
    return QString::fromLatin1(digest.left(8).toHex());
}

std::vector<Entry> dropKnownIcons(const std::vector<Entry>& entries, const QSet<QString>& knownHashes,
                                  qint64& droppedIconChars)
{
    std::vector<Entry> result = entries;
    // With nothing known, the copy is returned unchanged and the counter is left untouched.
    if (knownHashes.isEmpty())
        return result;
    for (Entry& entry : result) {
        // Only an icon that carries a hash can be dropped; the hash stays so the viewer can match
        // its own copy.
        if (entry.icon && entry.iconHash && knownHashes.contains(*entry.iconHash)) {
            droppedIconChars += entry.icon->size();
            entry.icon.reset();
        }
    }
    return result;
}

} // namespace ryn::AppRoster
